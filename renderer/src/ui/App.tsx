import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { type Bridge, describeError } from '../bridge';
import { type SavedPackage, withSaved } from '../cabinet';
import { installTabWrap } from '../focus-wrap';
import { type ModelState, initialModelState, normalizeState } from '../model-state';
import { type ServiceAction, type ServiceState, initialServiceState, serviceReducer } from '../service';
import { ServiceController } from '../service-controller';
import { createStore } from '../store';
import { AccountScreen } from './AccountScreen';
import { AppleScreen } from './AppleScreen';
import { CabinetScreen } from './CabinetScreen';
import { CarrierScreen } from './CarrierScreen';
import { CatalogScreen } from './CatalogScreen';
import { AppContext, type AppContextValue, type CommandResult, type Commands, type Origin } from './context';
import { DevicesScreen } from './DevicesScreen';
import { InstallScreen } from './InstallScreen';
import { LogDrawer } from './LogDrawer';
import { ModelSheets } from './ModelSheets';
import { type Section, suggestedSection } from './sections';
import { SetupScreen } from './SetupScreen';
import { Sidebar } from './Sidebar';
import { StatusBar } from './StatusBar';
import { UpdateBanner } from './UpdateBanner';

function useStore<S, A>(reducer: (s: S, a: A) => S, initial: S) {
  const store = useMemo(() => createStore(reducer, initial), []);
  const [state, setState] = useState(store.getState());
  useEffect(() => store.subscribe(setState), [store]);
  return [state, store] as const;
}

function useCommands(bridge: Bridge, onUpdateRequired: (message: string) => void): Commands {
  const [pending, setPending] = useState<Record<string, number>>({});
  const [errors, setErrors] = useState<Partial<Record<Origin, string>>>({});
  const [lastOrigin, setLastOrigin] = useState<Origin | null>(null);
  const [lastFailure, setLastFailure] = useState<{ message: string; seq: number } | null>(null);

  const send = useCallback(
    async (origin: Origin, channel: string, ...args: unknown[]): Promise<CommandResult> => {
      setLastOrigin(origin);
      setErrors((e) => ({ ...e, [origin]: undefined }));
      setPending((p) => ({ ...p, [channel]: (p[channel] ?? 0) + 1 }));
      try {
        return { ok: true, data: await bridge.call(channel, ...args) };
      } catch (error) {
        const { message, kind } = describeError(error);
        setErrors((e) => ({ ...e, [origin]: message }));
        if (origin !== 'background') setLastFailure((f) => ({ message, seq: (f?.seq ?? 0) + 1 }));
        if (kind === 'update') onUpdateRequired(message);
        return { ok: false, message, kind };
      } finally {
        setPending((p) => ({ ...p, [channel]: Math.max(0, (p[channel] ?? 1) - 1) }));
      }
    },
    [bridge],
  );

  return {
    send,
    pending: (channel) => (pending[channel] ?? 0) > 0,
    error: (origin) => errors[origin] ?? null,
    clearError: (origin) => setErrors((e) => ({ ...e, [origin]: undefined })),
    lastOrigin,
    lastFailure,
  };
}

export function App({ bridge }: { bridge: Bridge }) {
  const [model, setModel] = useState<ModelState>(initialModelState);
  const [loaded, setLoaded] = useState(false);
  const [service, serviceStore] = useStore<ServiceState, ServiceAction>(serviceReducer, initialServiceState);
  const account = useMemo(
    () => new ServiceController(bridge, serviceStore.dispatch, serviceStore.getState),
    [bridge, serviceStore],
  );
  const commands = useCommands(bridge, (message) => serviceStore.dispatch({ type: 'updateRequired', message }));
  const [logOpen, setLogOpen] = useState(false);
  // Until the first device refresh has answered, an empty list means "not looked yet".
  const [devicesSearched, setDevicesSearched] = useState(false);
  const [savedPackages, setSavedPackages] = useState<SavedPackage[] | null>(null);
  const [prepaidFile, setPrepaidFile] = useState<string | null>(null);
  const [installed, setInstalled] = useState<readonly string[]>([]);
  const [lastInstalled, setLastInstalled] = useState<{ name: string; file: string | null } | null>(null);

  useEffect(() => {
    const off = bridge.onEvent((channel, data) => {
      if (channel === 'state') {
        setModel(normalizeState(data));
        setLoaded(true);
      } else if (channel === 'balance') {
        serviceStore.dispatch({ type: 'balance', value: data });
      } else if (channel === 'ipaSaved') {
        setSavedPackages((list) => withSaved(list, data));
      }
    });
    bridge
      .call('model:state')
      .then((data) => {
        setModel(normalizeState(data));
        setLoaded(true);
      })
      .catch(() => setLoaded(true));
    void account.init();
    bridge
      .call('model:refreshDevices')
      .catch(() => undefined)
      .finally(() => setDevicesSearched(true));
    return off;
  }, [bridge, account]);

  // Another account's files are not this one's: the list is loaded again after the next sign-in.
  const signedIn = service.signIn.phase === 'signedIn';
  useEffect(() => {
    if (!signedIn) setSavedPackages(null);
  }, [signedIn]);

  const suggested = suggestedSection(model, service);
  const [section, setSection] = useState<Section>(suggested);
  const lastSuggested = useRef(suggested);
  useEffect(() => {
    if (lastSuggested.current !== suggested) {
      lastSuggested.current = suggested;
      setSection(suggested);
    }
  }, [suggested]);

  useEffect(() => installTabWrap(), []);

  // A screen opened from the sidebar takes focus at its heading, so that
  // keyboard and screen-reader users land where the new content starts.
  // A layout effect, so focus moves with the render rather than a frame later.
  const [focusHeading, setFocusHeading] = useState(0);
  useLayoutEffect(() => {
    if (focusHeading > 0) document.querySelector<HTMLElement>('#main h1')?.focus({ preventScroll: true });
  }, [focusHeading]);
  const openSection = (s: Section) => {
    setSection(s);
    setFocusHeading((n) => n + 1);
  };

  const ctx: AppContextValue = {
    model,
    service,
    account,
    commands,
    devicesSearched,
    savedPackages,
    setSavedPackages,
    prepaidFile,
    setPrepaidFile,
    installedHere: (udid, bundleID) => installed.includes(`${udid}\n${bundleID}`),
    markInstalled: (udid, bundleID, appName) => {
      setInstalled((list) => (list.includes(`${udid}\n${bundleID}`) ? list : [...list, `${udid}\n${bundleID}`]));
      setLastInstalled({ name: appName, file: model.downloadedIPA });
    },
    // A new download replaces the installed app as the subject of «Установка».
    lastInstalled: lastInstalled && (model.downloadedIPA === null || model.downloadedIPA === lastInstalled.file) ? lastInstalled : null,
    openLog: () => setLogOpen(true),
    openSection,
  };

  if (!loaded || model.step === 'setup') {
    return (
      <AppContext.Provider value={ctx}>
        <SetupScreen loaded={loaded} />
      </AppContext.Provider>
    );
  }

  return (
    <AppContext.Provider value={ctx}>
      <div class={`shell${logOpen ? ' log-open' : ''}`}>
        <a class="skip-link" href="#main">
          Перейти к содержимому
        </a>
        <Sidebar section={section} onSelect={openSection} logOpen={logOpen} onToggleLog={() => setLogOpen(!logOpen)} />
        <main id="main" class="main" tabIndex={-1}>
          <div class="main-scroll">
            <div class="main-inner">
              <UpdateBanner />
              {section === 'install' && <InstallScreen />}
              {section === 'cabinet' && <CabinetScreen />}
              {section === 'account' && <AccountScreen />}
              {section === 'apple' && <AppleScreen />}
              {section === 'iphone' && <DevicesScreen />}
              {section === 'catalog' && <CatalogScreen />}
              {section === 'carrier' && <CarrierScreen />}
            </div>
          </div>
          <LogDrawer open={logOpen} onClose={() => setLogOpen(false)} />
        </main>
        <StatusBar onOpenLog={() => setLogOpen(true)} logOpen={logOpen} />
        <ModelSheets />
      </div>
    </AppContext.Provider>
  );
}

// «Установка»: the product's main job as a two-step wizard that follows the
// model's "step" — the app from the App Store, then onto the iPhone.
import { useEffect, useState } from 'preact/hooks';
import { useApp } from './context';
import { DownloadStep } from './DownloadStep';
import { InstallStep } from './InstallStep';
import { ScreenTitle } from './primitives';

type Step = 'application' | 'device';

export function InstallScreen() {
  const { model, commands } = useApp();
  const modelStep: Step = model.step === 'device' ? 'device' : 'application';
  const [step, setStep] = useState<Step>(modelStep);
  useEffect(() => setStep(modelStep), [modelStep]);
  const canLeave = !model.isDownloading && !commands.pending('model:install');
  const back = () => {
    setStep('application');
    void commands.send('background', 'model:showApplications');
  };
  const steps: [Step, string][] = [
    ['application', 'Приложение'],
    ['device', 'Установка на iPhone'],
  ];

  return (
    <div class="screen">
      <ScreenTitle lead="Скачайте приложение из App Store под своим Apple ID и установите его на iPhone по кабелю.">
        Установка
      </ScreenTitle>
      <ol class="wizard-steps" aria-label="Шаги установки">
        {steps.map(([id, label], i) => (
          <li key={id}>
            <button
              type="button"
              class={`wizard-step${step === id ? ' is-current' : ''}`}
              aria-current={step === id ? 'step' : undefined}
              disabled={step === id || !canLeave || (id === 'device' && !model.downloadedIPA)}
              onClick={() => (id === 'application' ? back() : setStep('device'))}
            >
              <span class="wizard-num">{i + 1}</span>
              {label}
            </button>
          </li>
        ))}
      </ol>
      {step === 'application' ? <DownloadStep onNext={() => setStep('device')} /> : <InstallStep onBack={back} />}
    </div>
  );
}

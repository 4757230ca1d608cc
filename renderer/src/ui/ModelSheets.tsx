// The notices the model raises after a download or an install: no licence,
// app not available, and the first-install advice about trusting the developer.
import { useEffect, useState } from 'preact/hooks';
import { useApp } from './context';
import { Button } from './primitives';
import { Sheet } from './Sheet';

type Name = 'license' | 'unavailable' | 'developerInvite';

/** Closes a sheet at once, also when the model does not answer; it opens again when the model raises it anew. */
function useSheet(raised: boolean, name: Name) {
  const { commands } = useApp();
  const [closed, setClosed] = useState(false);
  useEffect(() => {
    if (!raised) setClosed(false);
  }, [raised]);
  return {
    open: raised && !closed,
    close: () => {
      setClosed(true);
      void commands.send('background', 'model:dismissSheet', name);
    },
  };
}

export function ModelSheets() {
  const { model, openSection } = useApp();
  const license = useSheet(model.licenseRequired, 'license');
  const unavailable = useSheet(model.appUnavailable, 'unavailable');
  const invite = useSheet(model.showsDeveloperInvite, 'developerInvite');
  return (
    <>
      <Sheet open={license.open} id="license-sheet" title="Приложения нет в покупках этого Apple ID" onClose={license.close}>
        <p>App Store отдаёт приложение только тому Apple ID, который его уже «купил» (бесплатные тоже).</p>
        <ol class="steps">
          <li>Откройте App Store на iPhone или на компьютере под тем же Apple ID.</li>
          <li>Найдите приложение и нажмите «Загрузить» или купите его. На iPhone его можно сразу удалить.</li>
          <li>Вернитесь сюда и скачайте приложение снова.</li>
        </ol>
      </Sheet>
      <Sheet
        open={unavailable.open && !license.open}
        id="unavailable-sheet"
        title="Приложение недоступно для этого Apple ID"
        onClose={unavailable.close}
        extra={
          <Button
            variant="ghost"
            onClick={() => {
              unavailable.close();
              openSection('apple');
            }}
          >
            Сменить Apple ID
          </Button>
        }
      >
        {model.appUnavailableReason && <p class="sheet-reason">{model.appUnavailableReason}</p>}
        <p>Обычно приложение не продаётся в стране, к которой привязан Apple ID, или его убрали из App Store.</p>
        <ol class="steps">
          <li>Проверьте, что ID или ссылка ведут на нужное приложение.</li>
          <li>Если приложение есть в App Store другой страны, войдите в Apple ID этой страны и скачайте снова.</li>
        </ol>
      </Sheet>
      <Sheet
        open={invite.open}
        id="invite-sheet"
        title="Разрешите запуск на iPhone"
        closeLabel="Готово"
        onClose={invite.close}
      >
        <p>Это первая установка на этот iPhone. Чтобы приложение открылось, один раз разрешите его запуск:</p>
        <ol class="steps">
          <li>На iPhone откройте «Настройки» → «Основные» → «VPN и управление устройством».</li>
          <li>Выберите профиль разработчика и нажмите «Доверять».</li>
          <li>На iOS 16 и новее включите «Настройки» → «Конфиденциальность и безопасность» → «Режим разработчика» и перезагрузите iPhone.</li>
        </ol>
      </Sheet>
    </>
  );
}

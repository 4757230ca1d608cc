// Older versions of an app: how a version reads on the page, and a small
// queue that keeps the version queries to a few at a time.

export interface VersionInfo {
  id: string;
  displayVersion: string;
  releaseDate: string | null;
}

const MONTHS = [
  'января',
  'февраля',
  'марта',
  'апреля',
  'мая',
  'июня',
  'июля',
  'августа',
  'сентября',
  'октября',
  'ноября',
  'декабря',
];

/** "2024-03-12T10:00:00Z" as «12 марта 2024»; null for anything else. */
export function formatReleaseDate(value: string | null | undefined): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(value ?? '');
  if (!m) return null;
  const month = Number(m[2]);
  if (month < 1 || month > 12) return null;
  return `${Number(m[3])} ${MONTHS[month - 1]} ${m[1]}`;
}

/** «Версия 5.2.1 от 12 марта 2024». */
export function describeVersion(info: Pick<VersionInfo, 'displayVersion' | 'releaseDate'>): string {
  const date = formatReleaseDate(info.releaseDate);
  return `Версия ${info.displayVersion}${date ? ` от ${date}` : ''}`;
}

/** Runs the tasks given to it with at most `limit` at once, in order. */
export function limiter(limit: number) {
  let running = 0;
  const waiting: (() => void)[] = [];
  const next = () => {
    if (running >= limit) return;
    const start = waiting.shift();
    if (start) start();
  };
  return function run<T>(task: () => Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      waiting.push(() => {
        running++;
        task()
          .then(resolve, reject)
          .finally(() => {
            running--;
            next();
          });
      });
      next();
    });
  };
}

// Lines of the operation log, told apart by who wrote them: the application's
// own lines (its "Zezaduv58:" notes and Russian text) and the raw output of the
// tools it ran, which support needs but a user may mistake for an error.

export interface LogLine {
  text: string;
  /** Raw tool output: shown quieter, under the application's own lines. */
  tool: boolean;
}

const STAMP = /^\[\d{2}:\d{2}:\d{2}\]\s*/;
const CYRILLIC = /[А-Яа-яЁё]/;

export function logLines(log: string): LogLine[] {
  if (log === '') return [];
  return log.split('\n').map((text) => {
    const body = text.replace(STAMP, '');
    return { text, tool: body.trim() !== '' && !body.startsWith('Zezaduv58:') && !CYRILLIC.test(body) };
  });
}

import { describe, expect, it } from 'vitest';
import { logLines } from './log-lines';

describe('logLines', () => {
  it('tells the application lines from raw tool output', () => {
    const log = [
      '[12:00:00] Zezaduv58: входим в Apple ID…',
      '[12:00:03] {"level":"info","message":"enter 2FA code","time":"2026-12-13T12:00:03Z"}',
      '[12:00:04] Введите код с доверенного устройства Apple.',
      '[12:00:05] Zezaduv58: техническая причина ошибки — timeout',
      'ERROR: device not found',
      '',
    ].join('\n');
    expect(logLines(log).map((l) => l.tool)).toEqual([false, true, false, false, true, false]);
    expect(logLines(log).map((l) => l.text).join('\n')).toBe(log);
  });

  it('has no lines for an empty log', () => {
    expect(logLines('')).toEqual([]);
  });
});

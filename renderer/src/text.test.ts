import { describe, expect, it } from 'vitest';
import { formatBytes, formatElapsed } from './text';

describe('formatBytes', () => {
  it.each([
    [0, '0 байт'],
    [-5, '0 байт'],
    [Number.NaN, '0 байт'],
    [999, '999 байт'],
    [1000, '1,0\u00a0КБ'],
    [1500, '1,5\u00a0КБ'],
    [999_999, '1000\u00a0КБ'],
    [1_048_576, '1,0\u00a0МБ'],
    [250_000_000, '250\u00a0МБ'],
    [1_234_567_890, '1,2\u00a0ГБ'],
    [5_000_000_000_000, '5000\u00a0ГБ'],
  ])('%d bytes read as %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatElapsed', () => {
  it.each([
    [0, '0:00'],
    [7, '0:07'],
    [125, '2:05'],
    [3723, '1:02:03'],
    [-3, '0:00'],
  ])('%d seconds read as %s', (s, text) => {
    expect(formatElapsed(s)).toBe(text);
  });
});

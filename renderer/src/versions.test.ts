import { describe, expect, it } from 'vitest';
import { describeVersion, formatReleaseDate, limiter } from './versions';

describe('versions', () => {
  it('reads a release date in Russian and refuses what is not one', () => {
    expect(formatReleaseDate('2024-03-12T10:00:00Z')).toBe('12 марта 2024');
    expect(formatReleaseDate('2023-11-02T00:00:00Z')).toBe('2 ноября 2023');
    for (const bad of ['', null, undefined, 'вчера', '2024-13-01T00:00:00Z']) expect(formatReleaseDate(bad)).toBeNull();
    expect(describeVersion({ displayVersion: '5.2.1', releaseDate: '2024-03-12T10:00:00Z' })).toBe(
      'Версия 5.2.1 от 12 марта 2024',
    );
    expect(describeVersion({ displayVersion: '5.0', releaseDate: null })).toBe('Версия 5.0');
  });

  it('runs no more than the limit at once and every task in the end', async () => {
    const run = limiter(3);
    let now = 0;
    let most = 0;
    const done = await Promise.all(
      Array.from({ length: 10 }, (_, i) =>
        run(async () => {
          most = Math.max(most, ++now);
          await new Promise((r) => setTimeout(r, 1));
          now--;
          return i;
        }),
      ),
    );
    expect(most).toBe(3);
    expect(done).toEqual([...Array(10).keys()]);
  });
});

import { describe, expect, it } from 'vitest';
import { iphoneModelName } from './iphone-models';

describe('iphoneModelName', () => {
  it.each([
    ['iPhone14,2', 'iPhone 13 Pro'],
    ['iPhone12,8', 'iPhone SE (2-го поколения)'],
    ['iPhone17,1', 'iPhone 16 Pro'],
    ['iPhone18,4', 'iPhone Air'],
    [' iPhone15,4 ', 'iPhone 15'],
    ['iPhone99,1', 'iPhone (iPhone99,1)'],
    ['iPad13,1', 'iPad13,1'],
    ['', 'iPhone'],
  ])('%s → %s', (type, name) => expect(iphoneModelName(type)).toBe(name));
});

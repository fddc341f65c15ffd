import { describe, expect, test } from 'vitest';
import { dragOffset, keyTarget, thumbGeometry, wheelPixels } from '../../src/lib/scroll';

describe('thumbGeometry', () => {
  test('content that fits shows no bar', () => {
    const g = thumbGeometry({ track: 100, visible: 200, scrollHeight: 200, offset: 0 });
    expect(g.visible).toBe(false);
    expect(g.more).toBe(false);
  });
  test('a track of one pixel shows no bar', () => {
    expect(thumbGeometry({ track: 1, visible: 100, scrollHeight: 1000, offset: 0 }).visible).toBe(false);
  });
  test.each([
    // track, visible, content height, offset -> thumb, travel, top, value
    [100, 100, 1000, 450, 48, 52, 26, 50],
    [40, 40, 400, 0, 32, 8, 0, 0],
    [300, 300, 600, 300, 150, 150, 150, 100],
    [10, 10, 11, 0, 9, 1, 0, 0],
    [2, 10, 100, 0, 1, 1, 0, 0],
  ])('track %d, visible %d of %d at %d', (track, visible, scrollHeight, offset, thumb, travel, top, value) => {
    const g = thumbGeometry({ track, visible, scrollHeight, offset });
    expect(g.visible).toBe(true);
    expect(g.thumb).toBeCloseTo(thumb);
    expect(g.travel).toBeCloseTo(travel);
    expect(g.top).toBeCloseTo(top);
    expect(g.value).toBe(value);
  });
  test('more is true until the last pixel', () => {
    expect(thumbGeometry({ track: 100, visible: 100, scrollHeight: 300, offset: 198 }).more).toBe(true);
    expect(thumbGeometry({ track: 100, visible: 100, scrollHeight: 300, offset: 199 }).more).toBe(false);
  });
  test('an offset past the range is clamped', () => {
    expect(thumbGeometry({ track: 100, visible: 100, scrollHeight: 1000, offset: 5000 }).value).toBe(100);
  });
});

test('dragging maps the pointer onto the range, clamped', () => {
  expect(dragOffset(50, 24, 52, 900)).toBeCloseTo(450);
  expect(dragOffset(-10, 24, 52, 900)).toBe(0);
  expect(dragOffset(500, 24, 52, 900)).toBe(900);
});

test.each([
  [0, 3, 3],
  [1, 3, 48],
  [2, 1, 200],
])('wheel mode %d delta %d scrolls %d px', (deltaMode, delta, pixels) => {
  expect(wheelPixels(delta, deltaMode, 200)).toBe(pixels);
});

test.each([
  ['ArrowUp', 60],
  ['ArrowDown', 140],
  ['PageUp', -80],
  ['PageDown', 280],
  ['Home', 0],
  ['End', 900],
  ['Enter', null],
  ['a', null],
])('key %s', (key, target) => {
  expect(keyTarget(key, 100, 200, 900)).toBe(target);
});

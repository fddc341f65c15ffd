// Geometry of the scroll area's own bar, from what one measurement reads off the page.

export interface ScrollMeasure {
  track: number; // the bar's inner height
  visible: number; // the scrolling element's visible height
  scrollHeight: number;
  offset: number; // scrollTop
}

export interface ThumbGeometry {
  range: number;
  visible: boolean;
  more: boolean;
  thumb: number;
  travel: number;
  top: number;
  value: number;
}

export function clamp01(value: number): number {
  return Math.min(1, Math.max(0, value));
}

export function thumbGeometry({ track, visible, scrollHeight, offset }: ScrollMeasure): ThumbGeometry {
  const range = scrollHeight - visible;
  const shown = range > 0 && track > 1;
  const more = offset + 1 < range;
  if (!shown) return { range, visible: false, more, thumb: 0, travel: 0, top: 0, value: 0 };
  const thumb = Math.min(track - 1, Math.max(Math.min(48, 0.8 * track), (track * visible) / scrollHeight));
  const travel = track - thumb;
  const ratio = clamp01(offset / range);
  return { range, visible: true, more, thumb, travel, top: travel * ratio, value: Math.round(ratio * 100) };
}

// The scroll offset for a pointer at `y` pixels below the bar's top, grabbing the thumb `grab`
// pixels below its own top.
export function dragOffset(y: number, grab: number, travel: number, range: number): number {
  return range * clamp01((y - grab) / travel);
}

// Pixels that one wheel event over the bar scrolls.
export function wheelPixels(deltaY: number, deltaMode: number, visible: number): number {
  if (deltaMode === 1) return deltaY * 16;
  if (deltaMode === 2) return deltaY * visible;
  return deltaY;
}

// Scroll change for a key on the bar, or null for a key the bar does not handle.
export function keyTarget(key: string, offset: number, visible: number, range: number): number | null {
  switch (key) {
    case 'ArrowUp':
      return offset - 40;
    case 'ArrowDown':
      return offset + 40;
    case 'PageUp':
      return offset - 0.9 * visible;
    case 'PageDown':
      return offset + 0.9 * visible;
    case 'Home':
      return 0;
    case 'End':
      return range;
    default:
      return null;
  }
}

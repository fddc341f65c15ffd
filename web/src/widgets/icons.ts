import type { Component } from 'svelte';
import Icon from './Icon.svelte';

export interface IconProps {
  size?: number;
  stroke?: number;
  class?: string;
}

// An icon component: one SVG path per path-data text, drawn in the current text colour.
export function defineIcon(name: string, ...paths: string[]): Component<IconProps> {
  const icon = (anchor: unknown, props: IconProps) =>
    (Icon as unknown as (anchor: unknown, props: object) => unknown)(anchor, {
      name,
      paths,
      get size() {
        return props.size;
      },
      get stroke() {
        return props.stroke;
      },
      get class() {
        return props.class;
      },
    });
  return icon as unknown as Component<IconProps>;
}

export const CloseIcon = defineIcon('close', 'm6.5 6.5 11 11m0-11-11 11');
export const FolderIcon = defineIcon(
  'folder',
  'M3.5 7A2 2 0 0 1 5.5 5H10l2 2h6.5a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2Z',
);
export const ChevronRightIcon = defineIcon('chevron-right', 'm9.5 6.5 5 5.5-5 5.5');
export const RefreshIcon = defineIcon(
  'refresh',
  'M5.3 10a7 7 0 0 1 11.8-4l1.9 2.1m0-3.7v3.8h-4M18.7 14a7 7 0 0 1-11.8 4L5 15.9m0 3.7v-3.8h4',
);
export const DownloadIcon = defineIcon('download', 'M12 4v10m-4-4 4 4.2 4-4.2m-11 5.5V19h14v-3.5');
export const CircleCheckIcon = defineIcon(
  'circle-check',
  'M20.5 12a8.5 8.5 0 1 1-17 0 8.5 8.5 0 0 1 17 0Z',
  'm8.2 12.1 2.5 2.6 5.1-5.3',
);

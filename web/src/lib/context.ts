// The part of the context answer that the page reads. The native side always sends every one
// of these keys; a value that may be absent is null.
export interface PageSettings {
  gtaPath: string;
  locale: string;
  sounds: boolean;
  volume: number;
  reducedMotion: boolean;
}

export interface StartContext {
  installer: boolean;
  installed: boolean;
  managed: boolean;
  restores: boolean;
  installedVersion: number[] | null;
  installerVersion: string;
  version: string | null;
  offline: boolean;
  installDir: string;
  suggestedGame: string | null;
  settings: PageSettings;
}

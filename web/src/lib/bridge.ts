// The native side is reached only through the shell's bridge, injected before the page runs.
interface ShellBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __ZUMREK_SHELL__?: ShellBridge;
  }
}

// Sends one command with its argument object; resolves with the answer or rejects with the
// error text the native side gave.
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = window.__ZUMREK_SHELL__;
  if (!shell) return Promise.reject('bridge unavailable');
  return shell.invoke(command, args) as Promise<T>;
}

export function closeWindow(): Promise<void> {
  return invoke<void>('window.close');
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// What the desktop application places on the page's global scope before any script runs.

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void | Promise<void>;

export interface PairwickHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: HostEvent) => void): Promise<Unlisten>;
  initialFolders?: string[];
}

declare global {
  interface Window {
    pairwickHost?: PairwickHost;
  }
}

/** Asked at every call: the page may be opened in a plain browser. */
export function isShellAvailable(): boolean {
  return typeof window !== 'undefined' && window.pairwickHost != null;
}

export function host(): PairwickHost {
  if (!isShellAvailable()) throw new Error('Pairwick host is not available');
  return window.pairwickHost!;
}

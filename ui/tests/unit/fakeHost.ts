// A recording stand-in for the desktop application's host object.
import type { HostEvent, PairwickHost, Unlisten } from '../../src/lib/bridge/host';

type Answer = unknown | ((args?: Record<string, unknown>) => unknown);

export interface FakeHost extends PairwickHost {
  calls: Array<{ command: string; args?: Record<string, unknown>; argCount: number }>;
  answers: Record<string, Answer>;
  log: string[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installFakeHost(initialFolders: string[] = []): FakeHost {
  const listeners = new Map<string, Array<(e: HostEvent) => void>>();
  let id = 0;
  const host: FakeHost = {
    calls: [],
    answers: {
      select_folders: [],
      cancel_scan: null,
      look_at_file: { kind: 'other', type: 'Data', size: 0 },
      delete_files: (a?: Record<string, unknown>) => ({ deleted: a?.filePaths, failed: [] }),
    },
    log: [],
    initialFolders,
    invoke(command: string, ...rest: [Record<string, unknown>?]) {
      host.calls.push({ command, args: rest[0], argCount: rest.length });
      const answer = host.answers[command];
      const value = typeof answer === 'function' ? (answer as (a?: Record<string, unknown>) => unknown)(rest[0]) : answer;
      return value instanceof Promise ? value : Promise.resolve(value);
    },
    listen(event, handler) {
      host.log.push(`listen ${event}`);
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      const unlisten: Unlisten = () => {
        host.log.push(`unlisten ${event}`);
        listeners.set(event, (listeners.get(event) ?? []).filter((h) => h !== handler));
      };
      return Promise.resolve(unlisten);
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, id: ++id, payload });
    },
    listenerCount: (event) => listeners.get(event)?.length ?? 0,
  };
  window.pairwickHost = host;
  return host;
}

export function removeFakeHost() {
  delete window.pairwickHost;
}

/** A promise the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

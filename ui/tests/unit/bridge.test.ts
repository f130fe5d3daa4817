import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  cancelScan,
  deleteFiles,
  isShellAvailable,
  listenToScanEvents,
  loadInvoke,
  loadListen,
  onScanCancelled,
  onScanProgress,
  restoreFiles,
  selectFolders,
  startScan,
} from '../../src/lib/bridge';
import { installFakeHost, removeFakeHost } from './fakeHost';

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe('outside the desktop application', () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ['startScan', () => startScan({ rootPaths: ['/a'], followSymlinks: false }), '[Mock] startScan called', {
      duplicateGroups: [],
      totalFilesScanned: 0,
      totalDuplicatesFound: 0,
      totalWastedSpace: 0,
      errors: [],
      durationMs: 0,
      roots: [],
    }],
    ['cancelScan', () => cancelScan(), '[Mock] cancelScan called', undefined],
    ['deleteFiles', () => deleteFiles(['/a'], true), '[Mock] deleteFiles called', { deleted: [], failed: [] }],
    ['selectFolders', () => selectFolders(), '[Mock] selectFolders called', ['/mock/test/folder']],
  ])('%s answers with its preview value and a console line', async (_name, call, line, value) => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    expect(isShellAvailable()).toBe(false);
    await expect(call()).resolves.toEqual(value);
    expect(log).toHaveBeenCalledWith(line);
  });

  it('loads nothing and subscribes to nothing', async () => {
    expect(await loadInvoke()).toBeUndefined();
    expect(await loadListen()).toBeUndefined();
    const handler = vi.fn();
    const end = await listenToScanEvents({ onProgress: handler, onCancelled: handler });
    await expect(end()).resolves.toBeUndefined();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('inside the desktop application', () => {
  it('sends each command with its argument object', async () => {
    const host = installFakeHost();
    host.answers.select_folders = ['/x'];
    host.answers.start_scan = { duplicateGroups: [] };
    host.answers.delete_files = { deleted: ['/a'], failed: [{ path: '/b', reason: 'busy' }] };

    await expect(selectFolders()).resolves.toEqual(['/x']);
    await expect(startScan({ rootPaths: ['/r'], minFileSize: 1024, followSymlinks: true })).resolves.toEqual({ duplicateGroups: [] });
    await expect(cancelScan()).resolves.toBeUndefined();
    await expect(deleteFiles(['/a', '/b'], false)).resolves.toEqual(host.answers.delete_files);

    expect(host.calls).toEqual([
      { command: 'select_folders', args: undefined, argCount: 0 }, // no argument keys at all
      { command: 'start_scan', args: { options: { rootPaths: ['/r'], minFileSize: 1024, followSymlinks: true } }, argCount: 1 },
      { command: 'cancel_scan', args: undefined, argCount: 0 },
      { command: 'delete_files', args: { filePaths: ['/a', '/b'], useTrash: false }, argCount: 1 },
    ]);
  });

  it('leaves keys without a value out of the request', async () => {
    const host = installFakeHost();
    host.answers.start_scan = null;
    await startScan({ rootPaths: [], minFileSize: undefined, includeExtensions: undefined, followSymlinks: false });
    expect(Object.keys(host.calls[0].args!.options as object)).toEqual(['rootPaths', 'followSymlinks']);
  });

  it('passes failures through unchanged', async () => {
    const host = installFakeHost();
    const text = '{"code":"SCAN_IN_PROGRESS","message":"A scan is already running"}';
    const error = new Error('boom');
    host.answers.start_scan = () => Promise.reject(text);
    host.answers.select_folders = () => Promise.reject(error);
    await expect(startScan({ rootPaths: [], followSymlinks: false })).rejects.toBe(text);
    await expect(selectFolders()).rejects.toBe(error);
  });

  it('decides at every call whether the host is there, loading its operations once', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    installFakeHost();
    const first = await loadInvoke();
    expect(first).toBeTypeOf('function');
    expect(await loadInvoke()).toBe(first);
    removeFakeHost();
    await expect(selectFolders()).resolves.toEqual(['/mock/test/folder']);
    const host = installFakeHost();
    host.answers.select_folders = ['/real'];
    await expect(selectFolders()).resolves.toEqual(['/real']);
    expect(log).toHaveBeenCalledTimes(1);
  });

  it('hands handlers the payload alone; a cancelled payload is ignored', async () => {
    const host = installFakeHost();
    const progress = vi.fn();
    const cancelled = vi.fn();
    const endProgress = await onScanProgress(progress);
    await onScanCancelled(cancelled);
    host.emit('scan_progress', { filesScanned: 1, filesTotal: null, currentPhase: 'counting', message: null });
    host.emit('scan_cancelled', { unexpected: true });
    expect(progress).toHaveBeenCalledWith({ filesScanned: 1, filesTotal: null, currentPhase: 'counting', message: null });
    expect(cancelled).toHaveBeenCalledTimes(1);
    expect(cancelled.mock.calls[0]).toEqual([]);
    await endProgress();
    host.emit('scan_progress', { filesScanned: 2 });
    expect(progress).toHaveBeenCalledTimes(1);
  });

  it('subscribes the given handlers in order and ends them in the same order', async () => {
    const host = installFakeHost();
    const finished = vi.fn();
    const end = await listenToScanEvents({ onCancelled: vi.fn(), onFinished: finished, onProgress: vi.fn(), onError: vi.fn() });
    expect(host.log).toEqual(['listen scan_progress', 'listen scan_finished', 'listen scan_error', 'listen scan_cancelled']);
    host.emit('scan_finished', { duplicateGroups: [] });
    expect(finished).toHaveBeenCalledWith({ duplicateGroups: [] });
    await end();
    expect(host.log.slice(4)).toEqual(['unlisten scan_progress', 'unlisten scan_finished', 'unlisten scan_error', 'unlisten scan_cancelled']);
    expect(host.listenerCount('scan_finished')).toBe(0);

    host.log.length = 0;
    await listenToScanEvents({ onError: vi.fn() });
    expect(host.log).toEqual(['listen scan_error']);
  });

  it('ends the subscriptions already made when a later one fails', async () => {
    const host = installFakeHost();
    const listen = host.listen.bind(host);
    host.listen = (event, handler) => (event === 'scan_error' ? Promise.reject(new Error('denied')) : listen(event, handler));
    await expect(listenToScanEvents({ onProgress: vi.fn(), onError: vi.fn() })).rejects.toThrow('denied');
    expect(host.listenerCount('scan_progress')).toBe(0);
  });
});

describe('deletion checks and restoring', () => {
  it('sends the checks after the two specified keys, and restore_files with the wire paths', async () => {
    const host = installFakeHost();
    host.answers.restore_files = { restored: ['\u0000/t/a%FF.jpg'], failed: [] };
    const verify = [{ path: '\u0000/t/a%FF.jpg', size: 3, modified: null, keep: '/t/b.jpg' }];
    await deleteFiles(['\u0000/t/a%FF.jpg'], true, { verify, protectedFolders: [] });
    await expect(restoreFiles(['\u0000/t/a%FF.jpg'])).resolves.toEqual({ restored: ['\u0000/t/a%FF.jpg'], failed: [] });
    expect(JSON.stringify(host.calls.map((c) => c.args))).toBe(
      JSON.stringify([
        { filePaths: ['\u0000/t/a%FF.jpg'], useTrash: true, verify, protectedFolders: [] },
        { filePaths: ['\u0000/t/a%FF.jpg'] },
      ]),
    );
  });

  it('restores nothing outside the desktop application', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    await expect(restoreFiles(['/a'])).resolves.toEqual({ restored: [], failed: [] });
    expect(log).toHaveBeenCalledWith('[Mock] restoreFiles called');
  });
});

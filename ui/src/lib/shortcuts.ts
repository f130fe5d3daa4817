// The window's keyboard shortcuts. Each panel that owns an action registers it while it is
// shown; a handler answers whether it acted, so a key with nothing to do keeps its default.

export type Shortcut = 'filter' | 'undo' | 'addFolder';

const KEYS: Record<string, Shortcut> = { f: 'filter', z: 'undo', o: 'addFolder' };

const handlers = new Map<Shortcut, () => boolean>();

/** Registers the handler of `shortcut`; the returned function takes it off again. */
export function onShortcut(shortcut: Shortcut, handler: () => boolean): () => void {
  handlers.set(shortcut, handler);
  return () => {
    if (handlers.get(shortcut) === handler) handlers.delete(shortcut);
  };
}

const editsText = (target: EventTarget | null) =>
  target instanceof HTMLTextAreaElement ||
  (target instanceof HTMLInputElement && !['checkbox', 'radio', 'button', 'submit', 'range'].includes(target.type)) ||
  (target instanceof HTMLElement && target.isContentEditable);

/** The shortcut a key press asks for, or null. Ctrl+Z in a text box stays the box's own undo. */
export function shortcutOf(event: KeyboardEvent): Shortcut | null {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return null;
  const shortcut = KEYS[event.key.toLowerCase()] ?? null;
  if (shortcut === 'undo' && editsText(event.target)) return null;
  return shortcut;
}

/** For the window's keydown: runs the shortcut asked for, unless a dialog holds the window. */
export function handleShortcut(event: KeyboardEvent): void {
  const shortcut = shortcutOf(event);
  if (!shortcut || document.querySelector('[aria-modal="true"]')) return;
  if (handlers.get(shortcut)?.()) event.preventDefault();
}

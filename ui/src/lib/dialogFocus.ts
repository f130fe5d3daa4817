// Keyboard focus around a modal dialog: Tab cycles inside it, the rest of the page is inert
// while it is open, and focus goes back to the control that opened it once it closes.

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function canFocus(element: Element | null | undefined): element is HTMLElement {
  return element instanceof HTMLElement && element.isConnected && !(element as HTMLButtonElement).disabled && !element.closest('[inert]');
}

/** The controls Tab reaches inside `container`, in order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(canFocus);
}

/** Moves Tab and Shift+Tab on to the other end of the dialog instead of out of it. */
export function keepTabInside(dialog: HTMLElement, event: KeyboardEvent) {
  if (event.key !== 'Tab') return;
  const controls = focusableIn(dialog);
  if (controls.length === 0) {
    event.preventDefault();
    dialog.focus();
    return;
  }
  const first = controls[0];
  const last = controls[controls.length - 1];
  const active = document.activeElement;
  const inside = active instanceof Node && dialog.contains(active) && active !== dialog;
  if (event.shiftKey && (!inside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

/** Makes every other child of the body inert; the returned operation undoes exactly that. */
export function makeOthersInert(keep: HTMLElement): () => void {
  const made = [...document.body.children].filter(
    (e): e is HTMLElement => e instanceof HTMLElement && e !== keep && !e.hasAttribute('inert'),
  );
  for (const element of made) element.setAttribute('inert', '');
  return () => {
    for (const element of made) element.removeAttribute('inert');
  };
}

/**
 * Takes the tooltips off the control that opened a dialog and what the pointer rests on: the
 * window's tooltip of the button just pressed would stay over the dialog. The returned operation
 * gives them back, unless the control set a new one meanwhile.
 */
export function hideTooltipsBehind(opener: Element | null): () => void {
  const titled = new Set([...document.querySelectorAll('[title]:hover')]);
  if (opener?.hasAttribute('title')) titled.add(opener);
  const titles = [...titled].map((element) => [element, element.getAttribute('title')!] as const);
  for (const [element] of titles) element.removeAttribute('title');
  return () => {
    for (const [element, title] of titles) if (!element.hasAttribute('title')) element.setAttribute('title', title);
  };
}

/**
 * Gives focus back to `opener` as the dialog `leaving` closes: at once, or as soon as it can take
 * it again (a deletion disables the button that started it until it ends). When the opener has
 * left the page, `fallback` names the control to use instead, once there is one. Gives up when
 * focus has gone somewhere else meanwhile, or after `patienceMs`.
 */
export function returnFocus({
  opener,
  leaving,
  fallback,
  patienceMs = 60000,
}: {
  opener: Element | null;
  leaving?: Element | null;
  fallback?: () => Element | null | undefined;
  patienceMs?: number;
}): () => void {
  let observer: MutationObserver | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stop = () => {
    observer?.disconnect();
    if (timer !== null) clearTimeout(timer);
    observer = null;
    timer = null;
  };
  // True once there is nothing more to do.
  const attempt = () => {
    const active = document.activeElement;
    const nowhere = !active || active === document.body || active === document.documentElement || !active.isConnected;
    if (!nowhere && !leaving?.contains(active)) return true;
    const target = opener?.isConnected ? opener : fallback?.();
    if (!canFocus(target)) return false;
    target.focus();
    return document.activeElement === target;
  };
  if (attempt()) return stop;
  observer = new MutationObserver(() => {
    if (attempt()) stop();
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled', 'inert'] });
  timer = setTimeout(stop, patienceMs);
  return stop;
}

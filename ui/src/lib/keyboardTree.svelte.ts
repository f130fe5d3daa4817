// The results list's keyboard: one Tab stop (the row that has or last had focus, a roving
// tabindex), the keys that move between groups and files and act on them, and where focus goes
// when its row leaves the list (deleted, replaced, filtered out): to the row that took its place.

import { tick } from 'svelte';
import type { Attachment } from 'svelte/attachments';
import { groupItem, itemAt, itemGroup, last, locate, nearest, next, previous, type TreePlace, type TreeShape } from './resultsTree';
import { groupKey } from './stores';
import type { FileInfo } from './types';

// Rows a Page Up or Page Down moves.
const PAGE = 8;

/** What the keys do, from the list that owns them. */
export interface TreeActions {
  isOpen: (key: string) => boolean;
  setOpen: (key: string, open: boolean) => void;
  toggleDetails: (file: FileInfo) => void;
  /** Enter on a file. */
  open: (file: FileInfo) => void;
  /** Space on a file. */
  mark: (file: FileInfo) => void;
  /** Delete on a file. */
  remove: (file: FileInfo, item: string) => void;
  /** The "Select All But One" key, on a group or any of its files. */
  selectAllButOne: (key: string) => void;
}

/** The key that runs "Select All But One" on the group in focus. */
export const SELECT_ALL_BUT_ONE_KEY = 'a';

export class KeyboardTree {
  /** The row the keyboard is on, by name; null before the list is first reached. */
  active = $state<string | null>(null);
  #place: TreePlace = { group: 0, file: -1 };
  // The list had focus last: focus lost with a row that left comes back to the list.
  #hadFocus = false;
  #rows = new Map<string, HTMLElement>();
  #element: HTMLElement | null = null;

  constructor(
    private readonly shape: () => TreeShape,
    private readonly actions: TreeActions,
  ) {
    $effect(() => this.#followRemoval());
  }

  /** The one row Tab reaches: the active one while it is shown, else the first group. */
  readonly tabStop = $derived.by(() => {
    const shape = this.shape();
    if (this.active !== null && locate(shape, this.active)) return this.active;
    return shape.groups.length > 0 ? groupItem(groupKey(shape.groups[0])) : null;
  });

  /** Whether the list had focus when its content last changed. */
  get hadFocus(): boolean {
    return this.#hadFocus;
  }

  forgetFocus(): void {
    this.#hadFocus = false;
  }

  /** The tree's element. */
  readonly attach: Attachment<HTMLElement> = (element) => {
    this.#element = element;
    return () => {
      if (this.#element === element) this.#element = null;
    };
  };

  /** A row's element, so focus can be given to it. */
  register(item: string): Attachment<HTMLElement> {
    return (element) => {
      this.#rows.set(item, element);
      return () => {
        if (this.#rows.get(item) === element) this.#rows.delete(item);
      };
    };
  }

  setActive(item: string, place: TreePlace = locate(this.shape(), item) ?? this.#place): void {
    this.active = item;
    this.#place = place;
  }

  /** Focuses the active row's element, if it is still there. */
  focusActive(): void {
    if (this.active) this.#rows.get(this.active)?.focus();
  }

  /** Focuses the list's current row; false when there is none. */
  focus(): boolean {
    const item = this.tabStop;
    if (!item) return false;
    this.setActive(item);
    void this.#reveal(item, this.#place).then((row) => row?.focus());
    return true;
  }

  // The row may be in a block not built yet: the box scrolls toward it until it is.
  async #reveal(item: string, place: TreePlace): Promise<HTMLElement | null> {
    for (let attempt = 0; attempt < 20; attempt++) {
      await tick();
      const row = this.#rows.get(item);
      if (row) return row;
      const box = this.#element?.querySelector<HTMLElement>('.groups');
      if (!box) return null;
      box.scrollTop = (place.group / Math.max(this.shape().groups.length, 1)) * box.scrollHeight;
      await new Promise((done) => requestAnimationFrame(() => done(null)));
    }
    return null;
  }

  async #moveTo(place: TreePlace | null): Promise<void> {
    if (!place) return;
    const item = itemAt(this.shape(), place);
    if (!item) return;
    this.setActive(item, place);
    (await this.#reveal(item, place))?.focus();
  }

  // A row that left takes the keyboard's place along to the row that took its place.
  #followRemoval(): void {
    const shape = this.shape();
    const active = this.active;
    if (active === null || locate(shape, active)) return;
    const place = nearest(shape, itemGroup(active), this.#place);
    const item = place && itemAt(shape, place);
    if (!item || !place) {
      this.active = null;
      return;
    }
    this.setActive(item, place);
    const focused = document.activeElement;
    if (this.#hadFocus && (!focused || focused === document.body || !focused.isConnected)) {
      void this.#reveal(item, place).then((row) => row?.focus());
    }
  }

  readonly onFocusIn = (event: FocusEvent): void => {
    this.#hadFocus = true;
    // A click on a row's control moves the keyboard's place there too.
    const item = (event.target as Element).closest<HTMLElement>('[data-item]')?.dataset.item;
    if (item && item !== this.active && locate(this.shape(), item)) this.setActive(item);
  };

  readonly onFocusOut = (event: FocusEvent): void => {
    const to = event.relatedTarget as Node | null;
    if (to && !this.#element?.contains(to)) this.#hadFocus = false;
  };

  readonly onKeydown = (event: KeyboardEvent): void => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const row = (event.target as Element).closest<HTMLElement>('[data-item]');
    const item = row?.dataset.item;
    const shape = this.shape();
    const place = item ? locate(shape, item) : null;
    if (!item || !place) return;
    const group = shape.groups[place.group];
    const key = groupKey(group);
    const file = place.file >= 0 ? group.files[place.file] : null;
    const { actions } = this;
    switch (event.key) {
      case 'ArrowDown':
        void this.#moveTo(next(shape, place));
        break;
      case 'ArrowUp':
        void this.#moveTo(previous(shape, place));
        break;
      case 'Home':
        void this.#moveTo(shape.groups.length > 0 ? { group: 0, file: -1 } : null);
        break;
      case 'End':
        void this.#moveTo(last(shape));
        break;
      case 'PageDown':
      case 'PageUp': {
        let to = place;
        for (let i = 0; i < PAGE; i++) to = (event.key === 'PageDown' ? next(shape, to) : previous(shape, to)) ?? to;
        void this.#moveTo(to);
        break;
      }
      case 'ArrowRight':
        if (file) {
          actions.toggleDetails(file);
          break;
        }
        if (!actions.isOpen(key)) actions.setOpen(key, true);
        else if (group.files.length > 0) void this.#moveTo({ group: place.group, file: 0 });
        break;
      case 'ArrowLeft':
        if (file) void this.#moveTo({ group: place.group, file: -1 });
        else if (actions.isOpen(key)) actions.setOpen(key, false);
        break;
      case 'Enter':
      case ' ':
        // The row's own controls keep their keys when a pointer gave them focus.
        if (event.target !== row) return;
        if (!file) actions.setOpen(key, !actions.isOpen(key));
        else if (event.key === 'Enter') actions.open(file);
        else actions.mark(file);
        break;
      case 'Delete':
        if (file) actions.remove(file, item);
        break;
      case SELECT_ALL_BUT_ONE_KEY:
      case SELECT_ALL_BUT_ONE_KEY.toUpperCase():
        if (event.target !== row) return;
        actions.selectAllButOne(key);
        break;
      default:
        return;
    }
    event.preventDefault();
  };
}

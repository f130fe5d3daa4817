// Which blocks of a long list are built: those within MARGIN of the view of the list's scroll box.
// The rest are two spacers, sized from the blocks' measured heights, or from an estimate for
// blocks never built (the smallest height per item seen so far, which is exact for collapsed
// groups and closed rows). So a list of 200,000 groups costs what a few hundred do.
//
// A list taller than MAX_HEIGHT (layout engines stop near 2^25 px; 900,000 rows pass that) gets a
// scroll range of MAX_HEIGHT, mapped linearly onto the whole list: the built blocks are placed
// where the mapped position says, so every row stays reachable, a little faster per wheel step.

const MARGIN = 800;
const MAX_HEIGHT = 8_000_000;
// A new list shows its first FIRST_ITEMS items at once and the rest of its first blocks STEP items
// per task after that, so no single task draws a hundred rows: WebKit takes a few milliseconds for
// each of the first rows it builds, and the list's first task also builds the page around it. The
// view fills within a few tasks, and the page can draw and take input in between.
const FIRST_ITEMS = 6;
const STEP = 12;
// A list of results longer than this draws no row in its first task: that task also builds the
// page around the list and walks every item for the figures above it, and for 200,000 groups the
// first rows on top would hold the page's thread for over 100 ms. (A group's files, opened by a
// click, have no such page around them: they draw at once.)
const LONG_LIST = 5000;

export class BlockWindow {
  /** Built blocks: first to end, end excluded. */
  first = $state(0);
  end = $state(0);
  /** Heights of the spacers above and below them, in px. */
  before = $state(0);
  after = $state(0);
  /** Items from the first on that may be drawn yet; grows to all after a reset. */
  limit = $state(Infinity);

  readonly blockSize: number;
  #count = 0;
  #itemHeight: number;
  #heights = new Float64Array(0); // measured, 0 while never built
  #tops: Float64Array | null = null; // tops[b] = height of blocks 0..b-1; null when stale
  #scroller: HTMLElement | null = null;
  // The scroll box's position and height as last seen after a layout: reading them in between
  // would make the browser lay the page out in the middle of an update.
  #scrollTop = 0;
  #viewHeight = 0;
  #toTop = false;
  #growing: ReturnType<typeof setTimeout> | undefined;
  #nodes = new Map<Element, number>();
  #resize: ResizeObserver | null = null;

  constructor(
    blockSize: number,
    itemHeight: number,
    readonly defersLongLists = false,
  ) {
    this.blockSize = blockSize;
    this.#itemHeight = itemHeight;
  }

  get blocks(): number[] {
    const list: number[] = [];
    for (let b = this.first; b < this.end; b++) list.push(b);
    return list;
  }

  get blockCount(): number {
    return Math.ceil(this.#count / this.blockSize);
  }

  /** A new list of `count` items: heights are forgotten and the view goes back to the top. */
  reset(count: number): void {
    this.#count = count;
    this.#heights = new Float64Array(this.blockCount);
    this.#tops = null;
    this.#toTop = this.#scrollTop !== 0;
    this.#scrollTop = 0;
    clearTimeout(this.#growing);
    this.limit = this.defersLongLists && count > LONG_LIST ? 0 : FIRST_ITEMS;
    this.update();
    this.#grow();
  }

  #stopGrowing(): void {
    clearTimeout(this.#growing);
    if (this.limit === Infinity) return;
    this.limit = Infinity;
    this.update();
  }

  #grow(): void {
    if (this.limit >= Math.min(this.#count, this.end * this.blockSize)) {
      this.#stopGrowing();
      return;
    }
    this.#growing = setTimeout(() => {
      this.limit += this.limit === 0 ? FIRST_ITEMS : STEP;
      this.update();
      this.#grow();
    }, 0);
  }

  /** After the list has been drawn: moves the box to the top when a reset asked for it. */
  settle(): void {
    if (this.#toTop && this.#scroller) this.#scroller.scrollTop = 0;
    this.#toTop = false;
  }

  /** The same list with `count` items: measured heights stay where they were. */
  resize(count: number): void {
    if (count === this.#count) return;
    const heights = new Float64Array(Math.ceil(count / this.blockSize));
    heights.set(this.#heights.subarray(0, heights.length));
    this.#count = count;
    this.#heights = heights;
    this.#tops = null;
    this.update();
  }

  /** Attachment for the scroll box. */
  scroller = (node: HTMLElement) => {
    this.#scroller = node;
    // Called once the layout is done (scrolling, or the observer's first report), so the reads are free.
    const onScroll = () => {
      this.#scrollTop = node.scrollTop;
      this.#viewHeight = node.clientHeight;
      // Once the view moves, whatever comes into it is drawn whole.
      if (node.scrollTop !== 0) this.#stopGrowing();
      this.update();
    };
    node.addEventListener('scroll', onScroll, { passive: true });
    if (typeof ResizeObserver === 'undefined') onScroll();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onScroll);
    observer?.observe(node);
    return () => {
      node.removeEventListener('scroll', onScroll);
      observer?.disconnect();
      this.#resize?.disconnect();
      this.#resize = null;
      this.#nodes.clear();
      this.#scroller = null;
      clearTimeout(this.#growing);
    };
  };

  /** Attachment for the element of block `block`, whose height it measures. */
  measure(block: number) {
    return (node: HTMLElement) => {
      if (typeof ResizeObserver === 'undefined') return;
      this.#resize ??= new ResizeObserver((entries) => this.#measured(entries));
      this.#nodes.set(node, block);
      this.#resize.observe(node);
      return () => {
        this.#nodes.delete(node);
        this.#resize?.unobserve(node);
      };
    };
  }

  #measured(entries: ResizeObserverEntry[]): void {
    const tops = this.#allTops(); // where the blocks were, for the correction below
    const scaled = tops[tops.length - 1] > MAX_HEIGHT;
    const view = this.#scrollTop;
    let shift = 0;
    let changed = false;
    for (const entry of entries) {
      const block = this.#nodes.get(entry.target);
      // A block still filling up is not its height yet.
      if (block === undefined || block >= this.#heights.length || this.limit < (block + 1) * this.blockSize) continue;
      const height = (entry.target as HTMLElement).getBoundingClientRect().height;
      if (height <= 0 || height === this.#heights[block]) continue;
      const old = tops[block + 1] - tops[block];
      this.#heights[block] = height;
      this.#itemHeight = Math.min(this.#itemHeight, height / this.#items(block));
      // A block above the view that grew or shrank would move what is in view: follow it.
      if (!scaled && tops[block + 1] <= view) shift += height - old;
      changed = true;
    }
    if (!changed) return;
    this.#tops = null;
    if (shift !== 0 && this.#scroller) {
      this.#scroller.scrollTop += shift;
      this.#scrollTop = this.#scroller.scrollTop;
    }
    this.update();
  }

  #items(block: number): number {
    return Math.max(1, Math.min(this.blockSize, this.#count - block * this.blockSize));
  }

  #height(block: number): number {
    return this.#heights[block] || this.#items(block) * this.#itemHeight;
  }

  #allTops(): Float64Array {
    if (!this.#tops) {
      const tops = new Float64Array(this.#heights.length + 1);
      for (let b = 0; b < this.#heights.length; b++) tops[b + 1] = tops[b] + this.#height(b);
      this.#tops = tops;
    }
    return this.#tops;
  }

  // The last block whose top is at or above `y`.
  #blockAt(y: number): number {
    const tops = this.#allTops();
    let low = 0;
    let high = tops.length - 2;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (tops[mid] <= y) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  update(): void {
    const blocks = this.#heights.length;
    if (blocks === 0) {
      this.first = this.end = 0;
      this.before = this.after = 0;
      return;
    }
    const tops = this.#allTops();
    const total = tops[blocks];
    const scrollTop = this.#scrollTop;
    const view = this.#viewHeight;
    const scaled = total > MAX_HEIGHT;
    // Where in the list the top of the view is.
    const at = scaled ? (scrollTop * (total - view)) / Math.max(1, MAX_HEIGHT - view) : scrollTop;
    const first = this.#blockAt(at - MARGIN);
    const end = Math.min(blocks, this.#blockAt(at + view + MARGIN) + 1);
    const built = tops[end] - tops[first];
    const before = scaled ? Math.max(0, scrollTop + tops[first] - at) : tops[first];
    this.first = first;
    this.end = end;
    this.before = before;
    // Items of the built blocks not drawn yet keep their room, so the box is as tall while it
    // fills as once it has: a scroll to the list meanwhile finds the page at its full height.
    const undrawn = Math.max(0, Math.min(this.#count, end * this.blockSize) - Math.max(this.limit, first * this.blockSize));
    this.after = Math.max(0, (scaled ? MAX_HEIGHT : total) - before - built) + undrawn * this.#itemHeight;
  }
}

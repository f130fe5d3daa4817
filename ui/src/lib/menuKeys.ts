// The keys of an open menu of buttons: the arrows move round its items, Home and End go to the
// ends, Escape closes it and gives the focus back to its button, Tab closes it and moves on.

export function onMenuKeydown(event: KeyboardEvent, items: HTMLElement[], close: (refocus: boolean) => void): void {
  const at = items.indexOf(document.activeElement as HTMLElement);
  const to = (index: number) => items[(index + items.length) % items.length]?.focus();
  switch (event.key) {
    case 'ArrowDown':
      to(at + 1);
      break;
    case 'ArrowUp':
      to(at - 1);
      break;
    case 'Home':
      to(0);
      break;
    case 'End':
      to(items.length - 1);
      break;
    case 'Escape':
      close(true);
      break;
    case 'Tab':
      close(false);
      return;
    default:
      return;
  }
  event.preventDefault();
}

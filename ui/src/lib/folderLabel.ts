import { getFileName } from './format';
import { displayPath } from './paths';

/** How a folder's controls name it: by its last name ("Protect Pictures"), the whole path in the tooltip. */
export function folderLabel(folder: string): { name: string; path: string } {
  const path = displayPath(folder);
  return { name: getFileName(path) || path, path };
}

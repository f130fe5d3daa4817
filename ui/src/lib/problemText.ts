// The operating system's texts say what failed in its own words ("Transport endpoint is not
// connected (os error 107)"). Beside such a text the problems list shows a plain line; the
// text itself stays as the backend sent it.

// Keyed by error number: the number is the same whatever the wording of the C library.
const PLAIN_BY_ERRNO: Record<number, string> = {
  1: 'The system does not allow this here.',
  2: 'It was removed or renamed after the scan saw it.',
  5: 'The disk could not be read: it may be failing or was unplugged.',
  13: 'You are not allowed to open it.',
  20: 'A folder on the way is now a file.',
  24: 'Too many files were open at once; scanning again should get past it.',
  36: 'Its name is too long for the system.',
  40: 'A loop of links leads nowhere.',
  107: 'The network or removable drive holding it went away.',
  112: 'The network drive holding it went away.',
  116: 'The network drive lost track of it; mount it again.',
  121: 'The network drive holding it went away.',
};

// Texts of our own that carry no error number.
const PLAIN_BY_TEXT: [RegExp, string][] = [
  [/^File changed during the scan\b/, 'It was being written while it was read; scan again when it is done.'],
  [/^Not a regular file\b/, 'It is no longer an ordinary file.'],
];

/** A plain line for a problem's text, or null when the text already says it plainly. */
export function plainProblemLine(message: string): string | null {
  const errno = /\(os error (\d+)\)\s*$/.exec(message);
  if (errno) return PLAIN_BY_ERRNO[Number(errno[1])] ?? null;
  return PLAIN_BY_TEXT.find(([pattern]) => pattern.test(message))?.[1] ?? null;
}

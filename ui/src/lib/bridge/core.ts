// Command calls to the desktop application; loaded on the first command.
import { host } from './host';

export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return args === undefined ? (host().invoke(command) as Promise<T>) : (host().invoke(command, args) as Promise<T>);
}

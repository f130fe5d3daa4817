// Event subscriptions from the desktop application; loaded on the first subscription.
import { host, type HostEvent, type Unlisten } from './host';

export function listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<Unlisten> {
  return host().listen(event, handler as (e: HostEvent) => void);
}

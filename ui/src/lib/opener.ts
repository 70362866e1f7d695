// Opening things outside the page through the host's granted calls: "Aç" of a link opens
// the system browser.
import { invokeCommand } from './bridge';

export const openUrl = (url: string) => invokeCommand<null>('host:open_url', { url });

// The icon of a log line, by the name the wording helpers give it.
import { IconEdit, IconMail, IconSend, IconTrash } from '../components/icons';
import { IconBraces, IconDownload, IconHistory, IconLink, IconShield, IconUserPlus } from '../components/pageIcons';
import type { LogIcon } from '../lib/reports';

export function LogIconOf({ name }: { name: LogIcon }) {
  const Icon = {
    history: IconHistory, download: IconDownload, link: IconLink, mail: IconMail, braces: IconBraces,
    userPlus: IconUserPlus, edit: IconEdit, trash: IconTrash, send: IconSend, shield: IconShield,
  }[name];
  return <span className="log-tile" data-icon={name}><Icon size={14} /></span>;
}

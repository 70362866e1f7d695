// What a conversation's channel is called on the page.
export function channelLabel(channel: string): string {
  if (channel === 'whatsapp') return 'WhatsApp';
  if (channel === 'email') return 'E-posta';
  return channel;
}

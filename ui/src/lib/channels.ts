// What a conversation's channel is called on the page (the core's words).
import { channels } from './contract.json';

export function channelLabel(channel: string): string {
  return Object.hasOwn(channels, channel) ? channels[channel as keyof typeof channels] : channel;
}

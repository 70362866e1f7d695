import { describe, expect, it } from 'vitest';
import { Bridge, messageOf, type Answer, type Transport } from './bridge';

function fakeTransport(reply: (cmd: string, args: Record<string, unknown>) => Answer | Promise<Answer>) {
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  const watched: string[] = [];
  let deliver: (name: string, payload: unknown) => void = () => {};
  const transport: Transport = {
    call: async (cmd, args) => {
      sent.push({ cmd, args });
      return reply(cmd, args);
    },
    watch: (name, fn) => {
      watched.push(name);
      deliver = fn;
    },
    fileUrl: (path) => `file:${path}`,
  };
  return { transport, sent, watched, push: (name: string, payload: unknown) => deliver(name, payload) };
}

describe('messageOf', () => {
  it.each([
    ['Dosya bulunamadı', 'Dosya bulunamadı'],
    [new Error('Kapalı'), 'Kapalı'],
    [{ message: 'Nesne içinde' }, 'Nesne içinde'],
    [{ error: 'Hata alanında' }, 'Hata alanında'],
    [undefined, 'Bilinmeyen hata'],
    [null, 'Bilinmeyen hata'],
    [{ code: 3 }, '{"code":3}'],
    [42, '42'],
  ])('%j → %j', (reason, text) => {
    expect(messageOf(reason)).toBe(text);
  });
});

describe('Bridge', () => {
  it('resolves with the command result and rejects with the plain message', async () => {
    const { transport, sent } = fakeTransport((cmd) =>
      cmd === 'ok' ? { resolve: { n: 1 } } : { reject: 'Konuşma bulunamadı' },
    );
    const bridge = new Bridge(transport);
    await expect(bridge.invoke('ok', { a: 1 })).resolves.toEqual({ n: 1 });
    await expect(bridge.invoke('bad')).rejects.toBe('Konuşma bulunamadı');
    expect(sent).toEqual([{ cmd: 'ok', args: { a: 1 } }, { cmd: 'bad', args: {} }]);
  });

  it('unwraps a host error object and a failed transport into the message', async () => {
    const bridge = new Bridge(fakeTransport(() => ({ reject: { message: 'Yetki yok' } })).transport);
    await expect(bridge.invoke('x')).rejects.toBe('Yetki yok');
    const broken = new Bridge(fakeTransport(() => Promise.reject(new TypeError('Failed to fetch'))).transport);
    await expect(broken.invoke('x')).rejects.toBe('Failed to fetch');
    await expect(new Bridge(null).invoke('x')).rejects.toBe('Çekirdek bağlantısı yok');
  });

  it('numbers listeners, delivers by name and stops on unlisten', async () => {
    const fake = fakeTransport(() => ({ resolve: null }));
    const bridge = new Bridge(fake.transport);
    const seen: string[] = [];
    const stopA = await bridge.listen('tunnel-status', (e) => seen.push(`a${e.id}:${JSON.stringify(e.payload)}`));
    await bridge.listen('tunnel-status', (e) => seen.push(`b${e.id}`));
    await bridge.listen('other', () => seen.push('other'));
    expect(fake.watched).toEqual(['tunnel-status', 'other']);
    fake.push('tunnel-status', { ready: true });
    stopA();
    stopA();
    fake.push('tunnel-status', {});
    expect(seen).toEqual(['a1:{"ready":true}', 'b2', 'b2']);
    expect(fake.sent).toEqual([{ cmd: 'host:unlisten', args: { event: 'tunnel-status', id: 1 } }]);
  });
});

import { describe, expect, it } from 'vitest';
import { qrDataUrl, qrSymbol } from './qr';

describe('qr', () => {
  it.each([
    // byte capacity at level L: version 1 holds 17 bytes, version 2 holds 32, version 6 holds 134
    ['a'.repeat(17), 1],
    ['a'.repeat(18), 2],
    ['ş'.repeat(16), 2], // 32 UTF-8 bytes
    ['ş'.repeat(17), 3],
    ['https://a.trycloudflare.com/galeri?t=' + 'x'.repeat(60) + '&ngrok-skip-browser-warning=1', 6], // 125 bytes,
  ])('%s: version %i', (text, version) => {
    const symbol = qrSymbol(text);
    expect(symbol.version).toBe(version);
    expect(symbol.modules).toBe(17 + 4 * version);
  });
  it('draws a black on white picture 160 px wide', async () => {
    const url = await qrDataUrl('https://ornek.com/indir?t=abc');
    expect(url.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    const svg = decodeURIComponent(url.slice(url.indexOf(',') + 1));
    expect(svg).toContain('width="160"');
    expect(svg).toContain('#ffffff');
    expect(svg).toContain('#000000');
  });
});

// QR codes of customer links: the link's UTF-8 bytes as one byte segment, error correction
// level L, the smallest version that holds them, black modules on white, drawn as a
// `data:` picture.
import QRCode from 'qrcode';

export const QR_SIZE = 160;

const segmentsOf = (text: string) => [{ data: new TextEncoder().encode(text), mode: 'byte' as const }];

/** The symbol the picture shows: its version and size in modules. */
export function qrSymbol(text: string): { version: number; modules: number } {
  const code = QRCode.create(segmentsOf(text), { errorCorrectionLevel: 'L' });
  return { version: code.version, modules: code.modules.size };
}

export async function qrDataUrl(text: string): Promise<string> {
  const svg = await QRCode.toString(segmentsOf(text), {
    type: 'svg',
    errorCorrectionLevel: 'L',
    width: QR_SIZE,
    margin: 2,
    color: { dark: '#000000ff', light: '#ffffffff' },
  });
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
}

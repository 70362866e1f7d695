// The clipboard: a text copied for the user to paste elsewhere.
export async function copyText(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error('Pano kullanılamıyor');
  await navigator.clipboard.writeText(text);
}

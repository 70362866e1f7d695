import { expect, test } from '@playwright/test';
import { skipOnboarding, useCore } from './core';

const core = useCore();

// The core pushes `tunnel-status` when its tunnel changes; here the test stands in for the
// tunnel by answering the page's event stream itself, one event per connection (the page's
// EventSource connects again after the short retry).
test('the status bar shows the three states from pushed tunnel-status events', async ({ page }) => {
  await skipOnboarding(core);
  const queue: string[] = [];
  let wake: () => void = () => {};
  await page.route('**/events?*', async (route) => {
    while (queue.length === 0) await new Promise<void>((r) => (wake = r));
    const payload = queue.shift()!;
    await route.fulfill({
      status: 200,
      headers: { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' },
      body: `retry: 50\nevent: tunnel-status\ndata: ${payload}\n\n`,
    });
  });
  const push = (status: Record<string, unknown>) => {
    queue.push(JSON.stringify(status));
    wake();
  };
  // The first answer of get_tunnel_status is held back so the waiting state can be seen.
  let release: () => void = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/ipc/get_tunnel_status', async (route) => {
    await held;
    await route.abort();
  });
  const renewals: string[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/ipc/refresh_all_delivery_links_cmd')) renewals.push(r.url());
  });

  await page.goto(core.page());
  const bar = page.locator('.tunnel-bar');
  await expect(bar).toHaveText('Bağlantı kontrol ediliyor');
  release();
  await expect(bar).toHaveText('Bağlantı kontrol ediliyor'); // a failed query leaves it waiting

  push({ running: true, ready: false, url: null, error: null, provider: 'bore', message: '' });
  await expect(bar).toHaveText('Bağlantı hazırlanıyor');
  await expect(bar).toHaveClass(/tunnel-pending/);

  const ready = { running: true, ready: true, url: 'https://ornek.trycloudflare.com', error: null, provider: 'cloudflared', message: 'Hazır' };
  push(ready);
  await expect(bar).toHaveText('Bağlantı aktif — müşteri teslimatlarına hazır');
  await expect(bar).toHaveClass(/tunnel-ready/);
  await expect.poll(() => renewals.length).toBe(1);

  push(ready); // the same status again: no second renewal
  push({ ...ready, url: 'https://ABC.NGROK-free.app', provider: 'ngrok' }); // ngrok: shown ready, no renewal
  push({ running: true, ready: false, url: null, error: 'x', provider: 'bore', message: 'Tünel yeniden başlatılıyor' });
  await expect(bar).toHaveText('Tünel yeniden başlatılıyor');
  await expect(bar).toHaveClass(/tunnel-pending/);
  expect(renewals.length).toBe(1);
});

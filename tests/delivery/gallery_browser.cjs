// Opens a customer gallery page in headless Chromium (Debian's, through playwright-core),
// reports what it shows, chooses every file and saves the ZIP the page downloads.
//   node gallery_browser.cjs URL OUT.zip
const { chromium } = require('playwright-core');
const { execFileSync } = require('child_process');

(async () => {
  const [url, out] = process.argv.slice(2);
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const browser = await chromium.launch({
    executablePath, headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
  });
  try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 390, height: 800 } });
    const page = await context.newPage();
    let cspErrors = 0;
    page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) cspErrors++; });
    await page.goto(url);
    await page.waitForSelector('.tile');
    const names = await page.$$eval('.tile .name', (els) => els.map((e) => e.textContent));
    // A file name holding markup must stay text: no element came from it.
    const injected = await page.$$eval('b, c', (els) => els.length);
    console.log(`tiles=${names.length}`);
    console.log(`names=${names.join('|')}`);
    console.log(`injected=${injected}`);
    await page.click('#all');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#get')]);
    await download.saveAs(out);
    console.log(`csp_errors=${cspErrors}`);
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });

// The customer's side of the verification form in headless Chromium (Debian's, through
// playwright-core): open the e-mailed link, enter the code and the phone, reach the
// download page, download the package, then submit the same code once more.
// Arguments: playwright-core folder, link, code, phone, output folder. Prints one JSON line.
import { createRequire } from 'node:module';

const [core, link, code, phone, out] = process.argv.slice(2);
const { chromium } = createRequire(import.meta.url)(core);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const result = {};
try {
  const page = await browser.newPage({ acceptDownloads: true, viewport: { width: 420, height: 860 } });
  const submit = async () => {
    await page.fill('#otp', code);
    await page.fill('#phone', phone);
    await Promise.all([page.waitForLoadState('load'), page.waitForNavigation(), page.click('button[type=submit]')]);
  };
  await page.goto(link);
  await page.screenshot({ path: `${out}/1-form.png`, fullPage: true });
  await submit();
  await page.screenshot({ path: `${out}/2-download-page.png`, fullPage: true });
  result.download_page = (await page.textContent('body')) ?? '';
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('a[href^="/indir/dosya"]')]);
  await download.saveAs(`${out}/package.zip`);
  result.saved = `${out}/package.zip`;
  await page.goto(link);
  await submit();
  await page.screenshot({ path: `${out}/3-second-submission.png`, fullPage: true });
  result.second = (await page.textContent('.message')) ?? '';
} catch (e) {
  result.error = String(e);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));

// The web remote as a person uses it: tavlore-viewer on a virtual display,
// its QR code read off the screen, the link opened in headless Chromium at
// phone size (360 x 640), and the page checked step by step. Screenshots of
// the page, linked and not, and of the viewer go to TAVLORE_ARTIFACTS.
//
// Needs DISPLAY (a virtual one), TAVLORE_VIEWER (the program), TAVLORE_PICTURES
// (a folder of pictures), xwd, zbarimg, xdotool and Chromium
// (TAVLORE_CHROMIUM, default /usr/bin/chromium). Loopback only.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Phone, launchBrowser, waitForText } from './chromium.mjs';
import { captureScreen, crop, readQrCodes, writePng } from './screen.mjs';
import { ViewerProcess } from './viewer-process.mjs';

const viewerProgram = process.env.TAVLORE_VIEWER;
const pictures = process.env.TAVLORE_PICTURES;
const artifacts = process.env.TAVLORE_ARTIFACTS ?? join(tmpdir(), 'tavlore-web-artifacts');
mkdirSync(artifacts, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), 'tavlore-browser-'));
const portBase = Number(process.env.TETHER_PORT_BASE) || 42000 + 40 * Math.floor(Math.random() * 100);

let viewer;
let browser;
let failures = 0;

async function step(name, work) {
  try {
    await work();
    console.log(`ok - ${name}`);
  } catch (error) {
    failures++;
    console.log(`not ok - ${name}: ${error.message}`);
  }
}

function check(condition, why) {
  if (!condition) throw new Error(why);
}

// Where the viewer's window lies on the screen.
function viewerWindowBox() {
  const window = execFileSync('xdotool', ['search', '--name', '^Tavlore Viewer: '], { encoding: 'utf8' }).split('\n')[0];
  const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', window], { encoding: 'utf8' });
  const value = (name) => Number(new RegExp(`^${name}=(\\d+)`, 'm').exec(geometry)[1]);
  return { x: value('X'), y: value('Y'), w: value('WIDTH'), h: value('HEIGHT') };
}

const startViewer = () =>
  ViewerProcess.start(viewerProgram, {
    args: ['--name', 'Living room', pictures],
    folder: join(scratch, 'viewer'),
    portBase,
    // A code of its own, made and kept in its folder: so are the phones' keys, across the restart.
    env: { TETHER_PASSWORD: '', TETHER_TIME_SCALE: '1' },
  });

async function main() {
  mkdirSync(join(scratch, 'viewer'), { recursive: true });
  viewer = await startViewer();
  await viewer.waitFor(/^shown /);
  browser = await launchBrowser(join(scratch, 'profile'));
  const page = await browser.newPage();
  page.on('console', (message) => console.log(`  page: ${message.text()}`));
  await page.emulate({ viewport: Phone, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Tavlore test' });

  let link = '';
  await step('the viewer shows a QR code with a pairing link', async () => {
    let codes = [];
    for (let i = 0; i < 50 && codes.length === 0; i++) {
      const screen = captureScreen();
      codes = readQrCodes(screen, join(scratch, 'screen.xwd'));
      if (codes.length) writePng(join(artifacts, 'viewer-with-qr-code.png'), crop(screen, viewerWindowBox()));
      else await new Promise((resolve) => setTimeout(resolve, 200));
    }
    check(codes.length === 1, `QR codes read: ${JSON.stringify(codes)}`);
    link = codes[0];
    check(/^http:\/\/127\.0\.0\.1:\d+\/#pair=t[\w-]{16}\.[\w-]{22}$/.test(link), `link ${link}`);
  });

  await step('the link opens and links at phone size', async () => {
    await page.goto(link);
    await waitForText(page, '#status', 'startsWith', 'Linked to Living room');
    check(!(await page.url()).includes('#'), 'the pairing secret stays in the address');
  });

  await step('previews of the pictures come and the current one fills the picture area', async () => {
    await page.waitForSelector('#current-picture:not([hidden])', { timeout: 10000 });
    await page.waitForSelector('#next-picture:not([hidden])', { timeout: 10000 });
    const size = await page.$eval('#current-picture', (img) => [img.naturalWidth, img.naturalHeight]);
    check(Math.max(...size) <= 480 && Math.max(...size) > 100, `preview size ${size}`);
    await page.screenshot({ path: join(artifacts, 'web-remote-linked.png') });
    await page.screenshot({ path: join(artifacts, 'web-remote-linked-whole-page.png'), fullPage: true });
  });

  await step('a tap on Next changes the picture on the viewer', async () => {
    const next = await page.$eval('#next-name', (element) => element.textContent);
    const from = viewer.lines.length;
    await page.tap('#next');
    await viewer.waitFor(new RegExp(`^shown ${next.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`), 10000, from);
    await waitForText(page, '#current-name', 'equal', next);
  });

  await step('a change made on the viewer shows on the page', async () => {
    const previous = await page.$eval('#previous-name', (element) => element.textContent);
    const window = execFileSync('xdotool', ['search', '--name', '^Tavlore Viewer: '], { encoding: 'utf8' }).split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', window]);
    execFileSync('xdotool', ['key', '--window', window, 'Left']);
    await waitForText(page, '#current-name', 'equal', previous);
  });

  await step('every control is at least 48 px and has a name', async () => {
    const faults = await page.$$eval('button, input', (controls) =>
      controls
        .filter((c) => !c.closest('[hidden]'))
        .map((c) => ({ name: c.getAttribute('aria-label') || c.labels?.[0]?.textContent || c.textContent.trim(), box: c.getBoundingClientRect() }))
        .filter(({ name, box }) => !name || box.width < 48 || box.height < 48)
        .map(({ name, box }) => `${name || '(no name)'} ${Math.round(box.width)}x${Math.round(box.height)}`),
    );
    check(faults.length === 0, faults.join(', '));
  });

  const freshPage = async () => {
    const context = await browser.createBrowserContext();
    const other = await context.newPage();
    await other.emulate({ viewport: Phone, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Tavlore test' });
    return other;
  };

  await step('a pairing link used once is refused with a message', async () => {
    const other = await freshPage();
    await other.goto(link);
    const message = await waitForText(other, '#message', 'includes', 'used already or has expired');
    check(!(await other.$eval('#pairing', (e) => e.hidden)), 'the pairing form is offered');
    await other.screenshot({ path: join(artifacts, 'web-remote-link-used.png') });
    console.log(`  message: ${message}`);
  });

  await step('an unknown (expired) pairing link is refused with a message', async () => {
    const other = await freshPage();
    await other.goto(link.replace(/#pair=t[\w-]{16}/, `#pair=t${'A'.repeat(16)}`));
    await waitForText(other, '#message', 'includes', 'used already or has expired');
  });

  await step('the page links again by itself after the viewer restarts', async () => {
    await viewer.stop();
    await waitForText(page, '#status', 'startsWith', 'Not linked');
    await page.screenshot({ path: join(artifacts, 'web-remote-not-linked.png') });
    viewer = await startViewer();
    await waitForText(page, '#status', 'startsWith', 'Linked to Living room', 20000);
  });

  await step('a forgotten phone is refused with a message', async () => {
    await viewer.command('forget-phones');
    await waitForText(page, '#message', 'includes', 'has forgotten this phone', 20000);
    check(!(await page.$eval('#pairing', (e) => e.hidden)), 'the pairing form is offered');
  });
}

try {
  await main();
} catch (error) {
  failures++;
  console.log(`not ok - ${error.stack}`);
} finally {
  await browser?.close();
  await viewer?.stop();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(failures ? `FAIL: ${failures} step(s) failed; screenshots in ${artifacts}` : `PASS; screenshots in ${artifacts}`);
process.exit(failures ? 1 : 0);

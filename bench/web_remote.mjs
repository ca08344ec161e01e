// The web remote's speed, in one run on loopback, with tavlore-viewer on the
// demo pictures and the page in headless Chromium at phone size:
//
// - open to linked: from opening a pairing link (a fresh browser context each
//   time) to the page's "Linked", beside the page's own load (DOMContentLoaded);
// - tap to paint: from a tap on Next in the page (the button's click event,
//   stamped by the browser when it made it; a line gives how long the browser
//   then took to run the page's first handler, which counts here) to
//   the new picture painted in the viewer (its "shown <image>" line, as this
//   process reads it; page and process share the system clock), beside the
//   floor: the viewer's own key (Right, sent by a running xdotool) to the
//   same paint, without any network. Taps and keys alternate, each after the
//   viewer had time to decode the neighbours.
//
//   web_remote [taps]       (default 100; needs a display: xvfb-run -a)
//
// Last line: tap_to_paint_ms_p50=<x> tap_to_paint_ms_p99=<y> open_to_linked_ms=<z>

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { Phone, launchBrowser, waitForText } from '../test/chromium.mjs';
import { ViewerProcess } from '../test/viewer-process.mjs';

const taps = Math.max(10, Number(process.argv[2]) || 100);
const opens = 5;
const settle = 300; // ms for the viewer to decode the neighbours between steps

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const fixed = (value) => value.toFixed(1);

const scratch = mkdtempSync(join(tmpdir(), 'tavlore-bench-web-'));
const viewer = await ViewerProcess.start(process.env.TAVLORE_VIEWER, {
  args: ['--name', 'Bench', process.env.TAVLORE_PICTURES],
});
const browser = await launchBrowser(join(scratch, 'profile'));
const keys = spawn('xdotool', ['-'], { stdio: ['pipe', 'ignore', 'inherit'] });
try {
  await viewer.waitFor(/^shown /);

  // ---- open to linked ----
  const linked = [];
  const loaded = [];
  const steps = []; // [script started, handshake, pairing to following] per open, page clock
  let page;
  for (let i = 0; i < opens; i++) {
    const link = await viewer.pairingLink();
    const context = await browser.createBrowserContext();
    page = await context.newPage();
    await page.emulate({ viewport: Phone, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Tavlore bench' });
    const start = performance.now();
    await page.goto(link, { waitUntil: 'domcontentloaded' });
    loaded.push(performance.now() - start);
    await waitForText(page, '#status', 'startsWith', 'Linked');
    linked.push(performance.now() - start);
    // Where the page's own time went: to its script's start, the handshake, the rest.
    const marks = await page.evaluate(() => ({
      ...Object.fromEntries(performance.getEntriesByType('mark').map((mark) => [mark.name, mark.startTime])),
      loaded: performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
    }));
    steps.push([
      marks['tavlore-link'],
      marks['tavlore-handshake-done'] - marks['tavlore-link'],
      marks['tavlore-linked'] - marks['tavlore-handshake-done'],
      marks['tavlore-linked'] - marks.loaded,
    ]);
    if (i + 1 < opens) await context.close();
  }

  // ---- tap to paint, and the viewer's own key ----
  const window = execFileSync('xdotool', ['search', '--name', '^Tavlore Viewer: '], { encoding: 'utf8' }).split('\n')[0];
  keys.stdin.write(`windowfocus --sync ${window}\n`);
  await sleep(settle);
  const tapped = [];
  const keyed = [];
  const now = () => performance.timeOrigin + performance.now();
  // The time each click on Next reached the page, on the same clock, and
  // how long the browser took from that event to the page's first handler.
  await page.evaluate(() => {
    window.benchClicks = [];
    window.benchHandlerLags = [];
    document.getElementById('next').addEventListener(
      'click',
      (event) => {
        window.benchClicks.push(performance.timeOrigin + event.timeStamp);
        window.benchHandlerLags.push(performance.now() - event.timeStamp);
      },
      { capture: true },
    );
  });
  const timeToShown = async (act, startOf = (start) => start) => {
    const from = viewer.lines.length;
    const start = now();
    await act();
    await viewer.waitFor(/^shown /, 5000, from);
    return now() - (await startOf(start));
  };
  const clicked = async () => page.evaluate(() => window.benchClicks.at(-1));
  for (let i = 0; i < taps; i++) {
    tapped.push(await timeToShown(() => page.tap('#next'), clicked));
    await sleep(settle);
    keyed.push(await timeToShown(async () => keys.stdin.write('key Right\n')));
    await sleep(settle);
  }

  const lags = await page.evaluate(() => window.benchHandlerLags);
  const tap50 = quantile(tapped, 0.5);
  const tap99 = quantile(tapped, 0.99);
  const key50 = quantile(keyed, 0.5);
  const key99 = quantile(keyed, 0.99);
  const open = quantile(linked, 0.5);
  const step = (i) => fixed(quantile(steps.map((s) => s[i]), 0.5));
  console.log(
    `open to linked, median of ${opens}: ${fixed(open)} ms (the page loaded, as the browser tells it, after ` +
      `${fixed(quantile(loaded, 0.5))} ms); linked ${step(3)} ms after the page's load (goal: at most 1000)`,
  );
  console.log(
    `  in the page: linking began ${step(0)} ms after the navigation; the handshake took ${step(1)} ms; ` +
      `pairing, key and subscriptions ${step(2)} ms`,
  );
  console.log(`tap to paint, ${taps} taps: p50 ${fixed(tap50)} ms, p99 ${fixed(tap99)} ms (goal: p50 at most 16.7, p99 at most 33)`);
  console.log(
    `  of which the browser's own, from the tap's click event to the page's first handler: ` +
      `p50 ${fixed(quantile(lags, 0.5))} ms, p99 ${fixed(quantile(lags, 0.99))} ms`,
  );
  console.log(`the viewer's own key to paint (the floor), ${taps} keys: p50 ${fixed(key50)} ms, p99 ${fixed(key99)} ms`);
  console.log(`tap_to_paint_ratio_p50=${(tap50 / key50).toFixed(2)} tap_to_paint_ratio_p99=${(tap99 / key99).toFixed(2)}`);
  console.log(`tap_to_paint_ms_p50=${fixed(tap50)} tap_to_paint_ms_p99=${fixed(tap99)} open_to_linked_ms=${fixed(open)}`);
} finally {
  keys.stdin.end();
  await browser.close();
  await viewer.stop();
  rmSync(scratch, { recursive: true, force: true });
}

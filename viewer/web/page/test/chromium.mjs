// Headless Chromium for the page's tests and benchmark, by the hard rules
// for a browser under test: no network but loopback, no services of its own,
// a fresh profile.

import puppeteer from 'puppeteer-core';

export const BrowserArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
];

export function launchBrowser(profile) {
  return puppeteer.launch({
    executablePath: process.env.TAVLORE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: BrowserArgs,
  });
}

export const Phone = { width: 360, height: 640, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// The text of an element once it `is` ('equal', 'startsWith' or 'includes') `wanted`.
export async function waitForText(page, selector, is, wanted, limit = 10000) {
  try {
    await page.waitForFunction(
      (selector, is, wanted) => {
        const text = document.querySelector(selector)?.textContent ?? '';
        return is === 'equal' ? text === wanted : is === 'startsWith' ? text.startsWith(wanted) : text.includes(wanted);
      },
      { timeout: limit },
      selector,
      is,
      wanted,
    );
  } catch (error) {
    const text = await page.$eval(selector, (element) => element.textContent).catch(() => '(none)');
    throw new Error(`${selector} never came to ${is} "${wanted}" within ${limit} ms; it holds "${text}" (${error.message})`);
  }
  return page.$eval(selector, (element) => element.textContent);
}


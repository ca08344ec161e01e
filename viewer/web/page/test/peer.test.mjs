// The page's protocol and remote logic against our C++ peer: the sample
// viewer program with its web gateway (TAVLORE_SAMPLE_VIEWER), on loopback.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { LinkError } from '../src/link.js';
import { Remote, ticketOf } from '../src/remote.js';
import { Code, ViewerProcess, memoryStore } from './viewer-process.mjs';

const program = process.env.TAVLORE_SAMPLE_VIEWER;
let viewer;

before(async () => {
  assert.ok(program, 'TAVLORE_SAMPLE_VIEWER names the sample viewer program');
  viewer = await ViewerProcess.start(program, { args: ['--name', 'Peer test'] });
});
after(async () => viewer?.stop());

const url = () => `ws://${new URL(viewer.address).host}/tether`;

function remoteWith(store) {
  const views = [];
  const remote = new Remote({ url: url(), store, onView: (view) => views.push(structuredClone(view)) });
  return { remote, views };
}

async function until(condition, limit = 5000) {
  const deadline = Date.now() + limit;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function refusal(promise) {
  try {
    await promise;
  } catch (error) {
    assert.ok(error instanceof LinkError, String(error));
    return error;
  }
  assert.fail('linked, but should have been refused');
}

test('a typed code links, the viewer follows the taps and the page follows the viewer, and a key is kept', async () => {
  const store = memoryStore();
  const { remote, views } = remoteWith(store);
  await remote.connect({ code: Code.toLowerCase() });
  assert.equal(remote.viewerName, 'Peer test');
  await until(() => views.length > 0 && views.at(-1).images.current !== '');
  const first = views.at(-1).images;
  assert.ok(first.next && first.previous);

  assert.equal(await remote.run('NextImage'), true);
  await viewer.waitFor(/^action NextImage$/);
  await until(() => views.at(-1).images.current === first.next);

  // A change made on the viewer (its own timer, keys or another remote) shows at once.
  const from = views.length;
  assert.equal(await remote.run('FullScreenView'), true);
  await until(() => views.slice(from).some((view) => view.settings.fullScreen));

  assert.ok(store.load().keyName, 'the viewer gave this phone a key');
  remote.disconnect();

  // Linked again by the key alone.
  const again = remoteWith(store);
  await again.remote.connect();
  await until(() => again.views.length > 0);
  again.remote.disconnect();
});

test('a wrong code is refused as such', async () => {
  const { remote } = remoteWith(memoryStore());
  const error = await refusal(remote.connect({ code: 'ABCDE-FGHJK' }));
  assert.equal(error.reason, 'auth-failed');
  assert.equal(error.credential, 'code');
});

test('a pairing link links once; its second use is refused', async () => {
  const ticket = ticketOf(new URL(await viewer.pairingLink()).hash);
  assert.ok(ticket);
  const store = memoryStore();
  const { remote } = remoteWith(store);
  await remote.connect({ ticket });
  assert.ok(store.load().keyName);
  remote.disconnect();
  const error = await refusal(remoteWith(memoryStore()).remote.connect({ ticket }));
  assert.equal(error.reason, 'unknown-credential');
  assert.equal(error.credential, 'ticket');
});

test('forgotten phones are refused and their links end', async () => {
  const store = memoryStore();
  const lost = [];
  const remote = new Remote({ url: url(), store, onLost: (error) => lost.push(error) });
  await remote.connect({ ticket: ticketOf(new URL(await viewer.pairingLink()).hash) });
  await viewer.command('forget-phones');
  await until(() => lost.length === 1);
  const error = await refusal(remoteWith(store).remote.connect());
  assert.equal(error.reason, 'unknown-credential');
  assert.equal(error.credential, 'key');
});

// Last: it locks this address out of the viewer for the rest of the minute.
test('after five wrong codes the viewer takes none from this address and says for how long', async () => {
  let error;
  for (let attempt = 0; attempt < 6; attempt++) {
    error = await refusal(remoteWith(memoryStore()).remote.connect({ code: 'ABCDE-FGHJK' }));
    if (error.reason !== 'auth-failed') break;
  }
  assert.equal(error.reason, 'locked-out');
  assert.ok(error.retryAfter >= 1 && error.retryAfter <= 60, `retry after ${error.retryAfter} s`);
});

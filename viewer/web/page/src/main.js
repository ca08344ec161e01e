// The page: links by the pairing ticket in its address, by this phone's key
// or by the code a person types; shows what the viewer shows and sends the
// taps; links again by itself after the viewer restarts or the phone wakes.

import { Remote, ticketOf } from './remote.js';

const StoreKey = 'tavlore-web-remote';
const store = {
  load() {
    try {
      return JSON.parse(localStorage.getItem(StoreKey));
    } catch {
      return null;
    }
  },
  save(identity) {
    localStorage.setItem(StoreKey, JSON.stringify(identity));
  },
};

const $ = (id) => document.getElementById(id);
const status = $('status');
const message = $('message');
const pairing = $('pairing');
const remoteSection = $('remote');

let linked = false;
let everLinked = false; // until then the remote's part has nothing to show
let pending = {}; // the ticket or code not yet proved, kept for a retry
let retryTimer = 0;
let retryDelay = 1000;
const pictureUrls = new Map();

const remote = new Remote({
  url: `ws://${location.host}/tether`,
  store,
  onView: show,
  onLost: (error) => {
    setLinked(false);
    retry(`${error.message}. Linking again…`);
  },
});

function say(text, kind = 'alert') {
  message.textContent = text;
  message.className = kind === 'notice' ? 'notice' : '';
  message.hidden = !text;
}

function setLinked(on, viewerName = '') {
  linked = on;
  status.className = on ? 'linked' : '';
  status.textContent = on ? `Linked to ${viewerName || 'the viewer'}` : 'Not linked';
  remoteSection.classList.toggle('unlinked', !on);
  for (const button of remoteSection.querySelectorAll('button')) button.disabled = !on;
  everLinked ||= on;
  if (on) pairing.hidden = true;
  remoteSection.hidden = !everLinked && !pairing.hidden;
}

function offerPairing() {
  pairing.hidden = false;
  remoteSection.hidden = !everLinked;
}

// What went wrong, for a person.
function explain(error) {
  switch (error.reason) {
    case 'unknown-credential':
      return error.credential === 'ticket'
        ? 'This pairing code was used already or has expired. Scan the QR code on the viewer again.'
        : 'The viewer has forgotten this phone. Scan the QR code on the viewer again, or type its code.';
    case 'auth-failed':
      return error.credential === 'code'
        ? "That is not the viewer's code. Check it and try again."
        : 'The viewer did not accept this phone. Scan the QR code on the viewer again.';
    case 'no-credential':
      return '';
    case 'locked-out':
      return `The viewer takes no code from this address for ${error.retryAfter} s (too many wrong codes)`;
    case 'refused':
      return 'The viewer turned this phone away (busy)';
    default:
      return error.message;
  }
}

async function link(how = pending) {
  clearTimeout(retryTimer);
  pending = how;
  status.textContent = 'Linking…';
  try {
    await remote.connect(how);
  } catch (error) {
    failed(error);
    return;
  }
  pending = {};
  retryDelay = 1000;
  say('');
  setLinked(true, remote.viewerName);
}

function failed(error) {
  setLinked(false);
  const final = ['unknown-credential', 'auth-failed', 'no-credential'].includes(error.reason);
  if (!final) {
    retry(`${explain(error)}. Linking again…`, error.reason === 'locked-out' ? error.retryAfter * 1000 : 0);
    return;
  }
  if (error.credential === 'key' && error.reason === 'unknown-credential') {
    const identity = store.load();
    if (identity) store.save({ managerId: identity.managerId, profileId: identity.profileId });
  }
  pending = {};
  say(explain(error));
  offerPairing();
}

function retry(why, atLeast = 0) {
  status.textContent = `Not linked: ${why}`;
  clearTimeout(retryTimer);
  retryTimer = setTimeout(() => link(), Math.max(retryDelay, atLeast));
  retryDelay = Math.min(retryDelay * 2, 8000);
}

function pictureUrl(role, preview) {
  const old = pictureUrls.get(role);
  if (old && old.preview === preview) return old.url;
  if (old) URL.revokeObjectURL(old.url);
  if (!preview) {
    pictureUrls.delete(role);
    return '';
  }
  const url = URL.createObjectURL(new Blob([preview.jpeg], { type: 'image/jpeg' }));
  pictureUrls.set(role, { preview, url });
  return url;
}

function showPicture(img, role, preview, name) {
  // A preview of another picture than the one named is not shown.
  const fits = preview && preview.name === name;
  const url = pictureUrl(role, fits ? preview : null);
  img.hidden = !url;
  if (url && img.src !== url) img.src = url;
  img.alt = url ? name : '';
}

function show(view) {
  const { images, settings, previews } = view;
  $('current-name').textContent = images.current || 'No picture';
  $('previous-name').textContent = images.previous;
  $('next-name').textContent = images.next;
  showPicture($('current-picture'), 'current', previews.current, images.current);
  showPicture($('previous-picture'), 'previous', previews.previous, images.previous);
  showPicture($('next-picture'), 'next', previews.next, images.next);
  $('full-screen').setAttribute('aria-pressed', String(settings.fullScreen));
  $('auto-change').setAttribute('aria-checked', String(settings.autoChange));
  for (const radio of document.querySelectorAll('#order [role=radio]'))
    radio.setAttribute('aria-checked', String(settings[radio.dataset.order]));
}

async function run(action, done) {
  if (!linked) return;
  try {
    const ran = await remote.run(action);
    if (!ran) say('The viewer did not do that.');
    else if (done) say(done, 'notice');
  } catch (error) {
    say(error.message);
  }
}

const actions = {
  previous: 'PreviousImage',
  next: 'NextImage',
  start: 'StartShow',
  stop: 'StopShow',
  'rotate-cw': 'RotateCW',
  'rotate-ccw': 'RotateCCW',
  'rotate-zero': 'RotateZero',
  'auto-change': 'Auto2',
};
for (const [id, action] of Object.entries(actions)) $(id).addEventListener('click', () => run(action));
$('mark').addEventListener('click', () => run('MarkImage', 'Image added to Custom Show List'));
$('full-screen').addEventListener('click', (event) =>
  run(event.currentTarget.getAttribute('aria-pressed') === 'true' ? 'NormalView' : 'FullScreenView'),
);
const orderActions = { turn: 'TurnChangeSet2', random: 'RandomChangeSet2', shuffle: 'ShuffleChangeSet2', reverse: 'ReverseChangeSet2' };
for (const radio of document.querySelectorAll('#order [role=radio]'))
  radio.addEventListener('click', () => run(orderActions[radio.dataset.order]));

// A swipe on the picture steps the show.
let swipeStart = null;
const stage = $('stage');
stage.addEventListener('pointerdown', (event) => (swipeStart = { x: event.clientX, y: event.clientY }));
stage.addEventListener('pointerup', (event) => {
  if (!swipeStart) return;
  const dx = event.clientX - swipeStart.x;
  const dy = event.clientY - swipeStart.y;
  swipeStart = null;
  if (Math.abs(dx) > 50 && Math.abs(dx) > 2 * Math.abs(dy)) run(dx < 0 ? 'NextImage' : 'PreviousImage');
});

$('code-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const code = $('code').value;
  $('code').value = '';
  say('');
  link({ code });
});

// Back from sleep or offline: link again at once.
const wake = () => {
  if (!linked && (pending.ticket || pending.code || remote.hasKey())) link();
};
document.addEventListener('visibilitychange', () => document.visibilityState === 'visible' && wake());
window.addEventListener('online', wake);
window.addEventListener('pageshow', wake);

// The pairing ticket leaves the address at once: a reload must not spend it again.
const ticket = ticketOf(location.hash);
if (location.hash) history.replaceState(null, '', location.pathname);
setLinked(false);
if (ticket) link({ ticket });
else if (remote.hasKey()) link({});
else {
  status.textContent = 'Not linked';
  offerPairing();
}

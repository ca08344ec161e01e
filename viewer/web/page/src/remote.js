// The web remote's logic, without the page: link to the viewer with a
// pairing ticket, a key of this phone's own or the viewer's code; pair,
// connect to the viewer's profile, follow its image list, settings and
// previews, and run its actions.

import { decode } from '@msgpack/msgpack';
import { randomBytes } from '@noble/hashes/utils.js';

import { readBoolean, readColonList } from './colonlist.js';
import { Link, LinkError } from './link.js';
import { MsgType, Status, VERSION, isIdentifier, readResource } from './wire.js';

export const ViewerProfileText = '9ba378c1-fcff-7559-3edc-6122eaa29f27';
export const Resources = {
  imageList: 'CurrentPrevNextImageListOkToSent',
  settings: 'SendMySettings',
  previews: 'PreviewImages',
};
const ProfileText = 'tavlore-web-remote';
const ProfileGroup = 'BasicActions';
const ManagerName = 'Web remote';

// A fresh "{8-4-4-4-12}" identifier.
export function randomIdentifier() {
  const hex = Array.from(randomBytes(16), (b) => b.toString(16).padStart(2, '0').toUpperCase()).join('');
  return `{${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}}`;
}

// The code as a person types it: blanks and dashes dropped, letters in upper case.
export const normalizeCode = (typed) => typed.replace(/[\s-]/g, '').toUpperCase();

// The pairing ticket in a page address's fragment ("#pair=<name>.<secret>"); null when none.
export function ticketOf(fragment) {
  const match = /^#?pair=(t[A-Za-z0-9_-]{16})\.([A-Za-z0-9_-]{22})$/.exec(fragment ?? '');
  return match ? { name: match[1], secret: match[2] } : null;
}

// What the page shows of the viewer.
export function emptyView() {
  return {
    images: { current: '', previous: '', next: '' },
    settings: { autoChange: false, turn: false, random: false, shuffle: false, reverse: false, fullScreen: false },
    previews: { current: null, previous: null, next: null },
  };
}

const SettingsFields = ['autoChange', 'turn', 'random', 'shuffle', 'reverse', 'fullScreen'];

export class Remote {
  // store: {load() -> identity or null, save(identity)}; identity:
  // {managerId, profileId, keyName?, keySecret?}. onView(view) runs on
  // every change of what the viewer shows; onLost(error) when an open link ends.
  constructor({ url, store, WebSocketClass, onView, onLost }) {
    this.url = url;
    this.store = store;
    this.WebSocketClass = WebSocketClass;
    this.onView = onView ?? (() => {});
    this.onLost = onLost ?? (() => {});
    this.view = emptyView();
    this.link = null;
  }

  identity() {
    let identity = this.store.load();
    if (!identity || !isIdentifier(identity.managerId) || !isIdentifier(identity.profileId)) {
      identity = { managerId: randomIdentifier(), profileId: randomIdentifier() };
      this.store.save(identity);
    }
    return identity;
  }

  hasKey() {
    const identity = this.store.load();
    return Boolean(identity?.keyName && identity?.keySecret);
  }

  // Links with {ticket}, {code} or, with neither, this phone's key. Resolves
  // once linked and following the viewer; rejects with a LinkError (whose
  // `credential` tells what was proved).
  async connect({ ticket, code } = {}) {
    this.disconnect();
    const identity = this.identity();
    let credential;
    if (ticket) credential = { kind: 'ticket', name: ticket.name, prs: ticket.secret };
    else if (code) credential = { kind: 'code', name: '', prs: normalizeCode(code) };
    else if (identity.keyName) credential = { kind: 'key', name: identity.keyName, prs: identity.keySecret };
    else throw Object.assign(new LinkError('no-credential', 'this phone has no key yet'), { credential: 'none' });
    performance.mark('tavlore-link');
    let link;
    try {
      link = await Link.open({
        url: this.url,
        prs: credential.prs,
        credential: credential.name,
        clientId: identity.managerId,
        WebSocketClass: this.WebSocketClass,
        onMessage: (message) => this.onMessage(message),
        onClose: (error) => this.lost(link, error),
      });
    } catch (error) {
      error.credential = credential.kind;
      throw error;
    }
    performance.mark('tavlore-handshake-done');
    this.link = link;
    try {
      // Side by side: the viewer answers in order, and keeping a key waits for its file.
      await Promise.all([credential.kind !== 'key' ? this.takeKey(identity) : null, this.follow(identity)]);
    } catch (error) {
      link.close();
      if (this.link === link) this.link = null;
      throw error;
    }
    performance.mark('tavlore-linked');
    return this;
  }

  disconnect() {
    this.link?.close();
    this.link = null;
  }

  lost(link, error) {
    if (this.link !== link) return;
    this.link = null;
    this.onLost(error);
  }

  // A key of this phone's own, so that it links again without the ticket or code.
  async takeKey(identity) {
    const reply = await this.link.request(MsgType.Key);
    if (reply.status !== Status.Ok) return;
    const [keyName, keySecret] = reply.args;
    if (typeof keyName !== 'string' || typeof keySecret !== 'string') throw new LinkError('protocol', 'malformed key');
    this.store.save({ ...identity, keyName, keySecret });
  }

  describeManager(identity) {
    return [identity.managerId, ManagerName, ProfileText, VERSION, 0];
  }

  describeProfile(identity) {
    return [identity.profileId, ProfileText, ProfileGroup, 'Application', VERSION];
  }

  // Pairs, connects to the viewer's profile and subscribes to what it shows.
  async follow(identity) {
    const link = this.link;
    const paired = await link.request(MsgType.Pair, [this.describeManager(identity), [this.describeProfile(identity)]]);
    if (paired.status !== Status.Ok) throw new LinkError('protocol', 'the viewer refused to pair');
    const manager = paired.args[0];
    this.viewerName = Array.isArray(manager) && typeof manager[1] === 'string' ? manager[1] : '';
    const profiles = Array.isArray(paired.args[1]) ? paired.args[1] : [];
    const viewer = profiles.find((p) => Array.isArray(p) && p[1] === ViewerProfileText && isIdentifier(p[0]));
    if (!viewer) throw new LinkError('protocol', 'no viewer profile');
    this.viewerProfile = viewer[0];
    this.profileId = identity.profileId;
    const connected = await link.request(MsgType.Connect, [this.profileId, this.viewerProfile]);
    if (connected.status !== Status.Ok) throw new LinkError('protocol', 'the viewer refused the connection');
    const names = Object.values(Resources);
    const replies = await Promise.all(
      names.map((name) => link.request(MsgType.Subscribe, [this.profileId, this.viewerProfile, name])),
    );
    replies.forEach((subscribed, i) => {
      if (subscribed.status !== Status.Ok && names[i] !== Resources.previews)
        throw new LinkError('protocol', `the viewer refused the subscription to ${names[i]}`);
    });
  }

  // Runs one of the viewer's actions; resolves with whether it ran.
  async run(action) {
    if (!this.link) throw new LinkError('closed', 'not linked');
    const reply = await this.link.request(MsgType.Action, [this.profileId, this.viewerProfile, action]);
    return reply.status === Status.Ok;
  }

  onMessage(message) {
    const { type, id, args } = message;
    if (type === MsgType.Notice) {
      const resource = readResource(args[2]);
      if (resource && args[0] === this.viewerProfile) this.take(resource);
      return;
    }
    if (type === MsgType.Profiles && id !== 0) {
      this.link.reply(id, Status.Ok, [0, [this.describeProfile(this.identity())]]);
      return;
    }
    if (type === MsgType.Shutdown || type === MsgType.UnPair) {
      const link = this.link;
      link?.close();
      this.lost(link, new LinkError('closed', 'the viewer closed'));
      return;
    }
    if (id !== 0) this.link.reply(id, Status.Refused);
  }

  take({ name, value }) {
    const lower = name.toLowerCase();
    if (lower === Resources.imageList.toLowerCase() && typeof value === 'string') {
      const [current = '', previous = '', next = ''] = readColonList(value);
      this.view.images = { current, previous, next };
    } else if (lower === Resources.settings.toLowerCase() && typeof value === 'string') {
      readColonList(value)
        .slice(0, 6)
        .forEach((field, i) => {
          const on = readBoolean(field);
          if (on !== null) this.view.settings[SettingsFields[i]] = on;
        });
    } else if (lower === Resources.previews.toLowerCase() && value instanceof Uint8Array) {
      this.view.previews = readPreviews(value);
    } else {
      return;
    }
    this.onView(this.view);
  }
}

// The previews resource: MessagePack [[name, jpeg or nil] for current,
// previous, next].
export function readPreviews(bytes) {
  const previews = { current: null, previous: null, next: null };
  let value;
  try {
    value = decode(bytes, { maxArrayLength: 3, maxMapLength: 0, maxExtLength: 0 });
  } catch {
    return previews;
  }
  if (!Array.isArray(value)) return previews;
  ['current', 'previous', 'next'].forEach((role, i) => {
    const entry = value[i];
    if (Array.isArray(entry) && typeof entry[0] === 'string' && entry[1] instanceof Uint8Array)
      previews[role] = { name: entry[0], jpeg: entry[1] };
  });
  return previews;
}

// One link to the viewer over a WebSocket: the handshake (the client proves
// first), then sealed frames carrying messages, requests with their replies
// and time limits, and the keepalive. Each WebSocket message carries one
// length-prefixed frame, exactly as on a TCP connection.

import { ClientHandshake } from './cpace.js';
import {
  FrameReader,
  Kind,
  MAX_HANDSHAKE_FRAME,
  MAX_SESSION_FRAME,
  MsgType,
  SealingKey,
  decodeHandshake,
  decodeMessage,
  encodeHello,
  encodeMessage,
  encodeProof,
  frame,
} from './wire.js';

export const Limits = {
  handshake: 10000, // to authenticate, from opening the WebSocket
  request: 10000, // for a reply
  keepAlive: 2500, // a ping when this long passed
  deadAfter: 10000, // silence that ends the link
};

// Why a link could not be made or ended:
//   unknown-credential  the viewer knows no such ticket or key (spent, expired, forgotten)
//   auth-failed         the code or secret is wrong
//   locked-out          the viewer takes no proof from this address for now
//                       (too many wrong codes; `retryAfter` seconds)
//   refused             the viewer closed before answering (busy)
//   unreachable         no WebSocket to the viewer
//   closed, silent, protocol, timeout
export class LinkError extends Error {
  constructor(reason, message = reason) {
    super(message);
    this.reason = reason;
  }
}

export class Link {
  // Resolves with the open link, or rejects with a LinkError.
  static open(options) {
    return new Link(options).opened;
  }

  constructor({ url, prs, credential = '', clientId, WebSocketClass = globalThis.WebSocket, onMessage, onClose }) {
    this.onMessage = onMessage ?? (() => {});
    this.onClose = onClose ?? (() => {});
    this.reader = new FrameReader();
    this.pending = new Map();
    this.nextId = 1;
    this.state = 'connecting';
    this.heardFrom = false;
    this.opened = new Promise((resolve, reject) => {
      this.resolveOpen = resolve;
      this.rejectOpen = reject;
    });
    this.handshake = new ClientHandshake(prs, clientId);
    this.clientId = clientId;
    this.credential = credential;
    this.timer = setTimeout(() => this.fail(new LinkError('timeout', 'the viewer did not answer in time')), Limits.handshake);
    try {
      this.ws = new WebSocketClass(url);
    } catch (error) {
      this.fail(new LinkError('unreachable', String(error)));
      return;
    }
    this.ws.binaryType = 'arraybuffer';
    this.ws.onopen = () => this.sendHello();
    this.ws.onmessage = (event) => this.receive(event.data);
    this.ws.onclose = () => this.fail(this.closedError());
    this.ws.onerror = () => {};
  }

  closedError() {
    if (this.state === 'connecting') return new LinkError('unreachable', 'the viewer cannot be reached');
    if (this.state === 'share' || this.state === 'server-proof') return new LinkError('refused', 'the viewer closed the link');
    return new LinkError('closed', 'the link closed');
  }

  sendHello() {
    const share = this.handshake.start();
    this.state = 'share';
    this.ws.send(frame(encodeHello(this.handshake.sid, share, this.clientId, this.credential)));
  }

  receive(data) {
    if (this.state === 'closed') return;
    if (!(data instanceof ArrayBuffer)) return this.fail(new LinkError('protocol', 'a text message'));
    this.reader.push(new Uint8Array(data));
    try {
      for (;;) {
        const payload = this.reader.next(this.state === 'open' ? MAX_SESSION_FRAME : MAX_HANDSHAKE_FRAME);
        if (!payload) return;
        this.lastReceive = Date.now();
        if (this.state === 'open') this.onSessionFrame(payload);
        else this.onHandshakeFrame(payload);
        if (this.state === 'closed') return;
      }
    } catch (error) {
      this.fail(error instanceof LinkError ? error : new LinkError('protocol', String(error.message ?? error)));
    }
  }

  onHandshakeFrame(payload) {
    const message = decodeHandshake(payload);
    if (!message) throw new LinkError('protocol', 'malformed handshake frame');
    if (this.state === 'share' && message.kind === Kind.UnknownCredential)
      throw new LinkError('unknown-credential', 'the viewer does not know this phone or pairing code');
    if ((this.state === 'share' || this.state === 'server-proof') && message.kind === Kind.Refused)
      throw Object.assign(new LinkError('locked-out', 'the viewer takes no code from here for now'), {
        retryAfter: message.retryAfter,
      });
    if (this.state === 'server-proof' && message.kind === Kind.AuthFailed)
      throw new LinkError('auth-failed', 'the code is wrong');
    if (this.state === 'share' && message.kind === Kind.Share) {
      if (message.serverId === this.clientId) throw new LinkError('protocol', 'a reflected handshake');
      if (!this.handshake.finish(message.share, message.serverId))
        throw new LinkError('protocol', 'the viewer sent an unusable share');
      this.serverId = message.serverId;
      this.state = 'server-proof';
      this.ws.send(frame(encodeProof(this.handshake.ownProof())));
      return;
    }
    if (this.state === 'server-proof' && message.kind === Kind.Proof) {
      if (!this.handshake.checkServerProof(message.proof)) throw new LinkError('auth-failed', 'the viewer did not prove the code');
      const keys = this.handshake.sessionKeys();
      this.handshake.forget();
      this.sendKey = new SealingKey(keys.send);
      this.receiveKey = new SealingKey(keys.receive);
      this.state = 'open';
      clearTimeout(this.timer);
      this.keepAlive = setInterval(() => this.tick(), Limits.keepAlive);
      this.resolveOpen(this);
      return;
    }
    throw new LinkError('protocol', 'handshake frame out of order');
  }

  onSessionFrame(payload) {
    const plain = this.receiveKey.open(payload);
    if (!plain) throw new LinkError('protocol', 'a sealed frame does not open');
    const message = decodeMessage(plain);
    if (!message) throw new LinkError('protocol', 'malformed message');
    if (message.type === MsgType.Ping) return;
    if (message.type === MsgType.Reply) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return; // timed out
      this.pending.delete(message.id);
      clearTimeout(waiting.timer);
      const [status, ...rest] = message.args;
      waiting.resolve({ status, args: rest });
      return;
    }
    this.onMessage(message);
  }

  tick() {
    if (Date.now() - this.lastReceive > Limits.deadAfter) {
      this.fail(new LinkError('silent', 'the viewer fell silent'));
      return;
    }
    this.send(MsgType.Ping, 0, []);
  }

  send(type, id, args) {
    if (this.state !== 'open') return false;
    this.ws.send(frame(this.sendKey.seal(encodeMessage(type, id, args))));
    return true;
  }

  notify(type, args = []) {
    this.send(type, 0, args);
  }

  reply(id, status, args = []) {
    this.send(MsgType.Reply, id, [status, ...args]);
  }

  // Resolves with {status, args} of the reply; rejects with a LinkError when
  // the link ends or no reply comes in time.
  request(type, args = []) {
    if (this.state !== 'open') return Promise.reject(new LinkError('closed', 'the link is closed'));
    const id = this.nextId;
    this.nextId = this.nextId >= 0xffffffff ? 1 : this.nextId + 1;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new LinkError('timeout', 'the viewer did not answer within 10 seconds'));
      }, Limits.request);
      this.pending.set(id, { resolve, reject, timer });
      this.send(type, id, args);
    });
  }

  close() {
    this.fail(new LinkError('closed', 'closed by this side'), true);
  }

  fail(error, quiet = false) {
    if (this.state === 'closed') return;
    const wasOpen = this.state === 'open';
    this.state = 'closed';
    clearTimeout(this.timer);
    clearInterval(this.keepAlive);
    this.handshake.forget();
    try {
      this.ws?.close();
    } catch {}
    for (const waiting of this.pending.values()) {
      clearTimeout(waiting.timer);
      waiting.reject(new LinkError('closed', 'the link closed'));
    }
    this.pending.clear();
    if (!wasOpen) this.rejectOpen(error);
    else if (!quiet) this.onClose(error);
  }
}

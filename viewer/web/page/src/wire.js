// The framework's wire format as docs/protocol.md gives it: length-prefixed
// frames, the handshake frames, sealed frames and the messages inside them,
// all MessagePack.

import { decode, encode } from '@msgpack/msgpack';
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';

export const MAGIC = 'TVTH';
export const VERSION = 3;
export const MAX_HANDSHAKE_FRAME = 512;
export const MAX_SESSION_FRAME = 4 << 20;

export const Kind = { Hello: 1, Share: 2, Proof: 3, AuthFailed: 4, Refused: 5, UnknownCredential: 6 };
export const MAX_RETRY_AFTER_SECONDS = 3600;
export const MsgType = {
  Pair: 1,
  UnPair: 2,
  Shutdown: 3,
  Profiles: 4,
  Connect: 5,
  Disconnect: 6,
  Action: 7,
  GetResource: 8,
  Subscribe: 9,
  Notice: 10,
  SendResource: 11,
  Ping: 12,
  Key: 13,
  Reply: 20,
};
export const Status = { Ok: 0, NotConnected: 1, NotFound: 2, Refused: 3, Failed: 4, NoProfile: 5 };

const IDENTIFIER = /^\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}$/;
export const isIdentifier = (text) => typeof text === 'string' && IDENTIFIER.test(text);

const LIMITS = {
  maxStrLength: MAX_SESSION_FRAME,
  maxBinLength: MAX_SESSION_FRAME,
  maxArrayLength: 4096,
  maxMapLength: 0,
  maxExtLength: 0,
};

// ---- frames --------------------------------------------------------------------

export function frame(payload) {
  const out = new Uint8Array(4 + payload.length);
  new DataView(out.buffer).setUint32(0, payload.length);
  out.set(payload, 4);
  return out;
}

// Gathers the bytes of a stream and takes whole frames out of them.
export class FrameReader {
  constructor() {
    this.chunks = [];
    this.size = 0;
  }

  push(bytes) {
    this.chunks.push(bytes);
    this.size += bytes.length;
  }

  // The next frame's payload; null while it is incomplete. Throws on a
  // length out of bounds (`limit`: the current state's).
  next(limit) {
    if (this.size < 4) return null;
    const head = this.peek(4);
    const length = new DataView(head.buffer, head.byteOffset).getUint32(0);
    if (length === 0 || length > limit) throw new Error(`frame length ${length} out of bounds`);
    if (this.size < 4 + length) return null;
    return this.take(4 + length).subarray(4);
  }

  peek(n) {
    const whole = this.chunks.length === 1 ? this.chunks[0] : this.join();
    return whole.subarray(0, n);
  }

  take(n) {
    const whole = this.join();
    this.chunks = whole.length > n ? [whole.subarray(n)] : [];
    this.size -= n;
    return whole.subarray(0, n);
  }

  join() {
    if (this.chunks.length > 1) {
      const whole = new Uint8Array(this.size);
      let at = 0;
      for (const chunk of this.chunks) {
        whole.set(chunk, at);
        at += chunk.length;
      }
      this.chunks = [whole];
    }
    return this.chunks[0];
  }
}

// ---- the handshake ---------------------------------------------------------------

export const encodeHello = (sid, share, clientId, credential = '') =>
  encode([MAGIC, VERSION, Kind.Hello, sid, share, clientId, credential]);
export const encodeProof = (proof) => encode([MAGIC, VERSION, Kind.Proof, proof]);

const isBin = (value, length) => value instanceof Uint8Array && value.length === length;

// A frame the server sends during the handshake: {kind, share, serverId} or
// {kind, proof} or {kind, reason, retryAfter} (Refused) or {kind}; null when
// malformed.
export function decodeHandshake(bytes) {
  let value;
  try {
    value = decode(bytes, LIMITS);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length < 3 || value[0] !== MAGIC || value[1] !== VERSION) return null;
  const kind = value[2];
  if (kind === Kind.Share && value.length === 5 && isBin(value[3], 32) && isIdentifier(value[4]))
    return { kind, share: value[3], serverId: value[4] };
  if (kind === Kind.Proof && value.length === 4 && isBin(value[3], 32)) return { kind, proof: value[3] };
  if ((kind === Kind.AuthFailed || kind === Kind.UnknownCredential) && value.length === 3) return { kind };
  const isCount = (n, max) => Number.isInteger(n) && n >= 0 && n <= max;
  if (kind === Kind.Refused && value.length === 5 && (value[3] === 1 || value[3] === 2) && isCount(value[4], 2 ** 32 - 1))
    return { kind, reason: value[3], retryAfter: Math.min(value[4], MAX_RETRY_AFTER_SECONDS) };
  return null;
}

// ---- sealed frames ---------------------------------------------------------------

// One direction: ChaCha20-Poly1305-IETF, the nonce 4 zero bytes and the
// frame's number (64-bit little endian) counted from 0.
export class SealingKey {
  constructor(key) {
    this.key = key;
    this.counter = 0;
  }

  nonce() {
    const nonce = new Uint8Array(12);
    const view = new DataView(nonce.buffer);
    view.setUint32(4, this.counter % 2 ** 32, true);
    view.setUint32(8, Math.floor(this.counter / 2 ** 32), true);
    this.counter += 1;
    return nonce;
  }

  seal(plain) {
    return chacha20poly1305(this.key, this.nonce()).encrypt(plain);
  }

  // The plaintext, or null when the frame is not the next one sealed with this key.
  open(sealed) {
    try {
      return chacha20poly1305(this.key, this.nonce()).decrypt(sealed);
    } catch {
      return null;
    }
  }
}

// ---- messages --------------------------------------------------------------------

export const encodeMessage = (type, id, args = []) => encode([type, id, ...args]);

// {type, id, args}, or null when malformed.
export function decodeMessage(bytes) {
  let value;
  try {
    value = decode(bytes, LIMITS);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length < 2) return null;
  const [type, id] = value;
  if (!Number.isInteger(type) || type < 0 || !Number.isInteger(id) || id < 0 || id > 0xffffffff) return null;
  return { type, id, args: value.slice(2) };
}

// A resource ([name, kind, dataType, value]) read from a message: {name, value}
// or null.
export function readResource(resource) {
  if (!Array.isArray(resource) || resource.length !== 4 || typeof resource[0] !== 'string') return null;
  return { name: resource[0], value: resource[3] };
}

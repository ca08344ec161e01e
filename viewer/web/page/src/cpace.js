// CPace (the CFRG draft) on ristretto255 with SHA-512, and the client's side
// of the handshake built from it, as docs/protocol.md describes:
//
//   g   = element_derivation(SHA-512(lv_cat(DSI, PRS, zpad, CI, sid)))
//   Ya  = g^ya                 K = Yb^ya
//   ISK = SHA-512(lv_cat(DSI "_ISK", sid, K) | lv_cat(Ya, clientId) | lv_cat(Yb, serverId))
//   confirm key = SHA-512("tvth3 confirm" | ISK)[0..32]
//   proofs      = HMAC-SHA-512-256(confirm key, "client-proof" / "server-proof")
//   keys        = SHA-512("tvth3 client-to-server" / "tvth3 server-to-client" | ISK)[0..32]

import { ristretto255, ristretto255_hasher } from '@noble/curves/ed25519.js';
import { bytesToNumberLE, equalBytes } from '@noble/curves/utils.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { concatBytes, randomBytes, utf8ToBytes } from '@noble/hashes/utils.js';

export const DSI = 'CPaceRistretto255';
export const CHANNEL = 'tavlore.tether.3';
export const SID_BYTES = 16;

const Point = ristretto255.Point;
const ORDER = Point.Fn.ORDER;

const bytesOf = (x) => (typeof x === 'string' ? utf8ToBytes(x) : x);

// The length of `bytes` in LEB128, then `bytes`.
export function prependLen(data) {
  const bytes = bytesOf(data);
  const prefix = [];
  let length = bytes.length;
  do {
    const low = length & 0x7f;
    length = Math.floor(length / 128);
    prefix.push(length ? low | 0x80 : low);
  } while (length);
  return concatBytes(Uint8Array.from(prefix), bytes);
}

export function lvCat(...parts) {
  return concatBytes(...parts.map(prependLen));
}

// The string hashed into the generator: zero bytes fill the first SHA-512 block.
export function generatorString(prs, ci, sid) {
  const used = prependLen(prs).length + prependLen(DSI).length + 1;
  const zeros = new Uint8Array(Math.max(0, 128 - used));
  return lvCat(DSI, prs, zeros, ci, sid);
}

export function calculateGenerator(prs, ci, sid) {
  return ristretto255_hasher.deriveToCurve(sha512(generatorString(prs, ci, sid)));
}

// point^scalar, or null when the point is no valid encoding or the result is
// the identity.
export function scalarMultVfy(scalar, pointBytes) {
  let point;
  try {
    point = Point.fromBytes(pointBytes);
  } catch {
    return null;
  }
  const result = point.multiply(scalar);
  return result.is0() ? null : result.toBytes();
}

export function intermediateSessionKey(sid, k, ya, ada, yb, adb) {
  return sha512(concatBytes(lvCat(DSI + '_ISK', sid, k), lvCat(ya, ada), lvCat(yb, adb)));
}

export function randomScalar() {
  for (;;) {
    const scalar = bytesToNumberLE(randomBytes(64)) % ORDER;
    if (scalar !== 0n) return scalar;
  }
}

const derive = (label, isk) => sha512(concatBytes(utf8ToBytes(label), isk)).slice(0, 32);

// The client's side: it proves first.
export class ClientHandshake {
  // `prs`: what both sides hold (the code normalized, or a credential's
  // secret), as text; `clientId`: this side's manager identifier.
  constructor(prs, clientId, scalar = randomScalar()) {
    this.prs = bytesOf(prs);
    this.clientId = clientId;
    this.scalar = scalar;
  }

  // The share for a fresh session id.
  start(sid = randomBytes(SID_BYTES)) {
    this.sid = sid;
    this.share = calculateGenerator(this.prs, CHANNEL, sid).multiply(this.scalar).toBytes();
    return this.share;
  }

  // Takes the server's share; false when it is unusable.
  finish(serverShare, serverId) {
    const k = scalarMultVfy(this.scalar, serverShare);
    if (!k) return false;
    this.isk = intermediateSessionKey(this.sid, k, this.share, this.clientId, serverShare, serverId);
    this.confirm = derive('tvth3 confirm', this.isk);
    return true;
  }

  ownProof() {
    return hmac(sha512, this.confirm, utf8ToBytes('client-proof')).slice(0, 32);
  }

  checkServerProof(proof) {
    return equalBytes(proof, hmac(sha512, this.confirm, utf8ToBytes('server-proof')).slice(0, 32));
  }

  // This side's sending and receiving keys.
  sessionKeys() {
    return { send: derive('tvth3 client-to-server', this.isk), receive: derive('tvth3 server-to-client', this.isk) };
  }

  // What only the handshake needed is dropped (JavaScript cannot wipe memory).
  forget() {
    this.scalar = 0n;
    this.prs = this.isk = this.confirm = undefined;
  }
}

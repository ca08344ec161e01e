// The page's CPace against the ristretto255 / SHA-512 test vectors of the
// CFRG draft (the same the C++ side is checked against), and the handshake's
// proofs and keys against a server side written here from docs/protocol.md.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ristretto255 } from '@noble/curves/ed25519.js';
import { bytesToNumberLE } from '@noble/curves/utils.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { bytesToHex, concatBytes, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';

import {
  CHANNEL,
  ClientHandshake,
  calculateGenerator,
  generatorString,
  intermediateSessionKey,
  lvCat,
  prependLen,
  scalarMultVfy,
} from '../src/cpace.js';

const hex = bytesToHex;

test('prepend_len and lv_cat match the draft', () => {
  assert.equal(hex(prependLen(new Uint8Array())), '00');
  assert.equal(hex(prependLen('1234')), '0431323334');
  assert.equal(hex(prependLen(Uint8Array.from({ length: 128 }, (_, i) => i))).slice(0, 8), '80010001');
  assert.equal(hex(lvCat('1234', '5', '', '6789')), '04313233340135000436373839');
});

test('the draft vectors for ristretto255 with SHA-512', () => {
  const prs = 'Password';
  const ci = concatBytes(utf8ToBytes('oc'), Uint8Array.of(0x0b), utf8ToBytes('B_responder'), Uint8Array.of(0x0b), utf8ToBytes('A_initiator'));
  const sid = hexToBytes('7e4b4791d6a8ef019b936c79fb7f2c57');
  const string = generatorString(prs, ci, sid);
  assert.equal(string.length, 172);
  assert.equal(hex(string).slice(0, 56), '11435061636552697374726574746f3235350850617373776f726464');
  const g = calculateGenerator(prs, ci, sid);
  assert.equal(hex(g.toBytes()), 'a6fc82c3b8968fbb2e06fee81ca858586dea50d248f0c7ca6a18b0902a30b36b');

  const ya = bytesToNumberLE(hexToBytes('da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08'));
  const yb = bytesToNumberLE(hexToBytes('d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d'));
  const shareA = scalarMultVfy(ya, g.toBytes());
  const shareB = scalarMultVfy(yb, g.toBytes());
  assert.equal(hex(shareA), 'd40fb265a7abeaee7939d91a585fe59f7053f982c296ec413c624c669308f87a');
  assert.equal(hex(shareB), '08bcf6e9777a9c313a3db6daa510f2d398403319c2341bd506a92e672eb7e307');
  const kA = scalarMultVfy(ya, shareB);
  assert.equal(hex(kA), 'e22b1ef7788f661478f3cddd4c600774fc0f41e6b711569190ff88fa0e607e09');
  assert.deepEqual(scalarMultVfy(yb, shareA), kA);
  const isk = intermediateSessionKey(sid, kA, shareA, 'ADa', shareB, 'ADb');
  assert.equal(
    hex(isk),
    '4c5469a16b2364c4b944ebc1a79e51d1674ad47db26e8718154f59faebfaa52d' +
      '8346f30aa58377117eb20d527f2cbc5c76381f7fd372e89df8239f87f2e02ed1',
  );
});

test('invalid encodings and the identity are refused as shares', () => {
  const s = bytesToNumberLE(hexToBytes('7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05'));
  for (const bad of ['2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c', '00'.repeat(32)])
    assert.equal(scalarMultVfy(s, hexToBytes(bad)), null, bad);
});

// The server's side, from docs/protocol.md, to check the client against.
function serverSide(prs, sid, clientShare, clientId, serverId) {
  const y = bytesToNumberLE(sha512(utf8ToBytes('server scalar'))) % ristretto255.Point.Fn.ORDER;
  const share = calculateGenerator(prs, CHANNEL, sid).multiply(y).toBytes();
  const k = scalarMultVfy(y, clientShare);
  const isk = intermediateSessionKey(sid, k, clientShare, clientId, share, serverId);
  const derive = (label) => sha512(concatBytes(utf8ToBytes(label), isk)).slice(0, 32);
  const confirm = derive('tvth3 confirm');
  const proof = (label) => hmac(sha512, confirm, utf8ToBytes(label)).slice(0, 32);
  return {
    share,
    clientProof: proof('client-proof'),
    serverProof: proof('server-proof'),
    c2s: derive('tvth3 client-to-server'),
    s2c: derive('tvth3 server-to-client'),
  };
}

test('the client proves the code and derives the keys the server does; another code fails', () => {
  const clientId = '{00000000-0000-0000-0000-00000000000A}';
  const serverId = '{00000000-0000-0000-0000-00000000000B}';
  for (const [serverCode, agree] of [['ABCDEFGHJK', true], ['ABCDEFGHJM', false]]) {
    const client = new ClientHandshake('ABCDEFGHJK', clientId);
    const share = client.start();
    const server = serverSide(serverCode, client.sid, share, clientId, serverId);
    assert.ok(client.finish(server.share, serverId));
    assert.equal(hex(client.ownProof()) === hex(server.clientProof), agree);
    assert.equal(client.checkServerProof(server.serverProof), agree);
    const keys = client.sessionKeys();
    assert.equal(hex(keys.send) === hex(server.c2s), agree);
    assert.equal(hex(keys.receive) === hex(server.s2c), agree);
    // A proof is never taken back by its own side.
    assert.equal(client.checkServerProof(client.ownProof()), false);
  }
});

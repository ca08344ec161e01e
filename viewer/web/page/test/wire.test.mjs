// The page's frames, sealing, handshake frames and readers of the viewer's texts.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { encode } from '@msgpack/msgpack';

import { readBoolean, readColonList } from '../src/colonlist.js';
import { readPreviews, ticketOf } from '../src/remote.js';
import { FrameReader, Kind, SealingKey, decodeHandshake, encodeHello, frame } from '../src/wire.js';

test('frames come out whole however the stream was cut, and a bad length is refused', () => {
  const payloads = [Uint8Array.of(1), new Uint8Array(300).fill(7), Uint8Array.of(9, 9)];
  const stream = Uint8Array.from(payloads.flatMap((p) => [...frame(p)]));
  for (const cut of [1, 3, 5, 64, stream.length]) {
    const reader = new FrameReader();
    const out = [];
    for (let i = 0; i < stream.length; i += cut) {
      reader.push(stream.subarray(i, i + cut));
      for (let payload; (payload = reader.next(512)); ) out.push([...payload]);
    }
    assert.deepEqual(out, payloads.map((p) => [...p]), `cut ${cut}`);
  }
  for (const header of [[0, 0, 0, 0], [0, 0, 2, 1]]) {
    const reader = new FrameReader();
    reader.push(Uint8Array.from(header));
    assert.throws(() => reader.next(512));
  }
});

test('sealed frames open once, in order, and not when tampered with', () => {
  const key = new Uint8Array(32).fill(3);
  const send = new SealingKey(key);
  const receive = new SealingKey(key);
  const first = send.seal(Uint8Array.of(1, 2, 3));
  const second = send.seal(Uint8Array.of(4));
  assert.deepEqual([...receive.open(first)], [1, 2, 3]);
  const tampered = second.slice();
  tampered[0] ^= 1;
  assert.equal(new SealingKey(key).open(second), null, 'out of order');
  assert.equal(receive.open(tampered), null);
});

test('handshake frames: the Hello names the credential; junk is refused', () => {
  const id = '{00000000-0000-0000-0000-00000000000B}';
  const share = new Uint8Array(32).fill(5);
  assert.deepEqual(decodeHandshake(encode(['TVTH', 3, Kind.Share, share, id])), { kind: Kind.Share, share, serverId: id });
  assert.deepEqual(decodeHandshake(encode(['TVTH', 3, Kind.UnknownCredential])), { kind: Kind.UnknownCredential });
  assert.deepEqual(decodeHandshake(encode(['TVTH', 3, Kind.Refused, 2, 42])), { kind: Kind.Refused, reason: 2, retryAfter: 42 });
  assert.equal(decodeHandshake(encode(['TVTH', 3, Kind.Refused, 1, 99999])).retryAfter, 3600, 'an hour at most');
  for (const junk of [
    encode(['TVTH', 2, Kind.Share, share, id]),
    encode(['TVTH', 3, Kind.Share, share.subarray(1), id]),
    encode(['TVTH', 3, Kind.Share, share, 'not an identifier']),
    encode(['TVTH', 3, Kind.Proof, 'text']),
    encode(['TVTH', 3, Kind.Refused, 3, 1]),
    encode(['TVTH', 3, Kind.Refused, 1, -1]),
    Uint8Array.of(0xc1),
  ])
    assert.equal(decodeHandshake(junk), null);
  const hello = encodeHello(new Uint8Array(16), share, id, 'tName');
  assert.equal(hello[0], 0x97, 'seven elements');
});

test('colon lists are read as the desktop remote reads them', () => {
  const cases = [
    ['a:b:c', ['a', 'b', 'c']],
    ['"my picture.jpg":"a:b.png":c', ['my picture.jpg', 'a:b.png', 'c']],
    ['a b', ['a', 'b']],
    ['a::b', ['a', '', 'b']],
    [':a', ['', 'a']],
    ['a:', ['a', '']],
    ['a:  ', ['a']],
    ['"say ""hi"""', ['say "hi"']],
    ['"open', ['open']],
    ['', []],
    ['a\0b', ['a']],
  ];
  for (const [text, items] of cases) assert.deepEqual(readColonList(text), items, JSON.stringify(text));
  assert.deepEqual(['True', 'false', '0', '2', 'x'].map(readBoolean), [true, false, false, true, null]);
});

test('pairing links and previews are read strictly', () => {
  const ticket = { name: 't' + 'A'.repeat(16), secret: 'b'.repeat(22) };
  assert.deepEqual(ticketOf(`#pair=${ticket.name}.${ticket.secret}`), ticket);
  for (const bad of ['', '#pair=', `#pair=${ticket.name}`, `#pair=k${'A'.repeat(16)}.${ticket.secret}`, `#pair=${ticket.name}.${ticket.secret}x`])
    assert.equal(ticketOf(bad), null, bad);
  const jpeg = Uint8Array.of(0xff, 0xd8);
  const previews = readPreviews(encode([['c.jpg', jpeg], ['p.jpg', null], 'junk']));
  assert.deepEqual(previews, { current: { name: 'c.jpg', jpeg }, previous: null, next: null });
  assert.deepEqual(readPreviews(Uint8Array.of(0xc1)), { current: null, previous: null, next: null });
});

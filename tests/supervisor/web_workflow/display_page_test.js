// The display page's RFB viewer against a scripted server: the handshake and
// the requests it sends, pictures and size changes it draws, keys it sends
// and servers it refuses.  Every script is fed whole and one byte at a time.
// Usage: node display_page_test.js PATH/TO/display.js
const assert = require("assert");
const { rfbViewer, keysym } = require(require("path").resolve(process.argv[2]));

const be16 = (v) => [(v >> 8) & 255, v & 255];
const be32 = (v) => [(v >>> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255];
const text = (s) => [...Buffer.from(s)];
const hex = (bytes) => Buffer.from(bytes).toString("hex");

function run(server, whole) {
    const sent = [], events = [];
    const viewer = rfbViewer((b) => sent.push(hex(b)), {
        resize: (w, h) => events.push(["resize", w, h]),
        draw: (x, y, w, h, rgba) => events.push(["draw", x, y, w, h, hex(rgba)]),
        fail: (t) => events.push(["fail", t]),
    });
    const bytes = Uint8Array.from(server);
    if (whole) {
        viewer.receive(bytes);
    } else {
        bytes.forEach((b) => viewer.receive(Uint8Array.of(b)));
    }
    return { sent, events, viewer };
}

const handshake = [...text("RFB 003.008\n"), 2, 2, 1, ...be32(0)];
const serverInit = (w, h) => [...be16(w), ...be16(h), 16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0,
    ...be32(4), ...text("name")];
const rect = (x, y, w, h, enc, pixels = []) => [...be16(x), ...be16(y), ...be16(w), ...be16(h), ...be32(enc), ...pixels];
const expectedStart = [
    hex(text("RFB 003.008\n")), "01", "01",
    "00000000" + "20180001" + "00ff00ff00ff" + "100800" + "000000",
    "0200000200000000ffffff21",
    "03000000000000030002",
];

for (const whole of [true, false]) {
    // A whole session: an update with a size change and a Raw rectangle,
    // a bell and cut text between updates, then an empty update.
    const session = [...handshake, ...serverInit(3, 2),
        0, 0, ...be16(2), ...rect(0, 0, 4, 3, -223), ...rect(1, 2, 2, 1, 0, [0x30, 0x20, 0x10, 0, 0xff, 0, 0x80, 0]),
        2, 3, 0, 0, 0, ...be32(2), ...text("hi"),
        0, 0, ...be16(0)];
    const { sent, events, viewer } = run(session, whole);
    assert.deepStrictEqual(sent, [...expectedStart, "03010000000000040003", "03010000000000040003"], "whole " + whole);
    assert.deepStrictEqual(events, [["resize", 3, 2], ["resize", 4, 3], ["draw", 1, 2, 2, 1, "102030ff8000ffff"]]);
    viewer.key(0xff0d, true);
    viewer.key(0x61, false);
    assert.deepStrictEqual(sent.slice(-2), ["040100000000ff0d", "0400000000000061"]);

    // Refusals: each stops the viewer with a reason and sends nothing more.
    const refusals = [
        [text("RFB 004.001\n"), 0, "not an RFB server"],
        [[...text("RFB 003.008\n"), 1, 2], 1, "no usable security type"],
        [[...text("RFB 003.008\n"), 1, 1, ...be32(1), ...be32(3), ...text("bad")], 2, "security refused"],
        [[...handshake, ...serverInit(1, 1), 9], 6, "unknown message 9"],
        [[...handshake, ...serverInit(1, 1), 0, 0, ...be16(1), ...rect(0, 0, 1, 1, 5), 0, 0, 0, 0], 6, "unknown encoding 5"],
    ];
    for (const [server, count, reason] of refusals) {
        const r = run(server, whole);
        assert.strictEqual(r.sent.length, count, reason);
        assert.deepStrictEqual(r.events.filter((e) => e[0] == "fail"), [["fail", reason]]);
        r.viewer.key(0x61, true);
        assert.strictEqual(r.sent.length, count, "no keys after " + reason);
    }
}

// Keys typed before the session is up are not sent.
const early = run(text("RFB 003.008\n"), true);
early.viewer.key(0x61, true);
assert.strictEqual(early.sent.length, 1);

for (const [key, sym] of [["a", 0x61], [" ", 0x20], ["~", 0x7e], ["é", 0xe9], ["€", 0x10020ac], ["Enter", 0xff0d],
    ["Backspace", 0xff08], ["Tab", 0xff09], ["Escape", 0xff1b], ["ArrowLeft", 0xff51], ["ArrowUp", 0xff52],
    ["ArrowRight", 0xff53], ["ArrowDown", 0xff54], ["Control", 0xffe3], ["Shift", null], ["F1", null], ["\n", null]]) {
    assert.strictEqual(keysym(key), sym, key);
}
console.log("display page viewer: ok");

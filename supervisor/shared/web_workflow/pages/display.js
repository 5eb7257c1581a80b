// The display viewer over the websocket /bk/display/: an RFB 3.8 viewer that
// asks for 32-bit little-endian true colour in Raw rectangles, draws them
// into a canvas and sends the keys typed on the canvas.

// The protocol side, apart from the page so that it can be run on its own:
// send(bytes) writes to the server; screen has resize(w, h),
// draw(x, y, w, h, rgba) and fail(text).
function rfbViewer(send, screen) {
    let buf = new Uint8Array(0);
    let pos = 0;
    let state = "version";
    let width = 0, height = 0;
    let rects = 0;

    const have = (n) => buf.length - pos >= n;
    const u16 = (i) => (buf[pos + i] << 8) | buf[pos + i + 1];
    const u32 = (i) => ((buf[pos + i] << 24) | (buf[pos + i + 1] << 16) | (buf[pos + i + 2] << 8) | buf[pos + i + 3]) >>> 0;
    const be16 = (v) => [(v >> 8) & 255, v & 255];
    const be32 = (v) => [(v >>> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255];

    function fail(text) {
        state = "failed";
        screen.fail(text);
        return false;
    }

    function request(incremental) {
        send(new Uint8Array([3, incremental ? 1 : 0, 0, 0, 0, 0, ...be16(width), ...be16(height)]));
    }

    function resize(w, h) {
        width = w;
        height = h;
        screen.resize(w, h);
    }

    function rawRect(x, y, w, h) {
        const rgba = new Uint8ClampedArray(w * h * 4);
        for (let i = 0; i < rgba.length; i += 4) {
            // Little-endian 0x00RRGGBB: blue, green, red, unused.
            rgba[i] = buf[pos + i + 2];
            rgba[i + 1] = buf[pos + i + 1];
            rgba[i + 2] = buf[pos + i];
            rgba[i + 3] = 255;
        }
        if (w > 0 && h > 0) {
            screen.draw(x, y, w, h, rgba);
        }
    }

    // One message or part of one; false when more bytes are needed.
    function step() {
        switch (state) {
        case "version":
            if (!have(12)) return false;
            if (String.fromCharCode(...buf.subarray(pos, pos + 8)) != "RFB 003.") return fail("not an RFB server");
            pos += 12;
            send(new TextEncoder().encode("RFB 003.008\n"));
            state = "security";
            return true;
        case "security": {
            if (!have(1) || !have(1 + buf[pos])) return false;
            const types = buf.subarray(pos + 1, pos + 1 + buf[pos]);
            if (!types.includes(1)) return fail("no usable security type");
            pos += 1 + types.length;
            send(new Uint8Array([1]));
            state = "result";
            return true;
        }
        case "result":
            if (!have(4)) return false;
            if (u32(0) != 0) return fail("security refused");
            pos += 4;
            send(new Uint8Array([1])); // ClientInit, shared
            state = "init";
            return true;
        case "init":
            if (!have(24) || !have(24 + u32(20))) return false;
            resize(u16(0), u16(2));
            pos += 24 + u32(20);
            // SetPixelFormat: 32 bits, depth 24, little-endian, true colour,
            // maxima 255, shifts 16, 8, 0.
            send(new Uint8Array([0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0]));
            // SetEncodings: Raw and DesktopSize.
            send(new Uint8Array([2, 0, ...be16(2), ...be32(0), ...be32(-223)]));
            request(false);
            state = "message";
            return true;
        case "message":
            if (!have(1)) return false;
            switch (buf[pos]) {
            case 0: // FramebufferUpdate
                if (!have(4)) return false;
                rects = u16(2);
                pos += 4;
                state = "rect";
                return true;
            case 1: // SetColourMapEntries
                if (!have(6) || !have(6 + 6 * u16(4))) return false;
                pos += 6 + 6 * u16(4);
                return true;
            case 2: // Bell
                pos += 1;
                return true;
            case 3: // ServerCutText
                if (!have(8) || !have(8 + u32(4))) return false;
                pos += 8 + u32(4);
                return true;
            default:
                return fail("unknown message " + buf[pos]);
            }
        case "rect": {
            if (rects == 0) {
                request(true);
                state = "message";
                return true;
            }
            if (!have(12)) return false;
            const x = u16(0), y = u16(2), w = u16(4), h = u16(6), encoding = u32(8) | 0;
            if (encoding == 0) {
                if (!have(12 + w * h * 4)) return false;
                pos += 12;
                rawRect(x, y, w, h);
                pos += w * h * 4;
            } else if (encoding == -223) {
                pos += 12;
                resize(w, h);
            } else {
                return fail("unknown encoding " + encoding);
            }
            rects--;
            return true;
        }
        default:
            return false;
        }
    }

    return {
        receive(bytes) {
            const joined = new Uint8Array(buf.length - pos + bytes.length);
            joined.set(buf.subarray(pos));
            joined.set(bytes, buf.length - pos);
            buf = joined;
            pos = 0;
            while (step()) {
            }
        },
        key(keysym, down) {
            if (state == "message" || state == "rect") {
                send(new Uint8Array([4, down ? 1 : 0, 0, 0, ...be32(keysym)]));
            }
        },
    };
}

const namedKeys = {
    Enter: 0xff0d, Backspace: 0xff08, Tab: 0xff09, Escape: 0xff1b, Home: 0xff50, End: 0xff57,
    ArrowLeft: 0xff51, ArrowUp: 0xff52, ArrowRight: 0xff53, ArrowDown: 0xff54, Delete: 0xffff, Control: 0xffe3,
};

// The keysym of a key event's key text, or null.
function keysym(key) {
    if (key in namedKeys) return namedKeys[key];
    const code = key.codePointAt(0);
    if ([...key].length != 1 || code < 0x20) return null;
    return code < 0x100 ? code : 0x1000000 + code;
}

if (typeof document != "undefined") {
    const canvas = document.getElementById("screen");
    const context = canvas.getContext("2d");
    const status = document.getElementById("state");
    const scheme = location.protocol == "https:" ? "wss://" : "ws://";
    const socket = new WebSocket(scheme + location.host + "/bk/display/");
    socket.binaryType = "arraybuffer";
    const viewer = rfbViewer((bytes) => socket.send(bytes), {
        // The first size comes with the server's initialisation: from then
        // on keys are sent.
        resize(w, h) { canvas.width = w; canvas.height = h; status.textContent = "connected"; },
        draw(x, y, w, h, rgba) { context.putImageData(new ImageData(rgba, w, h), x, y); },
        fail(text) { status.textContent = text; socket.close(); },
    });
    socket.onopen = () => { status.textContent = "starting"; canvas.focus(); };
    socket.onclose = (event) => { status.textContent = "closed (" + event.code + ")"; };
    socket.onmessage = (event) => viewer.receive(new Uint8Array(event.data));
    const onKey = (down) => (event) => {
        const sym = keysym(event.key);
        if (sym != null) {
            event.preventDefault();
            viewer.key(sym, down);
        }
    };
    canvas.onkeydown = onKey(true);
    canvas.onkeyup = onKey(false);
} else {
    module.exports = { rfbViewer, keysym };
}

// The editor: one file, named after "#", loaded and saved through /fs/.
// Save is off until the load has answered with the file, or with 404 for a
// new one: after any other answer the text shown is not the file's, and
// saving it would write over the file.
const path = hashPath() || "/code.py";
const url = "/fs" + encodePath(path);
const text = document.getElementById("text");
const save = document.getElementById("save");
document.getElementById("path").textContent = path;
// The address of the file shown, with its "#".
const address = location.href;
// A Save under way: its PUT is left to finish before the page is left, as
// leaving the page would cancel it and no one would see whether it arrived.
let saving = false;
// Another file named after "#" (typed into the address bar) opens as a page
// of its own, so the text shown is always that of the file Save writes.
// During a Save it opens once the Save has succeeded.
window.onhashchange = () => {
    if (!saving && location.href != address) {
        location.reload();
    }
};

function say(line, failed) {
    const status = document.getElementById("status");
    status.textContent = line;
    status.className = failed ? "error" : "";
}

// The file's bytes as text, only if they are UTF-8 throughout: other bytes
// would show, and be saved, as replacement characters.  A byte-order mark
// stays in the text, so that Save writes it back.
function decode(bytes) {
    try {
        return new TextDecoder("utf-8", {fatal: true, ignoreBOM: true}).decode(bytes);
    } catch (e) {
        throw new Error("not UTF-8 text");
    }
}

// A text area ends its lines with "\n" whatever the file has: a file whose
// lines all end in "\r\n" is saved with those again.
let lineEnd = "\n";
// The file as read, and as the text area shows it: that text saved
// unchanged writes the bytes read, whatever line ends they have.
let read = "";
let shown = "";

(async () => {
    const response = await request(url);
    let body = "";
    try {
        if (response.ok) {
            body = decode(await response.arrayBuffer());
        } else if (response.status != 404) {
            throw new Error(await refusal(response));
        }
    } catch (e) {
        say("load failed: " + e.message, true);
        return;
    }
    if (body.includes("\r\n") && !/(^|[^\r])\n/.test(body)) {
        lineEnd = "\r\n";
    }
    text.value = body;
    read = body;
    shown = text.value;
    say(response.ok ? "" : "new file");
    save.disabled = false;
})();

// One save at a time: two PUTs under way may reach the board in either
// order, and the older text would be left on the drive.
save.onclick = async () => {
    save.disabled = true;
    saving = true;
    say("saving");
    const body = text.value == shown ? read : text.value.replaceAll("\n", lineEnd);
    const response = await request(url, {method: "PUT", body: body,
                                         headers: {"X-Timestamp": String(Date.now())}});
    saving = false;
    if (location.href != address) {
        if (response.ok) {
            location.reload();
            return;
        }
        // The address names the file shown again, beside why it was not saved.
        history.replaceState(history.state, "", address);
    }
    save.disabled = false;
    say(response.ok ? "saved" : "save failed: " + await refusal(response), !response.ok);
};

// The editor: one file, named after "#", loaded and saved through /fs/.
// Save is off until the load has answered with the file, or with 404 for a
// new one: after any other answer the text shown is not the file's, and
// saving it would write over the file.
const path = hashPath() || "/code.py";
const url = "/fs" + encodePath(path);
const text = document.getElementById("text");
const save = document.getElementById("save");
document.getElementById("path").textContent = path;

function say(line, failed) {
    const status = document.getElementById("status");
    status.textContent = line;
    status.className = failed ? "error" : "";
}

(async () => {
    const response = await request(url);
    let body = "";
    try {
        if (response.ok) {
            body = await response.text();
        } else if (response.status != 404) {
            throw new Error(response.status + " " + response.statusText);
        }
    } catch (e) {
        say("load failed: " + e.message, true);
        return;
    }
    text.value = body;
    say(response.ok ? "" : "new file");
    save.disabled = false;
})();

save.onclick = async () => {
    const response = await request(url, {method: "PUT", body: text.value,
                                         headers: {"X-Timestamp": String(Date.now())}});
    say(response.ok ? "saved" : "save failed: " + response.status + " " + response.statusText, !response.ok);
};

// Loaded first by the pages that send requests to the board.  A page opened
// at an address with a user name or password in it (http://:secret@host/)
// may send none: the browser refuses each with an error shown only in its
// console.  The page says so and links the same address without them.
// The document's address keeps them where `location` may not show them.
// It also holds how the pages put a board path into an address.
(() => {
    const here = new URL(document.URL);
    if (here.username == "" && here.password == "") {
        return;
    }
    here.username = "";
    here.password = "";
    const note = document.createElement("p");
    note.id = "credentials";
    note.className = "error";
    const link = document.createElement("a");
    link.href = here.href;
    link.textContent = here.href;
    note.append("This page's address has a password in it, and the browser refuses to send the page's " +
                "requests to the board from such an address. Open ", link,
                " instead (the browser asks for the password when it needs it).");
    document.body.prepend(note);
})();

// A board path as it goes into an address (after "/fs" or "#"): each
// segment encoded, so every name a FAT volume holds ("100%", "#1", "a b",
// letters beyond ASCII) arrives and comes back as it is.
function encodePath(path) {
    return path.split("/").map(encodeURIComponent).join("/");
}

// The board path after the page's "#", each segment decoded (one that is
// not a valid escape stays as written).
function hashPath() {
    return location.hash.slice(1).split("/").map((segment) => {
        try {
            return decodeURIComponent(segment);
        } catch (e) {
            return segment;
        }
    }).join("/");
}

// Why a request failed, as its reply says: the status, its words, and the
// reason the board gives in the body of a refusal ("409 Conflict: A volume
// is mounted there.").  A network error has only its status words.
async function refusal(response) {
    const said = response.status + " " + response.statusText;
    let reason = "";
    try {
        reason = response.text ? (await response.text()).trim().slice(0, 300) : "";
    } catch (e) {
        reason = "";
    }
    return reason ? said + ": " + reason : said;
}

// A request to the board that never throws: one the network fails (refused,
// reset, dropped while the service is busy with another) comes back as a
// response that is not ok, its status naming the error, so that a page
// handles it as it handles an error status.
async function request(url, init) {
    try {
        return await fetch(url, init);
    } catch (e) {
        return {ok: false, status: "network error", statusText: "(" + e.message + ")"};
    }
}

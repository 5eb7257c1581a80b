// The file browser: lists /fs/ folders as JSON and changes them with PUT,
// MOVE and DELETE.  The folder shown is the part of the address after "#".
function folder() {
    const path = hashPath() || "/";
    return path.endsWith("/") ? path : path + "/";
}

function fsUrl(path) {
    return "/fs" + encodePath(path);
}

function status(text, failed) {
    const line = document.getElementById("status");
    line.textContent = text;
    line.className = failed ? "error" : "";
}

async function check(response, what) {
    if (!response.ok) {
        status(what + " failed: " + await refusal(response), true);
        return false;
    }
    return true;
}

function button(label, action) {
    const b = document.createElement("button");
    b.textContent = label;
    b.onclick = action;
    return b;
}

// Listings started so far; only the latest one is shown.
let listings = 0;

async function list() {
    const path = folder();
    document.getElementById("path").textContent = path;
    // No rows stay from another folder or an earlier listing: their buttons
    // would rename or delete files the page no longer shows as they are.
    const body = document.getElementById("files");
    body.replaceChildren();
    document.getElementById("usage").textContent = "";
    const mine = ++listings;
    const response = await request(fsUrl(path), {headers: {"Accept": "application/json"}});
    let listing, failure;
    try {
        if (!response.ok) {
            throw new Error(await refusal(response));
        }
        listing = await response.json();
    } catch (e) {
        failure = e.message;
    }
    // A listing overtaken by a later one (of another folder, or of this one
    // after a change) is dropped: it may show files as they no longer are.
    if (mine != listings) {
        return;
    }
    if (!listing) {
        status("Listing failed: " + failure, true);
        return;
    }
    document.getElementById("usage").textContent =
        (listing.free * listing.block_size) + " bytes free of " + (listing.total * listing.block_size) +
        (listing.writable ? "" : " (read-only)");
    body.replaceChildren();
    if (path != "/") {
        const up = body.insertRow().insertCell();
        up.innerHTML = '<a href="#">..</a>';
        up.firstChild.href = "#" + encodePath(path.replace(/[^/]*\/$/, ""));
    }
    listing.files.sort((a, b) => a.name.localeCompare(b.name));
    for (const f of listing.files) {
        const row = body.insertRow();
        const link = document.createElement("a");
        link.textContent = f.name + (f.directory ? "/" : "");
        link.href = f.directory ? "#" + encodePath(path + f.name + "/") : fsUrl(path + f.name);
        row.insertCell().appendChild(link);
        row.insertCell().textContent = f.directory ? "" : f.file_size;
        row.insertCell().textContent = new Date(f.modified_ns / 1000000).toLocaleString();
        const actions = row.insertCell();
        if (!f.directory) {
            actions.appendChild(button("Edit", () => { location.href = "/edit/#" + encodePath(path + f.name); }));
        }
        actions.appendChild(button("Rename", () => rename(path, f)));
        actions.appendChild(button("Delete", () => remove(path, f)));
    }
}

async function rename(path, f) {
    const name = prompt("New name", f.name);
    if (!name || name == f.name) {
        return;
    }
    const tail = f.directory ? "/" : "";
    const response = await request(fsUrl(path + f.name + tail),
                                   {method: "MOVE", headers: {"X-Destination": fsUrl(path + name + tail)}});
    if (await check(response, "Rename")) {
        status("Renamed " + f.name + " to " + name);
    }
    list();
}

async function remove(path, f) {
    if (!confirm("Delete " + f.name + (f.directory ? " and everything in it" : "") + "?")) {
        return;
    }
    const response = await request(fsUrl(path + f.name + (f.directory ? "/" : "")), {method: "DELETE"});
    if (await check(response, "Delete")) {
        status("Deleted " + f.name);
    }
    list();
}

async function upload() {
    const path = folder();
    for (const file of document.getElementById("upload").files) {
        const response = await request(fsUrl(path + file.name), {
            method: "PUT", body: file,
            headers: {"Content-Type": "application/octet-stream", "X-Timestamp": String(file.lastModified)}});
        if (!await check(response, "Upload of " + file.name)) {
            break;
        }
        status("Uploaded " + file.name);
    }
    list();
}

async function mkdir() {
    const name = document.getElementById("dirname").value;
    if (!name) {
        return;
    }
    const response = await request(fsUrl(folder() + name + "/"),
                                   {method: "PUT", headers: {"X-Timestamp": String(Date.now())}});
    if (await check(response, "Make folder")) {
        status("Made " + name);
    }
    list();
}

document.getElementById("send").onclick = upload;
document.getElementById("mkdir").onclick = mkdir;
window.onhashchange = list;
list();

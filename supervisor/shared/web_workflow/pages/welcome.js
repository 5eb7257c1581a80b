async function showVersion() {
    const info = await (await fetch("/bk/version.json")).json();
    document.getElementById("name").textContent = info.board_name;
    const table = document.getElementById("info");
    for (const key of ["version", "build_date", "board_id", "ip", "port", "UID"]) {
        const row = table.insertRow();
        row.insertCell().textContent = key;
        row.insertCell().textContent = info[key];
    }
}

async function showDevices() {
    const found = await (await fetch("/bk/devices.json")).json();
    const list = document.getElementById("devices");
    if (found.total == 0) {
        list.insertAdjacentHTML("beforeend", "<li>none</li>");
    }
    for (const device of found.devices) {
        const item = document.createElement("li");
        item.textContent = device.hostname;
        list.appendChild(item);
    }
}

showVersion();
showDevices();

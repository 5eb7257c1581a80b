// The editor: one file, named after "#", loaded and saved through /fs/.
const path = hashPath() || "/code.py";
const url = "/fs" + encodePath(path);
const status = document.getElementById("status");
document.getElementById("path").textContent = path;

fetch(url).then(async (response) => {
    document.getElementById("text").value = response.ok ? await response.text() : "";
    status.textContent = response.ok ? "" : "new file";
});

document.getElementById("save").onclick = async () => {
    const response = await fetch(url, {method: "PUT", body: document.getElementById("text").value,
                                       headers: {"X-Timestamp": String(Date.now())}});
    status.textContent = response.ok ? "saved" : "save failed: " + response.status;
};

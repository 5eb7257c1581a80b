// The serial console over the websocket /bk/serial/: output is appended as
// it arrives, a typed line is sent with a carriage return.
const output = document.getElementById("output");
const state = document.getElementById("state");
const scheme = location.protocol == "https:" ? "wss://" : "ws://";
const socket = new WebSocket(scheme + location.host + "/bk/serial/");

// Text not shown yet: the start of a title sequence whose end has not come.
let pending = "";

function show(text) {
    // Title sequences (the status bar) and cursor controls are not text;
    // line ends are CR LF, often split across messages, so CR is dropped.
    pending += text;
    let shown = pending.replace(/\x1b\][^\x1b]*\x1b\\/g, "").replace(/\x1b\[[0-9;]*[A-Za-z]/g, "");
    const open = shown.indexOf("\x1b");
    pending = open >= 0 ? shown.slice(open) : "";
    shown = open >= 0 ? shown.slice(0, open) : shown;
    output.textContent += shown.replace(/\r/g, "");
    output.scrollTop = output.scrollHeight;
}

socket.onopen = () => { state.textContent = "connected"; };
socket.onclose = (event) => { state.textContent = "closed (" + event.code + ")"; };
socket.onmessage = (event) => show(event.data);

const line = document.getElementById("line");
line.onkeydown = (event) => {
    if (event.key == "Enter") {
        socket.send(line.value + "\r");
        line.value = "";
    }
};
document.getElementById("ctrlc").onclick = () => socket.send("\x03");
document.getElementById("ctrld").onclick = () => socket.send("\x04");

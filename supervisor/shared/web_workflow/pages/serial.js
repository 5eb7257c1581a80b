// The serial console over the websocket /bk/serial/: output is appended as
// it arrives, a typed line is sent with a carriage return.
const output = document.getElementById("output");
const state = document.getElementById("state");
const scheme = location.protocol == "https:" ? "wss://" : "ws://";
const socket = new WebSocket(scheme + location.host + "/bk/serial/");

function show(text) {
    // The console's title sequences set the status bar; they are not text.
    output.textContent += text.replace(/\x1b\][^\x1b]*\x1b\\/g, "").replace(/\r\n/g, "\n");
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

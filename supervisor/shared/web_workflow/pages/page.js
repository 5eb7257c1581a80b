// Loaded first by the pages that send requests to the board.  A page opened
// at an address with a user name or password in it (http://:secret@host/)
// may send none: the browser refuses each with an error shown only in its
// console.  The page says so and links the same address without them.
// The document's address keeps them where `location` may not show them.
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

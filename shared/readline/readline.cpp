// The line editor.  Every byte typed edits the line and is drawn at once:
// the terminal cursor steps back, the text from the cursor is rewritten, or
// new text is written, so the screen always shows the line as it stands.
// Columns are counted in characters: a continuation byte that belongs to a
// lead byte takes no column; a stray one is a one-byte character.
#include "shared/readline/readline.h"

#include <cstdio>
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/repl.h"
#include "py/unicode.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/serial.h"

namespace {

enum : uint8_t { ESEQ_NONE, ESEQ_ESC, ESEQ_ESC_BRACKET, ESEQ_ESC_BRACKET_DIGIT, ESEQ_ESC_O };
constexpr uint8_t AUTO_INDENT_ENABLED = 0x1;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 0x2;
constexpr int kHistSize = QL_READLINE_HIST_SIZE;
constexpr size_t kMaxMove = 999;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars;
    // Continuation bytes the character being typed still needs (0: none
    // being collected).
    uint8_t utf8_need;
    char escape_seq_buf;
    char last_nl;
    uint8_t auto_indent_state;
    // The text byte being put in the line (-1: none), so that a read the
    // heap cannot hold still knows it.
    int taking;
    const char *prompt;
};

readline_t rl;

bool is_cont(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Continuation bytes a lead byte needs: 1, 2 or 3; 0 for ASCII, for
// continuation bytes and for bytes no character starts with.
uint8_t utf8_need_of(uint8_t lead) {
    if (lead < 0xC0 || lead > 0xF7) {
        return 0;
    }
    return (0xE5 >> ((lead >> 3) & 6)) & 3;
}

// Whether buf[i] continues a character whose lead byte lies at or after
// `begin`.
bool belongs(const char *buf, size_t begin, size_t i) {
    if (!is_cont((uint8_t)buf[i])) {
        return false;
    }
    for (size_t back = 1; back <= 3 && i >= begin + back; back++) {
        uint8_t b = (uint8_t)buf[i - back];
        if (!is_cont(b)) {
            return utf8_need_of(b) >= back;
        }
    }
    return false;
}

// Continuation bytes in [from, to): bytes that take no column.
size_t cont_bytes(size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; i++) {
        n += belongs(rl.line->buf, 0, i);
    }
    return n;
}

size_t columns(size_t from, size_t to) {
    return to - from - cont_bytes(from, to);
}

void write_strn(const char *str, size_t len) {
    ql_hal_stdout_tx_strn(str, len);
}

// Moves the terminal cursor back; long moves are split into commands of at
// most 999 columns, the most the command buffer holds.
void move_cursor_back(size_t n) {
    if (n <= 4) {
        write_strn("\b\b\b\b", n);
        return;
    }
    while (n > 0) {
        size_t step = n < kMaxMove ? n : kMaxMove;
        char seq[8];
        int len = snprintf(seq, sizeof(seq), "\x1b[%uD", (unsigned)step);
        write_strn(seq, (size_t)len);
        n -= step;
    }
}

void erase_line_from_cursor(void) {
    write_strn("\x1b[K", 3);
}

// One byte's edit, drawn by draw_edit.
struct edit_t {
    size_t back;        // bytes the cursor steps back
    size_t back_cont;   // continuation bytes among them
    size_t forward;     // bytes the cursor steps forward
    bool redraw;        // rewrite the text from the cursor
    size_t old_columns; // the line's columns before an edit that removes text; 0 otherwise
};

// Only edits that remove text can leave the line shorter on screen, so only
// they count the line's columns: typing stays linear in the line's length.
void note_columns_before_removal(edit_t *e) {
    e->old_columns = columns(0, rl.line->len);
}

void draw_edit(const edit_t &e) {
    if (e.back > 0) {
        move_cursor_back(e.back - e.back_cont);
        rl.cursor_pos -= e.back;
    }
    size_t len = rl.line->len;
    if (e.redraw) {
        if (e.old_columns != 0 && columns(0, len) < e.old_columns) {
            erase_line_from_cursor();
        }
        write_strn(rl.line->buf + rl.cursor_pos, len - rl.cursor_pos);
        move_cursor_back(columns(rl.cursor_pos + e.forward, len));
        rl.cursor_pos += e.forward;
    } else if (e.forward > 0) {
        write_strn(rl.line->buf + rl.cursor_pos, e.forward);
        rl.cursor_pos += e.forward;
    }
}

// Bytes of editable text before the cursor.  The cursor never stands in the
// text before the read began; should it, nothing counts as editable, so a
// move back can never wrap around.
size_t editable_before_cursor(void) {
    return rl.cursor_pos > rl.orig_line_len ? rl.cursor_pos - rl.orig_line_len : 0;
}

void go_home(edit_t *e) {
    e->back = editable_before_cursor();
    e->back_cont = cont_bytes(rl.cursor_pos - e->back, rl.cursor_pos);
}

void go_end(edit_t *e) {
    e->forward = rl.line->len - rl.cursor_pos;
}

void delete_at_cursor(edit_t *e) {
    size_t len = rl.line->len;
    if (rl.cursor_pos >= len) {
        return;
    }
    size_t n = 1;
    while (rl.cursor_pos + n < len && belongs(rl.line->buf, rl.cursor_pos, rl.cursor_pos + n)) {
        n++;
    }
    note_columns_before_removal(e);
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, n);
    e->redraw = true;
}

void backspace(edit_t *e) {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t start = rl.orig_line_len;
    size_t n = 0;
    bool all_spaces = true;
    for (size_t i = start; i < rl.cursor_pos && all_spaces; i++) {
        all_spaces = rl.line->buf[i] == ' ';
    }
    if (all_spaces && rl.cursor_pos - start >= 4) {
        n = 4;
    } else {
        n = 1;
        while (rl.cursor_pos - n > start && belongs(rl.line->buf, start, rl.cursor_pos - n)) {
            n++;
        }
        e->back_cont = n - 1;
    }
    e->back = n;
    note_columns_before_removal(e);
    vstr_cut_out_bytes(rl.line, rl.cursor_pos - n, n);
    e->redraw = true;
}

// Makes room for n more bytes in the line for an editing key; false (the
// key is refused with a bell, the line kept) when the heap has none.  Only
// typed text may outgrow the heap.
bool room_for_edit(size_t n) {
    vstr_t *v = rl.line;
    if (v->alloc - v->len >= n) {
        return true;
    }
    void *grown = m_realloc_maybe(v->buf, v->len + n, true);
    if (grown == nullptr) {
        write_strn("\a", 1);
        return false;
    }
    v->buf = static_cast<char *>(grown);
    v->alloc = v->len + n;
    return true;
}

// Replaces the editable text by history entry `hist` (none: empty); false
// when the line has no room for it.
bool recall_history(int hist, edit_t *e) {
    const char *entry = hist >= 0 ? QL_STATE_VM(readline_hist)[hist].get() : "";
    size_t len = strlen(entry);
    size_t editable = rl.line->len - rl.orig_line_len;
    if (len > editable && !room_for_edit(len - editable)) {
        return false;
    }
    rl.hist_cur = hist;
    go_home(e);
    note_columns_before_removal(e);
    rl.line->len = rl.orig_line_len;
    vstr_add_strn(rl.line, entry, len);
    e->redraw = true;
    e->forward = rl.line->len - rl.orig_line_len;
    return true;
}

void history_up(edit_t *e) {
    if (rl.hist_cur + 1 < kHistSize && QL_STATE_VM(readline_hist)[rl.hist_cur + 1].get() != nullptr) {
        recall_history(rl.hist_cur + 1, e);
    }
}

void history_down(edit_t *e) {
    if (rl.hist_cur >= 0) {
        recall_history(rl.hist_cur - 1, e);
    }
}

// The completion runs the program's code (a property, __getattr__) that
// may never return: Ctrl-C is an interrupt meanwhile, and stops the
// completion.  Whether it did; the interrupt is forgotten after.
bool complete_with_ctrl_c_live(const char *str, size_t len, const char **completion, size_t *n) {
    ql_hal_set_interrupt_char(CHAR_CTRL_C);
    *n = ql_repl_autocomplete(str, len, &ql_plat_print, completion);
    ql_hal_set_interrupt_char(-1);
    ql_obj_t kbd = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception));
    return __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &kbd, QL_OBJ_NULL, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Tab: a completion, or four spaces after white space.  Answers
// CHAR_CTRL_C when Ctrl-C stopped the completion: the key then does what it
// does in the line (the line is dropped), else -1.
int tab(edit_t *e) {
    const char *buf = rl.line->buf;
    // At the very start of the buffer no byte precedes the cursor: the start
    // of a line counts as white space, as after a line feed.
    bool after_space = rl.line->len > 0 && (rl.cursor_pos == 0 || unichar_isspace((uint8_t)buf[rl.cursor_pos - 1]));
    const char *completion = "    ";
    size_t n = 4;
    if (!after_space &&
        complete_with_ctrl_c_live(buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len, &completion, &n)) {
        return CHAR_CTRL_C;
    }
    if (n == 0) {
        return -1;
    }
    if (n == (size_t)-1) {
        ql_hal_stdout_tx_str(rl.prompt);
        write_strn(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        e->redraw = true;
        return -1;
    }
    if (!room_for_edit(n)) {
        return -1;
    }
    // The completion may point into the heap; copy it before the line grows.
    char *at = vstr_ins_blank_bytes(rl.line, rl.cursor_pos, n);
    memmove(at, completion, n);
    e->redraw = true;
    e->forward = n;
    return -1;
}

// A text byte: collected into a UTF-8 character and drawn once complete.
void insert_text(uint8_t c, edit_t *e) {
    size_t at;
    size_t need;
    if (is_cont(c) && rl.utf8_need > rl.utf8_cont_chars) {
        rl.utf8_cont_chars++;
        at = rl.cursor_pos + rl.utf8_cont_chars;
        need = rl.utf8_need;
    } else {
        // A lead byte, ASCII, or a stray continuation byte (a character of
        // its own).
        rl.utf8_cont_chars = 0;
        rl.utf8_need = utf8_need_of(c);
        at = rl.cursor_pos;
        need = rl.utf8_need;
    }
    rl.taking = c;
    *vstr_ins_blank_bytes(rl.line, at, 1) = (char)c;
    rl.taking = -1;
    if (rl.utf8_cont_chars == need) {
        rl.utf8_need = 0;
        rl.utf8_cont_chars = 0;
        e->redraw = true;
        e->forward = need + 1;
    }
}

// Abandons a partly typed character: its bytes stay as characters of their
// own, so the cursor passes over them.
void end_utf8_character(edit_t *e) {
    if (rl.utf8_need != 0) {
        e->forward = rl.utf8_cont_chars + 1;
        e->redraw = true;
        draw_edit(*e);
        *e = edit_t{};
        rl.utf8_need = 0;
        rl.utf8_cont_chars = 0;
    }
}

bool is_line_end(int c) {
    return c == '\r' || c == '\n';
}

// Whether line end c ends a line: the LF of a CR LF pair (or the CR of LF
// CR) only completes the line the first one ended.
bool takes_line_end(int c) {
    if ((rl.last_nl == '\r' && c == '\n') || (rl.last_nl == '\n' && c == '\r')) {
        rl.last_nl = 0;
        return false;
    }
    rl.last_nl = (char)c;
    return true;
}

// Answers the read's result, or -1 to continue.
int process_plain(int c, edit_t *e) {
    bool empty = rl.line->len == rl.orig_line_len;
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && empty) {
        return c;
    }
    if (c == CHAR_CTRL_C) {
        return c;
    }
    if (is_line_end(c)) {
        if (!takes_line_end(c)) {
            return -1;
        }
        ql_hal_stdout_tx_str("\r\n");
        readline_push_history(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
        return 0;
    }
    if (c == 12) {
        ql_hal_stdout_tx_str("\x1b[;H\x1b[2J");
        ql_hal_stdout_tx_str(rl.prompt);
        write_strn(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        e->redraw = true;
        return -1;
    }
    rl.last_nl = 0;
    if (c == CHAR_CTRL_A) {
        go_home(e);
    } else if (c == CHAR_CTRL_E) {
        go_end(e);
    } else if (c == 27) {
        rl.escape_seq = ESEQ_ESC;
    } else if (c == 8 || c == 127) {
        backspace(e);
    } else if ((c == 9 || c == ' ') && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED)) {
        rl.auto_indent_state = 0;
        if (c == ' ' && rl.line->len >= rl.orig_line_len + 3) {
            // A pasted line brings its own indentation, one space at a time.
            vstr_cut_tail_bytes(rl.line, 3);
            e->back = 3;
        }
    } else if (c == 9) {
        return tab(e);
    } else if (c >= 32 && c != 127) {
        insert_text((uint8_t)c, e);
    }
    return -1;
}

// The keys escape sequences name.
enum : uint8_t { KEY_NONE, KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT, KEY_HOME, KEY_END, KEY_DELETE };

// Takes byte c of the escape sequence being read; answers the key the
// sequence names once c completes it (KEY_NONE while it goes on, and for a
// sequence that names no key).
uint8_t escape_key(int c) {
    switch (rl.escape_seq) {
        case ESEQ_ESC:
            rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
            return KEY_NONE;
        case ESEQ_ESC_BRACKET:
            if (c >= '0' && c <= '9') {
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
                rl.escape_seq_buf = (char)c;
                return KEY_NONE;
            }
            rl.escape_seq = ESEQ_NONE;
            switch (c) {
                case 'A':
                    return KEY_UP;
                case 'B':
                    return KEY_DOWN;
                case 'C':
                    return KEY_RIGHT;
                case 'D':
                    return KEY_LEFT;
                case 'H':
                    return KEY_HOME;
                case 'F':
                    return KEY_END;
                default:
                    return KEY_NONE;
            }
        case ESEQ_ESC_BRACKET_DIGIT: {
            rl.escape_seq = ESEQ_NONE;
            char d = rl.escape_seq_buf;
            if (c != '~') {
                return KEY_NONE;
            }
            return d == '1' || d == '7' ? KEY_HOME : d == '4' || d == '8' ? KEY_END : d == '3' ? KEY_DELETE : KEY_NONE;
        }
        default: // ESEQ_ESC_O
            rl.escape_seq = ESEQ_NONE;
            return c == 'H' ? KEY_HOME : c == 'F' ? KEY_END : KEY_NONE;
    }
}

void process_escape(int c, edit_t *e) {
    switch (escape_key(c)) {
        case KEY_UP:
            history_up(e);
            break;
        case KEY_DOWN:
            history_down(e);
            break;
        case KEY_RIGHT:
            if (rl.cursor_pos < rl.line->len) {
                e->forward = 1;
            }
            break;
        case KEY_LEFT:
            if (rl.cursor_pos > rl.orig_line_len) {
                e->back = 1;
            }
            break;
        case KEY_HOME:
            go_home(e);
            break;
        case KEY_END:
            go_end(e);
            break;
        case KEY_DELETE:
            delete_at_cursor(e);
            break;
        default:
            break;
    }
}

void readline_auto_indent(void) {
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    vstr_t *line = rl.line;
    size_t len = line->len;
    if (len <= 1 || line->buf[len - 1] != '\n') {
        return;
    }
    size_t i = len - 1;
    while (i > 0 && line->buf[i - 1] != '\n') {
        i--;
    }
    size_t j = i;
    while (j < len && line->buf[j] == ' ') {
        j++;
    }
    if (j + 1 == len && i > 0) {
        // A blank line after a blank line (only spaces back to the line feed
        // before it) ends the indentation.
        for (size_t k = i - 1; k > 0; k--) {
            char b = line->buf[k - 1];
            if (b == '\n') {
                return;
            }
            if (b != ' ') {
                break;
            }
        }
    }
    size_t n = (j - i) / 4;
    if (line->buf[len - 2] == ':') {
        n++;
    }
    while (n-- > 0) {
        vstr_add_strn(line, "    ", 4);
        write_strn("    ", 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

} // namespace

void readline_init0(void) {
    for (auto &entry : QL_STATE_VM(readline_hist)) {
        entry = nullptr;
    }
}

void readline_push_history(const char *line, size_t len) {
    auto &hist = QL_STATE_VM(readline_hist);
    const char *last = hist[0].get();
    if (len == 0 || (last != nullptr && strlen(last) == len && memcmp(last, line, len) == 0)) {
        return;
    }
    char *copy = static_cast<char *>(m_malloc_maybe(len + 1));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, line, len);
    copy[len] = '\0';
    for (int i = kHistSize - 1; i > 0; i--) {
        hist[i] = hist[i - 1];
    }
    hist[0] = copy;
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.cursor_pos = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf = 0;
    rl.hist_cur = -1;
    rl.utf8_need = 0;
    rl.utf8_cont_chars = 0;
    rl.taking = -1;
    rl.prompt = prompt;
    ql_hal_stdout_tx_str(prompt);
    // Indentation added at the start of an earlier read (a read that ended
    // at its first byte never cleared the bit) is no longer "just added".
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    readline_auto_indent();
}

int readline_process_char(int c) {
    c &= 0xFF;
    edit_t e{};
    int result = -1;
    bool text = c >= 0x80 || (c >= 32 && c != 127);
    if (rl.escape_seq != ESEQ_NONE) {
        end_utf8_character(&e);
        process_escape(c, &e);
    } else {
        if (!text || !is_cont((uint8_t)c)) {
            end_utf8_character(&e);
        }
        result = process_plain(c, &e);
    }
    if (result >= 0) {
        return result;
    }
    draw_edit(e);
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    return -1;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int r = readline_process_char(ql_hal_stdin_rx_chr());
        if (r >= 0) {
            return r;
        }
    }
}

int readline_drop_line(ql_repl_scan_t *scan) {
    bool empty = rl.taking < 0;
    if (!empty && scan != nullptr) {
        char taken = (char)rl.taking;
        ql_repl_scan_feed(scan, &taken, 1);
    }
    rl.taking = -1;
    for (;;) {
        int c = ql_hal_stdin_rx_chr() & 0xFF;
        // An escape sequence's bytes are a key, never text nor the line's
        // end, as in a line being read.
        if (rl.escape_seq != ESEQ_NONE) {
            escape_key(c);
            continue;
        }
        if (is_line_end(c)) {
            if (takes_line_end(c)) {
                return 0;
            }
            continue;
        }
        if (c == CHAR_CTRL_C || (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && empty)) {
            return c;
        }
        rl.last_nl = 0;
        if (c == 27) {
            rl.escape_seq = ESEQ_ESC;
        } else if (c >= 32 && c != 127) {
            empty = false;
            if (scan != nullptr) {
                char text = (char)c;
                ql_repl_scan_feed(scan, &text, 1);
            }
        }
    }
}

void readline_drop_rest(void) {
    readline_drop_line(nullptr);
}

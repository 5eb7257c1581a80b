// The board's host files: every command-line option that names a host file
// declares it here with its role, and every such file is opened through
// nsi_open_host_file.
//
// At start, before any option's file is opened, one check refuses an output
// that names a file the board reads or holds, or the file of another output
// or held image; files are compared, not names (a symbolic or hard link, a
// relative path or `./` name the same file), so nothing is created,
// truncated or written before the refusal.  Names the board opens or makes
// later (an output opened by the program, a capture's temporary and its name
// made from the pattern) are checked again, by device and inode, as they are
// opened or replaced, before a byte is written; so is every output against
// the files another board holds (its images, locked): none is cut, written,
// removed or replaced.
//
// A file that is read or held must be a regular file: a folder, a device, a
// FIFO or a socket is refused with one line before anything reads it or
// waits on it.  An output may be a FIFO (a capture streamed to another
// program) or a character device (/dev/null): it is opened without waiting
// for a reader, and writes to it give way to the board's end.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum nsi_file_role {
    NSI_FILE_INPUT,   // read (an input trace, a certificate bundle)
    NSI_FILE_HELD,    // read and written in place while the board runs (an image)
    NSI_FILE_OUTPUT,  // written by the board (a trace, a log, a capture)
};

struct nsi_file_option {
    const char *option;              // the option's name as on the command line
    enum nsi_file_role role;
    char *const *path;               // the option's value; null when not given
    const char *default_path;        // the file used when not given (null: none)
    bool numbered;                   // `%d` in the path stands for a capture's number, `%%` for `%`
    bool through_temporary;          // written as NAME.part, then renamed (nsi_replace_host_file)
};

// Declares file options (at PRE_BOOT_1, beside nsi_add_options).
void nsi_add_file_options(const struct nsi_file_option *options, size_t count);
template <size_t N>
inline void nsi_add_file_options(const struct nsi_file_option (&options)[N]) {
    nsi_add_file_options(options, N);
}
// The check at start (after the command line is parsed, before any hook
// opens a file): ends the process with one line naming both options when two
// options would write over one file, or naming the option whose file is of
// the wrong kind.
void nsi_check_file_options(void);

enum nsi_file_use {
    NSI_FILE_READ,        // an existing regular file, read only
    NSI_FILE_UPDATE,      // an existing regular file, read and written in place
    NSI_FILE_READ_WRITE,  // a regular file read and written in place; a missing one is made
    NSI_FILE_WRITE,       // written from its start (made or truncated); may be a FIFO or a device
    NSI_FILE_APPEND,      // written at its end (made when missing); may be a FIFO or a device
};

// Opens `path` for `use` as the file of option `option` (close-on-exec).
// Never blocks: a FIFO output without a reader is not opened.  An output
// follows a symbolic link only when its name was that very link at the
// start's check; a link made since is refused as a wrong kind is.  A file that
// cannot be opened or is of the wrong kind gives one line naming the option:
// the process ends when `needed`, else the line is a warning and the answer
// -1.  `made` (optional) tells whether NSI_FILE_READ_WRITE made the file.
int nsi_open_host_file(const char *option, const char *path, enum nsi_file_use use, bool needed,
                       bool *made = nullptr);
// Reads the whole regular file of option `option` into `bytes`.  When it
// cannot, or the file holds more than `limit` bytes, one line naming the
// option: the process ends when `needed`, else the line is a warning and the
// answer false.  A read the board's end interrupts answers false.
bool nsi_read_host_file(const char *option, const char *path, bool needed, std::vector<uint8_t> *bytes,
                        size_t limit = SIZE_MAX);
// Writes all of `data` to a descriptor from nsi_open_host_file.  A FIFO
// whose reader does not keep up is waited on (nsi_host_wait_for_room);
// false when not everything was written.
// The one wait of every writer to a host output whose reader is behind
// (`fd` took no more bytes): up to 10 ms for room, `waits_on` (optional)
// naming the wait for the end's report.  True: write again.  Until the
// board's end the reader is waited for as long as it lives (flow control:
// nothing is lost); after it, only while the reader takes bytes: false
// once it took none for 2.5 s (since the end or its last bytes; a pipe's
// reader counts as it reads, though no room comes yet), or the writer found
// no room for 20 s, and at once for every later wait on `fd` until it
// takes some again, so that a reader that stopped holds the end only that
// long.
bool nsi_host_wait_for_room(int fd, const char *waits_on);
// The writer's bytes to `fd` were taken: after the end, the reader is
// alive (its wait goes on) and the end makes progress (its bound).
void nsi_host_reader_took(int fd);
bool nsi_write_host_file(int fd, const void *data, size_t size);
// A descriptor that writes where `fd` (an inherited stream: standard output
// or error) writes, but answers EAGAIN instead of waiting: for a pipe, a FIFO
// or a terminal, a description of its own opened non-blocking (the shell's
// description, shared with other processes, keeps its mode); for a regular
// file, which never waits, for a socket, which cannot be opened again, and
// for anything else that cannot, `fd` itself.  A pipe or terminal that
// cannot be opened again (no /proc, or a kind it refuses) is `fd` itself
// too, written only as far as cannot block.  Made once per `fd`; safe from
// any thread.  Written with nsi_host_write_nowait only.
int nsi_host_output_nowait(int fd);
// Writes what the descriptor nsi_host_output_nowait answered takes now:
// EAGAIN instead of a wait, also for a socket (sent without waiting, the
// description's own mode left as the other processes sharing it set it)
// and for a blocking pipe or terminal (written when poll finds room, at
// most PIPE_BUF bytes to a pipe, small pieces to a terminal).
ssize_t nsi_host_write_nowait(int fd, const void *data, size_t size);
// Writes `size` bytes to the standard stream `stream` (standard output or
// error), waiting for a reader that is behind (nsi_host_wait_for_room).
// False when not everything was written.
bool nsi_host_output_write(int stream, const void *data, size_t size);

// Puts `size` bytes of `data` in place as the whole new file `path`, the
// output of option `option` named while the board runs (a capture's name
// made from its pattern): written to `path`.part, made new for it (never
// opened through a link or a FIFO in its place, nor written over a file the
// board reads or holds), then renamed over `path`, so that whoever watches
// the name reads the file whole.  A name of a file the board reads or holds
// is never replaced.  On any failure one warning names the file, nothing is
// left under the temporary name, and the answer is false.
bool nsi_replace_host_file(const char *option, const char *path, const void *data, size_t size);

// `pattern` with each `%<letter>` replaced by `value` and each `%%` by `%`;
// false (and `out` unchanged) when any other `%` sequence appears.
bool nsi_expand_pattern(const char *pattern, char letter, const char *value, std::string *out);

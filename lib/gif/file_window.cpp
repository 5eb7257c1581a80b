// The GIF kit's buffered window over the caller's file: bytes come from
// ucFileBuf, refilled through pfnSeek and pfnRead when the logical position
// leaves it.
#include <cstring>

#include "lib/gif/gif_reader.h"

// The window covers offsets from iBufStart up to, not including, iBufStart + iBufLen, so a length
// of 0 holds nothing and forces a refill.
static bool in_window(const GIFIMAGE *gif) {
    return gif->iReadPos >= gif->iBufStart && gif->iReadPos < gif->iBufStart + gif->iBufLen;
}

static bool refill(GIFIMAGE *gif) {
    if (gif->iReadPos >= gif->GIFFile.iSize) {
        return false;
    }
    // Skips and rewinds move only iReadPos, so the stream is repositioned here, just before bytes
    // are needed; sequential refills need no seek.
    if (gif->GIFFile.iPos != gif->iReadPos) {
        gif->pfnSeek(&gif->GIFFile, gif->iReadPos);
    }
    gif->iBufStart = gif->iReadPos;
    gif->iBufLen = gif->pfnRead(&gif->GIFFile, gif->ucFileBuf, GIF_FILE_BUF_SIZE);
    // An error count must not become a window length; an empty window makes the read fail as at
    // the end of the file.
    if (gif->iBufLen < 0 || gif->iBufLen > GIF_FILE_BUF_SIZE) {
        gif->iBufLen = 0;
    }
    return gif->iBufLen > 0;
}

bool gif_read_byte(GIFIMAGE *gif, uint8_t *byte) {
    if (!in_window(gif) && !refill(gif)) {
        return false;
    }
    *byte = gif->ucFileBuf[gif->iReadPos - gif->iBufStart];
    gif->iReadPos++;
    return true;
}

bool gif_read_bytes(GIFIMAGE *gif, uint8_t *out, int n) {
    while (n > 0) {
        if (!in_window(gif) && !refill(gif)) {
            return false;
        }
        // A read may span windows: with 6 of 4096 bytes left and n = 13, 6 are copied, then 7
        // after a refill. On failure the bytes already copied stay consumed.
        int offset = gif->iReadPos - gif->iBufStart;
        int chunk = gif->iBufLen - offset < n ? gif->iBufLen - offset : n;
        memcpy(out, gif->ucFileBuf + offset, (size_t)chunk);
        out += chunk;
        n -= chunk;
        gif->iReadPos += chunk;
    }
    return true;
}

bool gif_skip(GIFIMAGE *gif, int32_t n) {
    // Comparing with the remaining bytes avoids overflow in iReadPos + n. Landing exactly on the
    // end succeeds.
    if (n > gif->GIFFile.iSize - gif->iReadPos) {
        gif->iReadPos = gif->GIFFile.iSize;
        return false;
    }
    gif->iReadPos += n;
    return true;
}

bool gif_skip_sub_blocks(GIFIMAGE *gif) {
    for (;;) {
        uint8_t length;
        if (!gif_read_byte(gif, &length)) {
            return false;
        }
        if (length == 0) {
            return true;
        }
        if (!gif_skip(gif, length)) {
            return false;
        }
    }
}

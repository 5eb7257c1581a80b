// Names: path segments in UTF-8, long names in UTF-16, the 8.3 short name
// that stands beside each long name, case folding for lookups, and the
// long-name checksum.
//
// Short names are made the way other systems make them, so that volumes
// stay readable everywhere: upper case, characters outside the short-name
// set replaced by '_', and a numeric tail (NAME~1.EXT) whenever the long
// name does not survive the conversion.  A name that fits 8.3 apart from
// being all lower case in its base or extension gets no long name: the
// entry's case bits record it.
#include "lib/fatfs/ff_internal.h"

// Code page 437, bytes 0x80 to 0xFF: how short names with such bytes,
// written by older systems, are shown.
static const WCHAR cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Lower-case ranges and how to reach the capital: either a fixed offset,
// or (pairs) every other code point, which maps to the one before it.
typedef struct {
    WCHAR first, last;
    int16_t delta;
    bool pairs;
} CaseRange;

static const CaseRange lower_ranges[] = {
    {0x0061, 0x007A, -0x20, false},   // a-z
    {0x00E0, 0x00F6, -0x20, false},   // Latin-1 letters
    {0x00F8, 0x00FE, -0x20, false},
    {0x00FF, 0x00FF, 0x0079, false},  // y diaeresis
    {0x0101, 0x012F, -1, true},       // Latin Extended-A
    {0x0133, 0x0137, -1, true},
    {0x013A, 0x0148, -1, true},
    {0x014B, 0x0177, -1, true},
    {0x017A, 0x017E, -1, true},
    {0x03B1, 0x03C1, -0x20, false},   // Greek
    {0x03C3, 0x03CB, -0x20, false},
    {0x0430, 0x044F, -0x20, false},   // Cyrillic
    {0x0450, 0x045F, -0x50, false},
    {0xFF41, 0xFF5A, -0x20, false},   // full-width Latin
};

WCHAR fat_upcase(WCHAR c) {
    if (c < 0x61) {
        return c;
    }
    for (const CaseRange &r : lower_ranges) {
        if (c >= r.first && c <= r.last) {
            if (r.pairs && ((c - r.first) & 1)) {
                return c;
            }
            return (WCHAR)(c + r.delta);
        }
    }
    return c;
}

// The inverse of fat_upcase over the same ranges.
static WCHAR lowcase(WCHAR c) {
    for (const CaseRange &r : lower_ranges) {
        WCHAR first = (WCHAR)(r.first + r.delta);
        WCHAR last = (WCHAR)(r.last + r.delta);
        if (c >= first && c <= last && (!r.pairs || ((c - first) & 1) == 0)) {
            return (WCHAR)(c - r.delta);
        }
    }
    return c;
}

bool fat_lfn_equal(const WCHAR *a, const WCHAR *b) {
    for (;; a++, b++) {
        if (fat_upcase(*a) != fat_upcase(*b)) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

BYTE fat_sfn_sum(const BYTE *sfn) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) {
        sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    }
    return sum;
}

// Decodes one UTF-8 character; returns 0xFFFFFFFF for malformed input.
static DWORD utf8_next(const BYTE **pp) {
    const BYTE *p = *pp;
    DWORD c = *p++;
    UINT extra;
    DWORD min;
    if (c < 0x80) {
        extra = 0;
        min = 0;
    } else if ((c & 0xE0) == 0xC0) {
        c &= 0x1F;
        extra = 1;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        c &= 0x0F;
        extra = 2;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        c &= 0x07;
        extra = 3;
        min = 0x10000;
    } else {
        return 0xFFFFFFFF;
    }
    for (UINT i = 0; i < extra; i++) {
        if ((*p & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        c = c << 6 | (*p++ & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0xFFFFFFFF;
    }
    *pp = p;
    return c;
}

// A name's length without the trailing dots and spaces a lookup drops.
static UINT name_length(const TCHAR *name, UINT len) {
    while (len > 0 && (name[len - 1] == '.' || name[len - 1] == ' ')) {
        len--;
    }
    return len;
}

bool f_same_name(const TCHAR *a, UINT a_len, const TCHAR *b, UINT b_len) {
    a_len = name_length(a, a_len);
    b_len = name_length(b, b_len);
    const BYTE *p = (const BYTE *)a;
    const BYTE *q = (const BYTE *)b;
    const BYTE *p_end = p + a_len;
    const BYTE *q_end = q + b_len;
    // ASCII first, the usual case, without decoding.
    for (; p < p_end && q < q_end && *p < 0x80 && *q < 0x80; p++, q++) {
        BYTE c = *p >= 'a' && *p <= 'z' ? (BYTE)(*p - 0x20) : *p;
        BYTE d = *q >= 'a' && *q <= 'z' ? (BYTE)(*q - 0x20) : *q;
        if (c != d) {
            return false;
        }
    }
    while (p < p_end && q < q_end) {
        DWORD c = utf8_next(&p);
        DWORD d = utf8_next(&q);
        if (c == 0xFFFFFFFF || d == 0xFFFFFFFF) {
            return a_len == b_len && memcmp(a, b, a_len) == 0;
        }
        // Characters past the 16-bit range have no case.
        if (c < 0x10000 && d < 0x10000 ? fat_upcase((WCHAR)c) != fat_upcase((WCHAR)d) : c != d) {
            return false;
        }
    }
    return p == p_end && q == q_end;
}

DWORD f_name_key(const TCHAR *name, UINT len) {
    len = name_length(name, len);
    const BYTE *p = (const BYTE *)name;
    const BYTE *end = p + len;
    DWORD key = 2166136261u;
    while (p < end) {
        DWORD c = *p;
        if (c < 0x80) {
            c = c >= 'a' && c <= 'z' ? c - 0x20 : c;
            p++;
        } else {
            c = utf8_next(&p);
            if (c == 0xFFFFFFFF) {
                // Such a name is the same only as its own bytes.
                key = 0x9E3779B9u;
                for (UINT i = 0; i < len; i++) {
                    key = (key ^ (BYTE)name[i]) * 16777619u;
                }
                return key;
            }
            c = c < 0x10000 ? fat_upcase((WCHAR)c) : c;
        }
        key = (key ^ c) * 16777619u;
    }
    return key;
}

static bool is_separator(TCHAR c) {
    return c == '/' || c == '\\';
}

// Characters a short name cannot hold although a long name can.
static bool sfn_replaced(WCHAR c) {
    return c >= 0x80 || strchr("+,;=[]", (int)c) != nullptr;
}

// Builds the short form of lfnbuf[0..len) into sfnbuf and notes in ns_flag
// whether the conversion lost anything and whether a long name is needed.
static void make_sfn(FATFS *fs, UINT len) {
    const WCHAR *lfn = fs->lfnbuf;
    BYTE *sfn = fs->sfnbuf;
    memset(sfn, ' ', 11);
    sfn[11] = 0;
    BYTE flags = 0;
    UINT i = 0;
    while (i < len && (lfn[i] == ' ' || lfn[i] == '.')) {
        flags |= NS_LOSS;
        i++;
    }
    UINT dot = len;
    for (UINT k = len; k > i; k--) {
        if (lfn[k - 1] == '.') {
            dot = k - 1;
            break;
        }
    }
    BYTE cases[2] = {0, 0};   // per part: bit 1 lower seen, bit 2 upper seen
    UINT n[2] = {0, 0};
    const UINT cap[2] = {8, 3};
    for (UINT k = i; k < len; k++) {
        UINT part = k < dot ? 0 : 1;
        if (k == dot) {
            continue;
        }
        WCHAR c = lfn[k];
        if (c == ' ' || (part == 0 && c == '.')) {
            flags |= NS_LOSS;
            continue;
        }
        if (n[part] == cap[part]) {
            flags |= NS_LOSS;
            continue;
        }
        BYTE b;
        if (sfn_replaced(c)) {
            flags |= NS_LOSS;
            b = '_';
        } else if (c >= 'a' && c <= 'z') {
            cases[part] |= 1;
            b = (BYTE)(c - 0x20);
        } else {
            if (c >= 'A' && c <= 'Z') {
                cases[part] |= 2;
            }
            b = (BYTE)c;
        }
        sfn[(part ? 8 : 0) + n[part]++] = b;
    }
    if (n[0] == 0) {
        flags |= NS_LOSS;
        sfn[0] = '_';
    }
    if ((flags & NS_LOSS) || cases[0] == 3 || cases[1] == 3) {
        flags |= NS_LFN;
    } else {
        if (cases[0] == 1) {
            flags |= NS_BODY;
        }
        if (cases[1] == 1) {
            flags |= NS_EXT;
        }
    }
    fs->ns_flag = flags;
}

// Parses the path segment at *path into lfnbuf (UTF-16) and its short form,
// and moves *path past the segment and the separators after it.
FRESULT fat_parse_segment(FATFS *fs, const TCHAR **path) {
    const BYTE *p = (const BYTE *)*path;
    UINT len = 0;
    while (*p != 0 && !is_separator((TCHAR)*p)) {
        DWORD c = utf8_next(&p);
        if (c == 0xFFFFFFFF || c < 0x20 || c == 0x7F || (c < 0x80 && strchr("\"*:<>?|", (int)c))) {
            return FR_INVALID_NAME;
        }
        if (c >= 0x10000) {
            if (len + 2 > FF_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            c -= 0x10000;
            fs->lfnbuf[len++] = (WCHAR)(0xD800 | (c >> 10));
            fs->lfnbuf[len++] = (WCHAR)(0xDC00 | (c & 0x3FF));
        } else {
            if (len + 1 > FF_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            fs->lfnbuf[len++] = (WCHAR)c;
        }
    }
    while (is_separator((TCHAR)*p)) {
        p++;
    }
    *path = (const TCHAR *)p;
    BYTE last = *p == 0 ? NS_LAST : 0;
    fs->lfnbuf[len] = 0;
    if ((len == 1 && fs->lfnbuf[0] == '.') || (len == 2 && fs->lfnbuf[0] == '.' && fs->lfnbuf[1] == '.')) {
        memset(fs->sfnbuf, ' ', 11);
        memset(fs->sfnbuf, '.', len);
        fs->sfnbuf[11] = 0;
        fs->ns_flag = NS_DOT | last;
        return FR_OK;
    }
    // Trailing dots and spaces are not part of a name.
    while (len > 0 && (fs->lfnbuf[len - 1] == ' ' || fs->lfnbuf[len - 1] == '.')) {
        len--;
    }
    if (len == 0) {
        return FR_INVALID_NAME;
    }
    fs->lfnbuf[len] = 0;
    make_sfn(fs, len);
    fs->ns_flag |= last;
    return FR_OK;
}

// Short name `sfn` with the numeric tail ~n, as NAME~N.EXT (11 bytes).
void fat_sfn_with_tail(const BYTE *sfn, DWORD n, BYTE *out) {
    char digits[12];
    UINT nd = 0;
    do {
        digits[nd++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0 && nd < 7);
    UINT body = 0;
    while (body < 8 && sfn[body] != ' ') {
        body++;
    }
    UINT keep = body < 7 - nd ? body : 7 - nd;
    memset(out, ' ', 8);
    memcpy(out, sfn, keep);
    out[keep] = '~';
    for (UINT i = 0; i < nd; i++) {
        out[keep + 1 + i] = (BYTE)digits[nd - 1 - i];
    }
    memcpy(out + 8, sfn + 8, 3);
}

static UINT sfn_part_to_wide(const BYTE *src, UINT n, bool lower, WCHAR *out) {
    while (n > 0 && src[n - 1] == ' ') {
        n--;
    }
    for (UINT i = 0; i < n; i++) {
        BYTE b = src[i];
        if (i == 0 && b == 0x05) {
            b = DDEM;
        }
        WCHAR c = b >= 0x80 ? cp437_high[b - 0x80] : b;
        out[i] = lower ? lowcase(c) : c;
    }
    return n;
}

// The short name of entry `ent` as text NAME.EXT, in lower case where the
// entry's case bits say so.
UINT fat_sfn_to_wide(const BYTE *ent, bool apply_case, WCHAR *out) {
    BYTE nt = apply_case ? ent[DIR_NTres] : 0;
    UINT n = sfn_part_to_wide(ent + DIR_Name, 8, nt & NT_BODY_LOWER, out);
    WCHAR ext[3];
    UINT ne = sfn_part_to_wide(ent + DIR_Name + 8, 3, nt & NT_EXT_LOWER, ext);
    if (ne > 0) {
        out[n++] = '.';
        for (UINT i = 0; i < ne; i++) {
            out[n++] = ext[i];
        }
    }
    out[n] = 0;
    return n;
}

void fat_sfn_to_text(const BYTE *ent, bool apply_case, char *dst) {
    WCHAR wide[13];
    fat_sfn_to_wide(ent, apply_case, wide);
    // The 8.3 form, as a lookup compares it: at most 12 characters of up to
    // 3 bytes each (the size of FILINFO's altname).
    fat_utf16_to_utf8(wide, dst, apply_case ? FF_LFN_BUF + 1 : 37);
}

// Converts a NUL-terminated UTF-16 string; stops at a character boundary
// when `size` (counting the terminating NUL) runs out.
UINT fat_utf16_to_utf8(const WCHAR *src, char *dst, UINT size) {
    UINT n = 0;
    while (*src != 0) {
        DWORD c = *src++;
        if (c >= 0xD800 && c <= 0xDBFF && *src >= 0xDC00 && *src <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*src++ - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        BYTE buf[4];
        UINT len;
        if (c < 0x80) {
            buf[0] = (BYTE)c;
            len = 1;
        } else if (c < 0x800) {
            buf[0] = (BYTE)(0xC0 | c >> 6);
            buf[1] = (BYTE)(0x80 | (c & 0x3F));
            len = 2;
        } else if (c < 0x10000) {
            buf[0] = (BYTE)(0xE0 | c >> 12);
            buf[1] = (BYTE)(0x80 | ((c >> 6) & 0x3F));
            buf[2] = (BYTE)(0x80 | (c & 0x3F));
            len = 3;
        } else {
            buf[0] = (BYTE)(0xF0 | c >> 18);
            buf[1] = (BYTE)(0x80 | ((c >> 12) & 0x3F));
            buf[2] = (BYTE)(0x80 | ((c >> 6) & 0x3F));
            buf[3] = (BYTE)(0x80 | (c & 0x3F));
            len = 4;
        }
        if (n + len + 1 > size) {
            break;
        }
        memcpy(dst + n, buf, len);
        n += len;
    }
    if (size > 0) {
        dst[n] = 0;
    }
    return n;
}

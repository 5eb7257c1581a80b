// The GIF decoder kit: reads a GIF file through the caller's read and seek
// functions and hands each decoded line of a frame to the caller's draw
// function.  Its whole state lives in one GIFIMAGE record that the caller
// embeds (file window, line buffer, LZW tables), so decoding allocates
// nothing.  Canvases wider than GIF_MAX_WIDTH are refused.
#pragma once
#include <cstdint>

#define GIF_MAX_WIDTH 320
#define GIF_FILE_BUF_SIZE 4096
#define GIF_LZW_CODES 4096

// iError values.
enum {
    GIF_SUCCESS = 0,
    GIF_DECODE_ERROR = 1,  // LZW codes out of range, a block of an unknown kind
    GIF_TOO_WIDE = 2,      // canvas wider than GIF_MAX_WIDTH
    GIF_BAD_FILE = 3,      // not a GIF header, an empty canvas, or no frame at all
    GIF_EARLY_EOF = 4,     // the file ends inside a block
};

// Palette types of GIF_begin.
enum {
    GIF_PALETTE_RGB565_BE = 1,  // pPalette: RGB565 with its two bytes exchanged
    GIF_PALETTE_RGB888 = 2,     // pPalette24: red, green, blue bytes
};

struct GIFFILE {
    int32_t iPos;   // the stream's position
    int32_t iSize;  // the file's size
    uint8_t *pData;
    uint32_t fHandle;  // the caller's handle of the file
};

// One decoded line: pixel x of the line lies at canvas (iX + x, iY + y).
struct GIFDRAW {
    int iX, iY;     // frame origin on the canvas
    int y;          // line within the frame
    int iWidth;     // pixels in pPixels (the frame width, at most GIF_MAX_WIDTH)
    int iHeight;    // frame height
    void *pUser;
    uint8_t *pPixels;      // one colour index per pixel
    uint16_t *pPalette;    // 256 colours (palette type 1)
    uint8_t *pPalette24;   // 256 RGB triplets (palette type 2)
    uint8_t ucTransparent;
    uint8_t ucHasTransparency;
    uint8_t ucDisposalMethod;
};

struct GIFINFO {
    int32_t iFrameCount;
    int32_t iDuration;  // milliseconds, all frames
    int32_t iMaxDelay;
    int32_t iMinDelay;
};

// Read answers the count read (0 at the end); seek answers the new position.
// Either may leave by a non-local exit of the caller's; the record stays
// usable for GIF_begin afterwards.
typedef int32_t GIF_READ_CALLBACK(GIFFILE *file, uint8_t *buf, int32_t len);
typedef int32_t GIF_SEEK_CALLBACK(GIFFILE *file, int32_t position);
typedef void GIF_DRAW_CALLBACK(GIFDRAW *draw);
typedef void *GIF_OPEN_CALLBACK(const char *name, int32_t *size);
typedef void GIF_CLOSE_CALLBACK(void *handle);

struct GIFIMAGE {
    int32_t iCanvasWidth, iCanvasHeight;
    int iError;
    GIF_READ_CALLBACK *pfnRead;
    GIF_SEEK_CALLBACK *pfnSeek;
    GIF_DRAW_CALLBACK *pfnDraw;
    GIF_OPEN_CALLBACK *pfnOpen;  // not used: the caller opens the file
    GIF_CLOSE_CALLBACK *pfnClose;
    GIFFILE GIFFile;

    uint8_t ucPaletteType;
    uint8_t ucGlobalColours;  // entries of the global table less one; 0 with none
    bool bGlobalTable;
    int32_t iFirstFrame;  // file offset of the first block after the header
    int32_t iReadPos;     // the decoder's logical position
    int32_t iBufStart;    // file offset of ucFileBuf[0]
    int32_t iBufLen;      // bytes valid in ucFileBuf
    uint8_t ucGlobal24[768];
    uint8_t ucFrame24[768];
    uint16_t usPalette[256];
    uint8_t ucLine[GIF_MAX_WIDTH];
    uint8_t ucFileBuf[GIF_FILE_BUF_SIZE];
    uint16_t usPrefix[GIF_LZW_CODES];
    uint8_t ucSuffix[GIF_LZW_CODES];
    uint8_t ucStack[GIF_LZW_CODES + 1];
};

// Clears the record and records the palette type.
void GIF_begin(GIFIMAGE *gif, uint8_t palette_type);
// Reads the header and the global colour table: 1, or 0 with iError set.
int GIF_init(GIFIMAGE *gif);
// Walks every frame once (no decoding) and fills info; playing then starts
// at the first frame.
void GIF_getInfo(GIFIMAGE *gif, GIFINFO *info);
// Decodes the next frame, calling pfnDraw once per line, and stores its
// delay in milliseconds.  Answers 1 when more frames follow, 0 after the
// last one (the next call plays the first again), -1 on an error (iError).
int GIF_playFrame(GIFIMAGE *gif, int *delay_ms, void *user);

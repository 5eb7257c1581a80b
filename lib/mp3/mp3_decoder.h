// The MP3 frame decoder kit: MPEG audio Layer III, one frame per call, into
// interleaved signed 16-bit samples.  Callers keep the stream bytes
// themselves and hand the kit a pointer to the next frame; the kit says how
// much of it a frame took.
//
// Every handle has a state of its own (its own decoder over libmpg123), so
// freeing one decoder never touches another.  Input is untrusted: every call
// reads only the bytes it is given, and a call that needs more says so.
#pragma once
#include <cstdint>

// Results of MP3Decode.  The source relies on the first two; every other
// negative value is a frame the decoder could not use.
enum {
    ERR_MP3_NONE = 0,
    ERR_MP3_INDATA_UNDERFLOW = -1,    // the bytes given hold less than one frame
    ERR_MP3_MAINDATA_UNDERFLOW = -2,  // the frame needs data of earlier frames not seen
    ERR_MP3_OUT_OF_MEMORY = -4,
    ERR_MP3_NULL_POINTER = -5,
    ERR_MP3_INVALID_FRAMEHEADER = -6,  // not a Layer III header this kit decodes
    ERR_MP3_INVALID_DATA = -9,         // the decoder refused the frame's contents
};

// What a frame header says.
struct MP3FrameInfo {
    int bitrate;        // bits per second
    int nChans;         // 1 or 2
    int samprate;       // samples per second per channel
    int bitsPerSample;  // always 16
    int outputSamps;    // samples one decoded frame yields, all channels
    int layer;          // always 3
    int version;        // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
};

// A frame header as read from four bytes, with the length of its frame.
struct mp3_frame_header {
    MP3FrameInfo info;
    int frame_bytes;  // header included
};

// The largest output of one frame, in samples (1152 per channel, stereo).
constexpr int kMP3MaxOutputSamples = 2304;

struct _MP3DecInfo;
typedef _MP3DecInfo *HMP3Decoder;

// A decoder with a cleared state; null when it cannot be had.
HMP3Decoder MP3InitDecoder(void);
// Frees the decoder (null is allowed).
void MP3FreeDecoder(HMP3Decoder decoder);
// Forgets everything the decoder kept of earlier frames, as after
// MP3InitDecoder: the next frame starts a new stream.
void MP3ClearDecoder(HMP3Decoder decoder);

// The offset of the first byte 0xFF followed by a byte of 0xE0 or more in
// the `count` bytes at `bytes`; negative when there is none.
int MP3FindSyncWord(const unsigned char *bytes, int count);

// Parses the four header bytes at `bytes`: true for a Layer III header of
// a fixed bit rate, filling `header`.
bool mp3_parse_frame_header(const unsigned char *bytes, mp3_frame_header *header);

// 0 when a Layer III frame header starts at `bytes` (four bytes are read),
// filling `info`; non-zero otherwise.
int MP3GetNextFrameInfo(HMP3Decoder decoder, MP3FrameInfo *info, const unsigned char *bytes);

// Decodes the frame at *in (of the *bytes_left bytes there) into `output`,
// which holds kMP3MaxOutputSamples samples; on 0 and
// ERR_MP3_MAINDATA_UNDERFLOW moves *in past the frame and lowers
// *bytes_left by its length (the output of the second is silence).  After
// ERR_MP3_INDATA_UNDERFLOW nothing moved; after any other error *in has
// moved past the bad frame when its header could be read.  `use_size` must
// be 0.
int MP3Decode(HMP3Decoder decoder, unsigned char **in, int *bytes_left, short *output, int use_size);

// Finds the next Layer III frame header from *in on (skipping bytes that
// are none) and decodes that frame as MP3Decode does, filling `info`.
// Answers MP3Decode's result, or ERR_MP3_INDATA_UNDERFLOW when no whole
// frame is left.  Always moves on by at least one byte unless it answers
// ERR_MP3_INDATA_UNDERFLOW.  For programs that hold a whole file.
int mp3_decode_next_frame(HMP3Decoder decoder, unsigned char **in, int *bytes_left, short *output,
                          MP3FrameInfo *info);

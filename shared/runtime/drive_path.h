// Where the code a drive write runs for each call and block lies.
#pragma once

// The functions a write to the drive runs for every call and every block,
// from the file's write through the FAT engine and the disk hooks to the
// flash journal and the flash image, lie together in one run of the text
// (the linker gathers every .text.hot.* section): a Python loop writing a
// file runs all of them beside the interpreter's own code, and spread over
// the text among the engine's cold code (mounting, formatting, settling
// failed closes) they contend for the same sets of the processor's
// instruction cache, which a busy machine shares, and the write slows by a
// third.  A function used only by rarer work stays out: it would push the
// rest apart.
#define DRIVE_PATH __attribute__((section(".text.hot.drive")))

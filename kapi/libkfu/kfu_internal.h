// Internal helpers shared by the file utility library's sources.
#pragma once

#include "kfu.h"

// Reverse the bytes of count items of size bytes in place: 2-byte items swapped,
// 4-byte items reversed, every other size above 1 reversed in groups of 8 bytes.
void ikfuSwapItems(void *data, int64_t count, int size);

// Raw access to what lies under a handle: the input stream object through the
// callbacks, or the C stream.
int64_t ikfuRawRead(kfuFile *file, void *buffer, int64_t count);
int ikfuRawSeek(kfuFile *file, int64_t offset, int whence);
int64_t ikfuRawTell(kfuFile *file);

// Decide how a read handle delivers the data at its section offset (gzip, plain,
// or a zlib section of length compressed bytes when section is set); headerCode
// reports a failed read of the two magic bytes.
int ikfuReadPrepare(kfuFile *file, bool section, int64_t length, int headerCode);

// A new descriptor on the handle's file moved to offset (< 0: the end): a duplicate
// of an outside stream's descriptor, else the path opened anew.
int ikfuDescriptorAt(kfuFile *file, int64_t offset, bool write);

// A gzip stream on such a descriptor ("wb" or "rb"); the two codes report a
// missing descriptor and a failed gzip stream.
int ikfuGzipAt(kfuFile *file, int64_t offset, bool write, int descriptorCode, int gzipCode);

// Token text buffer of the text readers (257 bytes at first, doubled when full).
// The append past KFU_TOKEN_LIMIT bytes reports error 2034 and returns false.
void ikfuTokenStart(kfuFile *file);
void ikfuTokenClear(kfuFile *file);
bool ikfuTokenAppend(kfuFile *file, int byte);
void ikfuTableFillLengths(kfuToken *table);

// Byte reads of the text readers: line feeds count lines; a line feed given back
// is taken off the count, so it counts once when read again.
int ikfuGetCounted(kfuFile *file);
void ikfuGiveBack(kfuFile *file, int byte);

// Monitor helper of the "kfu" module.
bool ikfuMonitor(uint32_t bit);

// Opening modes honouring the text flag.
inline const char *ikfuMode(const kfuFile *file, const char *binary, const char *text) {
  return (file->flags & KFU_TEXT) ? text : binary;
}

// Default buffer of the C streams the library opens itself.
enum { KFU_STDIO_BUFFER = 65536, KFU_GZ_BUFFER = 131072 };

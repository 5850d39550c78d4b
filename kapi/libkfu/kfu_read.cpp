// Reading: gzip detection, sections, the inflating chunk buffer, seeks and lines.
#include "kfu_internal.h"

#include "kpg.h"

#include <cstdlib>
#include <cstring>

namespace {

// Both flags matter: a compressed write handle must not enter the inflating paths.
bool isCompressedRead(const kfuFile *file) {
  return (file->flags & (KFU_COMPRESSED | KFU_WRITE)) == KFU_COMPRESSED;
}

// Buffers are made on first need and kept across reopens. The input buffer serves just the
// handle's own inflater, as gzread does its own input buffering.
void allocateBuffers(kfuFile *file, bool input) {
  if (!file->outBuffer) file->outBuffer = static_cast<unsigned char *>(kpgMalloc(KFU_BUFFER_SIZE));
  if (input && !file->inBuffer)
    file->inBuffer = static_cast<unsigned char *>(kpgMalloc(KFU_BUFFER_SIZE));
}

void dropDecoders(kfuFile *file) {
  if (file->gz) gzclose(file->gz);
  file->gz = nullptr;
  if (file->inflater) {
    inflateEnd(file->inflater);
    free(file->inflater);
    file->inflater = nullptr;
  }
}

// A fresh inflater at the section offset; window 15 for the zlib form, -15 raw.
int startInflater(kfuFile *file, int window, int code, const char *format) {
  if (file->inflater) {
    inflateEnd(file->inflater);
    free(file->inflater);
  }
  // Zeroed memory matters: inflateInit2 reads the allocator and input fields, and null allocators
  // select zlib's defaults.
  file->inflater = static_cast<z_stream *>(kpgCalloc(1, sizeof(z_stream)));
  if (inflateInit2(file->inflater, window) != Z_OK) {
    free(file->inflater);
    file->inflater = nullptr;
    return kpgError(code, 1, format, file->path);
  }
  // Remembered so that restartSection can start again in the same format.
  file->inflateWindow = window;
  file->inflateEnded = 0;
  file->sectionConsumed = 0;
  return 0;
}

// The raw position must be at the section start before the inflater begins. A length of 0 or less
// means no limit on the input.
int startSectionInflater(kfuFile *file, int window, int64_t length) {
  if (ikfuRawSeek(file, file->sectionOffset, SEEK_SET) < 0)
    return kpgError(2000, 1, "Failed to read header section for file  [%s]\n", file->path);
  allocateBuffers(file, true);
  if (startInflater(file, window, 2000, "Failed to initialize compress for file [%s]\n") < 0)
    return -1;
  file->sectionLength = length;
  // Set last, so a failed start does not mark the handle as compressed.
  file->flags |= KFU_COMPRESSED;
  return 0;
}

// Gzip data at the section offset read through zlib's gzip stream.
int openGzipSection(kfuFile *file) {
  // A caller's stream, or data that starts further into the file, goes through ikfuGzipAt. A file
  // that is gzip from offset 0 is reopened by path instead, and its stdio stream is closed first.
  if ((file->flags & KFU_OUTSIDE) || file->sectionOffset != 0) {
    if (!(file->flags & KFU_OUTSIDE) && file->stream) {
      fclose(file->stream);
      file->stream = nullptr;
    }
    if (ikfuGzipAt(file, file->sectionOffset, false, 2001, 2002) < 0) return -1;
  } else {
    fclose(file->stream);
    file->stream = nullptr;
    file->gz = kfuGzOpen(file->path, ikfuMode(file, "rb", "r"));
    if (!file->gz) return kpgError(2002, 1, "Failed to reopen file [%s]\n", file->path);
  }
  file->flags |= KFU_COMPRESSED;
  allocateBuffers(file, false);
  return 0;
}

// The next chunk from the handle's own inflater: > 0 bytes, 0 at the end of the
// stream, -1 after a reported error. Input that runs out before the stream's end
// is a truncated section.
int inflateChunk(kfuFile *file, int code) {
  z_stream *z = file->inflater;
  if (file->inflateEnded) return 0;
  z->next_out = file->outBuffer;
  z->avail_out = KFU_BUFFER_SIZE;
  for (;;) {
    if (z->avail_in > 0) {
      int result = inflate(z, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        file->inflateEnded = 1;
        break;
      }
      // Z_BUF_ERROR just means no progress was possible, which more input can cure, so it does not
      // end the read.
      if (result != Z_OK && result != Z_BUF_ERROR)
        return kpgError(code, 1, "inflate failed %d\n", result);
      // Returns as soon as there is some output, so a chunk is often shorter than the buffer.
      if (z->avail_out < KFU_BUFFER_SIZE) break;
      continue;
    }
    int64_t want = KFU_BUFFER_SIZE;
    if (file->sectionLength > 0) {
      // Stops input at the section's end: with 100 bytes left, at most 100 are read, and the bytes
      // of whatever follows stay out of the inflater.
      int64_t left = file->sectionLength - file->sectionConsumed;
      want = left < want ? left : want;
    }
    int64_t got = want > 0 ? ikfuRawRead(file, file->inBuffer, want) : 0;
    if (got <= 0) {
      if (z->avail_out < KFU_BUFFER_SIZE) break;
      return kpgError(code, 1, "inflate failed %d\n", Z_BUF_ERROR);
    }
    file->sectionConsumed += got;
    z->next_in = file->inBuffer;
    z->avail_in = static_cast<uInt>(got);
  }
  // Can be 0 when the stream's end arrives without further output, which callers take as the end
  // of data.
  return static_cast<int>(KFU_BUFFER_SIZE - z->avail_out);
}

int gzipChunk(kfuFile *file, int code) {
  int got = gzread(file->gz, file->outBuffer, KFU_BUFFER_SIZE);
  int error = Z_OK;
  // A zero from gzread can be the end or a failure, so the error state decides between them.
  if (got <= 0) gzerror(file->gz, &error);
  if (got < 0 || (got == 0 && error != Z_OK))
    return kpgError(code, 1, "inflate failed %d\n", error);
  return got;
}

// Produce the next chunk into the output buffer; 0 at the end of the data.
int fillChunk(kfuFile *file, int code) {
  // bufferBase is the uncompressed offset of the first buffer byte, so bufferBase + cursor is the
  // read position. Moving past the old chunk first keeps this true: after a first chunk of 4096
  // bytes the base is 4096.
  file->bufferBase += file->bufferCount;
  file->bufferCount = 0;
  file->cursor = 0;
  int got = file->gz ? gzipChunk(file, code) : file->inflater ? inflateChunk(file, code) : -1;
  // At the end or on an error the buffer stays empty and bufferBase marks where the data stopped.
  if (got > 0) file->bufferCount = got;
  return got;
}

// Restart the data of a compressed handle from its section start.
int restartSection(kfuFile *file) {
  if (file->gz) {
    if (gzrewind(file->gz) != 0) return -1;
  } else if (file->inflater) {
    if (ikfuRawSeek(file, file->sectionOffset, SEEK_SET) < 0) return -1;
    if (startInflater(file, file->inflateWindow, 2003,
                      "Failed to initialize compress for file [%s] (ii)\n") < 0)
      return -1;
  } else {
    return -1;
  }
  file->bufferBase = 0;
  file->bufferCount = 0;
  file->cursor = 0;
  return 0;
}

// Inflate to the end of the data; the position reached is the size.
int findCompressedSize(kfuFile *file) {
  // The size is worked out once; reopenSection sets it back to -1. When it has to be found, the
  // position ends up at the end of data, so callers must seek afterwards.
  if (file->size >= 0) return 0;
  file->flags &= ~KFU_PUSHED_BYTE;
  for (;;) {
    int got = fillChunk(file, 2004);
    if (got < 0) return -1;
    if (got == 0) break;
  }
  // The last, empty fill has already moved the base past the final chunk: chunks of 4096, 4096 and
  // 100 give 8292.
  file->size = file->bufferBase;
  file->cursor = 0;
  return 0;
}

// Offsets count uncompressed bytes from the section start. Targets inside the buffer just move the
// cursor, later ones inflate forward, and earlier ones inflate again from the start.
int compressedSeek(kfuFile *file, int64_t offset, int whence) {
  int64_t target = offset;
  if (whence == SEEK_CUR) target += file->bufferBase + file->cursor;
  if (whence == SEEK_END) {
    if (findCompressedSize(file) < 0) return -1;
    target += file->size;
  }
  // A byte given back sits before the buffer (cursor -1): a seek that fails
  // early keeps it, and one that gets past this point leaves the cursor inside
  // the buffer.
  if (target < 0) return -1;
  file->flags &= ~KFU_PUSHED_BYTE;
  if (target < file->bufferBase && restartSection(file) < 0) {
    file->cursor = file->bufferCount;
    return -1;
  }
  // A target equal to the end of the buffer needs no fill, so seeking exactly to the end of data
  // succeeds. One beyond it fails and leaves the position at the end.
  while (target > file->bufferBase + file->bufferCount) {
    int got = fillChunk(file, 2004);
    if (got <= 0) {
      file->cursor = file->bufferCount;
      return -1;
    }
  }
  // With a base of 8192, target 9000 puts the cursor at 808.
  file->cursor = target - file->bufferBase;
  return 0;
}

// One byte of compressed data: 0..255 or -1.
int compressedByte(kfuFile *file, int code) {
  if (file->flags & KFU_PUSHED_BYTE) {
    file->flags &= ~KFU_PUSHED_BYTE;
    // Undoes the step back made by kfuFileUngetChar. The pushed byte must be handled before the
    // cursor is used as an index, because the cursor may be -1.
    file->cursor++;
    return file->pushedByte;
  }
  if (file->cursor >= file->bufferCount && fillChunk(file, code) <= 0) return -1;
  return file->outBuffer[file->cursor++];
}

// Copies across as many chunks as needed. If the data ends early it returns -1, with the bytes
// already copied consumed.
int compressedRead(kfuFile *file, unsigned char *out, int64_t total) {
  while (total > 0) {
    if (file->flags & KFU_PUSHED_BYTE) {
      *out++ = static_cast<unsigned char>(compressedByte(file, 2013));
      --total;
      continue;
    }
    if (file->cursor >= file->bufferCount && fillChunk(file, 2013) <= 0) return -1;
    int64_t have = file->bufferCount - file->cursor;
    int64_t take = have < total ? have : total;
    memcpy(out, file->outBuffer + file->cursor, static_cast<size_t>(take));
    file->cursor += take;
    out += take;
    total -= take;
  }
  return 0;
}

// One plain byte; a byte pushed back on a stream-object handle comes first.
int plainByte(kfuFile *file) {
  if (file->flags & KFU_PUSHED_BYTE) {
    file->flags &= ~KFU_PUSHED_BYTE;
    return file->pushedByte;
  }
  // On these handles kfuFileUngetChar uses ungetc, so getc returns a pushed byte by itself.
  if (file->stream && !file->inputStream) {
    int c = getc(file->stream);
    return c == EOF ? -1 : c;
  }
  unsigned char byte;
  return ikfuRawRead(file, &byte, 1) == 1 ? byte : -1;
}

int nextByte(kfuFile *file) {
  if (isCompressedRead(file)) return compressedByte(file, 2013);
  return plainByte(file);
}

// Moves a read handle to another section: old decoders go first, then the stream is reopened if
// gzip reading had closed it, and the position state is reset before the new section is prepared.
int reopenSection(kfuFile *file, int compressed, int64_t offset, int64_t length, int headerCode) {
  if (!file) return -1;
  if (!(file->flags & KFU_READ))
    return kpgError(2011, 1, "Bad file passed to kfuFileWriteReopen\n");
  dropDecoders(file);
  if (!file->stream && !file->inputStream) {
    file->stream = kpgFopen(file->path, ikfuMode(file, "rb", "r"));
    if (!file->stream) return kpgError(2012, 1, "Failed to reopen file [%s]\n", file->path);
    setvbuf(file->stream, nullptr, _IOFBF, KFU_STDIO_BUFFER);
  }
  // Pushed bytes and tokens belong to the old position and must not appear in the new section.
  file->flags &= ~(KFU_COMPRESSED | KFU_PUSHED_BYTE | KFU_PUSHED_TOKEN);
  file->sectionOffset = offset;
  file->size = -1;
  file->bufferBase = 0;
  file->cursor = 0;
  file->bufferCount = 0;
  if (ikfuRawSeek(file, offset, SEEK_SET) < 0)
    return kpgError(2012, 1, "Failed to reopen file [%s]\n", file->path);
  return ikfuReadPrepare(file, compressed != 0, length, headerCode);
}

} // namespace

// With section set, the data is taken as a zlib stream without looking at it. Otherwise the first
// two bytes decide between gzip and plain, so a section of fewer than two bytes is an error.
int ikfuReadPrepare(kfuFile *file, bool section, int64_t length, int headerCode) {
  if (section) return startSectionInflater(file, 15, length);
  unsigned char magic[2];
  // The second seek puts the two bytes back in reach, since plain data starts with them.
  if (ikfuRawSeek(file, file->sectionOffset, SEEK_SET) < 0 || ikfuRawRead(file, magic, 2) != 2 ||
      ikfuRawSeek(file, file->sectionOffset, SEEK_SET) < 0)
    return kpgError(headerCode, 1, "Failed to read header section for file  [%s]\n", file->path);
  if (magic[0] != 0x1F || magic[1] != 0x8B) {
    file->flags &= ~KFU_COMPRESSED;
    return 0;
  }
  if (file->inputStream) {
    // A stream object has no descriptor for zlib's gzip reader: skip the fixed
    // gzip header and inflate the raw deflate data that follows.
    file->sectionOffset += 10;
    return startSectionInflater(file, -15, length);
  }
  return openGzipSection(file);
}

int kfuFileReadReopen(kfuFile *file, int compressed, int64_t offset, int64_t length) {
  return reopenSection(file, compressed, offset, length, 2000);
}

// Always detects gzip or plain data and never expects a bare zlib section.
int kfuFileReadReopenStream(kfuFile *file, int ignored, int64_t offset, int64_t length) {
  (void)ignored;
  return reopenSection(file, 0, offset, length, file && file->inputStream ? 2000 : 2001);
}

// Reads the full amount or returns -1; it does not report a partial count.
int kfuFileRead(kfuFile *file, int64_t count, int size, void *buffer) {
  if (!file || count < 0 || size < 0 || (count > 0 && size > 0 && !buffer)) return -1;
  // Dividing avoids the overflow that testing the product would cause.
  if (size > 0 && count > INT64_MAX / size) return -1;
  int64_t total = count * size;
  if (total == 0) return 0;
  auto *out = static_cast<unsigned char *>(buffer);
  if (isCompressedRead(file)) {
    if (compressedRead(file, out, total) < 0) return -1;
  } else {
    if (file->flags & KFU_PUSHED_BYTE) {
      *out++ = static_cast<unsigned char>(plainByte(file));
      // If the pushed byte was all that was asked for, the stream is not touched.
      if (--total > 0 && ikfuRawRead(file, out, total) != total) return -1;
    } else if (ikfuRawRead(file, out, total) != total) {
      return -1;
    }
  }
  // Swapping starts at buffer, not at out, which may have moved past the pushed byte.
  if ((file->flags & KFU_SWAPPING) && size > 1) ikfuSwapItems(buffer, count, size);
  return 0;
}

int kfuFileGetChar(kfuFile *file) {
  if (!file) return -1;
  return nextByte(file);
}

int kfuFileUngetChar(kfuFile *file, int byte) {
  if (!file || byte < 0) return -1;
  if (isCompressedRead(file) || file->inputStream) {
    // There is room for one pushed byte on these handles.
    if (file->flags & KFU_PUSHED_BYTE) return -1;
    if (isCompressedRead(file)) {
      if (file->bufferBase == 0 && file->cursor == 0) return -1;
      // Keeps kfuFileTell right. At the start of a later chunk the cursor becomes -1; the previous
      // chunk is gone by then, which is why the byte is kept in pushedByte.
      file->cursor--;
    }
    file->pushedByte = byte & 0xFF;
    file->flags |= KFU_PUSHED_BYTE;
    return 0;
  }
  if (!file->stream) return -1;
  return ungetc(byte, file->stream) == EOF ? -1 : 0;
}

// Returns the length including the newline, with "\r\n" reduced to '\n'. Longer lines come in
// pieces: with a buffer of 5, "abcdefg" and its newline arrive as "abcd" and then "efg" with the
// newline. Data that ends before a newline gives -1 and leaves the buffer without a terminator.
int kfuFileGetLine(kfuFile *file, int bufferSize, char *buffer) {
  if (!file || !buffer || bufferSize <= 1) return -1;
  int stored = 0;
  while (stored < bufferSize - 1) {
    int c = nextByte(file);
    if (c < 0) return -1;
    if (c == '\n') {
      if (stored > 0 && buffer[stored - 1] == '\r') --stored;
      buffer[stored++] = '\n';
      buffer[stored] = '\0';
      return stored;
    }
    buffer[stored++] = static_cast<char>(c);
  }
  buffer[stored] = '\0';
  return stored;
}

int kfuFileSkip(kfuFile *file, int64_t count) {
  if (!file || count < 1) return -1;
  if (isCompressedRead(file)) return compressedSeek(file, count, SEEK_CUR);
  if (file->flags & KFU_PUSHED_BYTE) {
    plainByte(file);
    // The pushed byte counts as one of the skipped bytes.
    if (--count == 0) return 0;
  }
  // Shorter skips read into the scratch array, so running out of data is noticed and returns -1.
  if (count >= 128) return ikfuRawSeek(file, count, SEEK_CUR);
  unsigned char scratch[128];
  return ikfuRawRead(file, scratch, count) == count ? 0 : -1;
}

// Compressed positions count uncompressed bytes from the section start, while plain ones are raw
// stream positions.
int64_t kfuFileTell(kfuFile *file) {
  if (!file) return -1;
  if (isCompressedRead(file)) return file->bufferBase + file->cursor;
  int64_t at = ikfuRawTell(file);
  // The stream object has already moved past the pushed byte, so the position is one less.
  if (at >= 0 && file->inputStream && (file->flags & KFU_PUSHED_BYTE)) --at;
  return at;
}

int kfuFileSeek(kfuFile *file, int64_t offset, int whence) {
  if (!file) return -1;
  if (isCompressedRead(file)) return compressedSeek(file, offset, whence);
  file->flags &= ~KFU_PUSHED_BYTE;
  return ikfuRawSeek(file, offset, whence);
}

int64_t kfuFileGetSize(kfuFile *file) {
  if (!file) return -1;
  if (isCompressedRead(file)) {
    // Saved first because finding the size moves to the end; getting back may mean inflating again
    // from the section start.
    int64_t at = file->bufferBase + file->cursor;
    if (findCompressedSize(file) < 0 || compressedSeek(file, at, SEEK_SET) < 0) return -1;
    return file->size;
  }
  // For plain data this is the end of the whole stream, not of the section, and the position is
  // put back afterwards.
  int64_t at = ikfuRawTell(file);
  if (at < 0 || ikfuRawSeek(file, 0, SEEK_END) < 0) return -1;
  int64_t end = ikfuRawTell(file);
  ikfuRawSeek(file, at, SEEK_SET);
  return end;
}

// Compressed and stream-object handles give 1 whatever has happened, so the result reflects the
// stream's state just for plain stdio handles.
int kfuFileError(kfuFile *file) {
  if (!file) return -1;
  if (isCompressedRead(file) || file->inputStream || file->gz) return 1;
  return file->stream ? ferror(file->stream) : 1;
}

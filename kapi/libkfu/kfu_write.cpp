// Writing: typed writers with byte swapping, formatted text, the compression
// switch that makes gzip sections inside one file, and the compress move.
#include "kfu_internal.h"

#include "kpg.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Shared by every handle: byte-swapped writes copy through it so the caller's
// data stays as it was. Grown on demand, never shrunk.
unsigned char *swapScratch = nullptr;
int64_t swapScratchSize = 0;

int writeBytes(kfuFile *file, const void *data, int64_t length) {
  if (!file || !(file->flags & KFU_WRITE)) return -1;
  if (length <= 0) return 0;
  if (file->flags & KFU_COMPRESSED) {
    if (!file->gz) return -1;
    auto *bytes = static_cast<const unsigned char *>(data);
    while (length > 0) {
      unsigned int piece = length > (1 << 30) ? (1u << 30) : static_cast<unsigned int>(length);
      if (gzwrite(file->gz, bytes, piece) != static_cast<int>(piece)) return -1;
      bytes += piece;
      length -= piece;
    }
    return 0;
  }
  if (!file->stream) return -1;
  return fwrite(data, 1, static_cast<size_t>(length), file->stream) == static_cast<size_t>(length)
             ? 0
             : -1;
}

template <typename T>
int writeSwapped(kfuFile *file, T value) {
  if (file && (file->flags & KFU_SWAPPING)) ikfuSwapItems(&value, 1, sizeof(T));
  return writeBytes(file, &value, sizeof(T));
}

bool isOutside(const kfuFile *file) { return (file->flags & KFU_OUTSIDE) != 0; }

// The file size so far: where a following section begins.
int measure(kfuFile *file, int64_t *sizeOut) {
  bool opened = false;
  if (!file->stream) {
    file->stream = kpgFopen(file->path, ikfuMode(file, "rb", "r"));
    if (!file->stream) return kpgError(2015, 1, "Failed to reopen file [%s]\n", file->path);
    opened = true;
  }
  fseeko(file->stream, 0, SEEK_END);
  *sizeOut = static_cast<int64_t>(ftello(file->stream));
  if (opened) {
    // Only opened to measure: a following plain section reopens for writing.
    fclose(file->stream);
    file->stream = nullptr;
  }
  return 0;
}

int startCompressed(kfuFile *file, int64_t offset, bool append) {
  if (append && isOutside(file)) {
    // The caller's stream has no name to reopen ("<pipe>" would make a stray
    // file): the member goes at the end of the stream through its descriptor.
    int fd = ikfuDescriptorAt(file, -1, true);
    file->gz = fd < 0 ? nullptr : gzdopen(fd, ikfuMode(file, "ab", "a"));
    if (fd >= 0 && !file->gz) close(fd);
    if (file->gz) gzbuffer(file->gz, KFU_GZ_BUFFER);
  } else if (append || (offset < 0 && !isOutside(file))) {
    file->gz = kfuGzOpen(file->path, ikfuMode(file, "ab", "a"));
    if (!file->gz && !append) return kpgError(2017, 1, "Failed to reopen file [%s]\n", file->path);
  } else {
    if (ikfuGzipAt(file, offset, true, 2016, 2017) < 0) return -1;
  }
  file->flags |= KFU_COMPRESSED;
  return 0;
}

int continuePlain(kfuFile *file, int64_t offset, bool append) {
  bool reopen = append ? file->stream == nullptr : !isOutside(file);
  if (reopen) {
    if (file->stream && !isOutside(file)) fclose(file->stream);
    file->stream = kpgFopen(file->path, ikfuMode(file, "rb+", "r+"));
    if (!file->stream) return kpgError(2018, 1, "Failed to reopen file [%s]\n", file->path);
    setvbuf(file->stream, nullptr, _IOFBF, KFU_STDIO_BUFFER);
  }
  int moved =
      offset < 0 ? fseeko(file->stream, 0, SEEK_END) : fseeko(file->stream, offset, SEEK_SET);
  return moved == 0 ? 0 : -1;
}

int switchCompression(kfuFile *file, uint32_t flags, int64_t offset, int64_t *sizeOut,
                      bool append) {
  if (!file) return -1;
  if (!(file->flags & KFU_WRITE))
    return kpgError(2014, 1, "Bad file passed to kfuFileWriteReopen\n");
  // Data that could not be finished on disk (the member's end, buffered plain
  // bytes) is a failed write: the switch still happens, the caller hears of it.
  bool lost = false;
  if (file->flags & KFU_COMPRESSED) {
    // Closing the gzip stream finishes the member.
    if (file->gz && gzclose(file->gz) != Z_OK) lost = true;
    file->gz = nullptr;
    file->flags &= ~KFU_COMPRESSED;
    if (append && file->stream && fflush(file->stream) != 0) lost = true;
  } else if (file->stream && fflush(file->stream) != 0) {
    lost = true;
  }
  if (sizeOut && measure(file, sizeOut) < 0) return -1;
  if (!append && !isOutside(file) && file->stream) {
    if (fclose(file->stream) != 0) lost = true;
    file->stream = nullptr;
  }
  int result = (flags & KFU_COMPRESSED) ? startCompressed(file, offset, append)
                                        : continuePlain(file, offset, append);
  return lost ? -1 : result;
}

} // namespace

int kfuFileWriteReopen(kfuFile *file, uint32_t flags, int64_t offset, int64_t *sizeOut) {
  return switchCompression(file, flags, offset, sizeOut, false);
}

int kfuFileWriteReopenAppend(kfuFile *file, uint32_t flags, int64_t offset, int64_t *sizeOut) {
  return switchCompression(file, flags, offset, sizeOut, true);
}

int kfuFileWriteChar(kfuFile *file, char value) { return writeBytes(file, &value, 1); }
int kfuFileWriteUChar(kfuFile *file, unsigned char value) { return writeBytes(file, &value, 1); }
int kfuFileWriteShort(kfuFile *file, int16_t value) {
  return kfuFileWriteArray(file, 1, 2, &value);
}
int kfuFileWriteUShort(kfuFile *file, uint16_t value) {
  return kfuFileWriteArray(file, 1, 2, &value);
}
int kfuFileWriteInt(kfuFile *file, int32_t value) { return writeSwapped(file, value); }
int kfuFileWriteUInt(kfuFile *file, uint32_t value) { return writeSwapped(file, value); }
int kfuFileWriteFloat(kfuFile *file, float value) { return writeSwapped(file, value); }
int kfuFileWriteDouble(kfuFile *file, double value) {
  return kfuFileWriteArray(file, 1, 8, &value);
}

int kfuFileWriteString(kfuFile *file, const char *text) {
  if (!file || !text) return -1;
  return writeBytes(file, text, static_cast<int64_t>(strlen(text)));
}

int kfuFileWriteArray(kfuFile *file, int64_t count, int size, const void *data) {
  if (!file || count < 0 || size < 0 || (size > 0 && count > INT64_MAX / size)) return -1;
  int64_t length = count * size;
  if (length == 0) return 0;
  if (!data) return -1;
  if (!(file->flags & KFU_SWAPPING) || size <= 1) return writeBytes(file, data, length);
  if (swapScratchSize < length) {
    swapScratch =
        static_cast<unsigned char *>(kpgRealloc(swapScratch, static_cast<size_t>(length)));
    swapScratchSize = length;
  }
  memcpy(swapScratch, data, static_cast<size_t>(length));
  ikfuSwapItems(swapScratch, count, size);
  return writeBytes(file, swapScratch, length);
}

int kfuFilePrintf(kfuFile *file, const char *format, ...) {
  if (!file || !format) return -1;
  if (!file->printBuffer) {
    file->printSize = KFU_BUFFER_SIZE;
    file->printBuffer = static_cast<char *>(kpgMalloc(file->printSize));
  }
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(file->printBuffer, static_cast<size_t>(file->printSize), format, args);
  va_end(args);
  if (length >= file->printSize) {
    // Longer text than the buffer: grow it once to fit and format again.
    file->printSize = length + 1;
    file->printBuffer = static_cast<char *>(kpgRealloc(file->printBuffer, file->printSize));
    length = vsnprintf(file->printBuffer, static_cast<size_t>(file->printSize), format, again);
  }
  va_end(again);
  if (length < 0) return -1;
  return writeBytes(file, file->printBuffer, length);
}

int kfuFileCompressMove(const char *destination, const char *source) {
  FILE *in = kpgFopen(source, "rb");
  kfuFile *out = in ? kfuFileOpenWrite(destination, KFU_COMPRESSED) : nullptr;
  if (!in || !out) {
    if (in) fclose(in);
    return kpgError(2030, 1, "Unable to compress move file \"%s\" to \"%s\"\n", source,
                    destination);
  }
  unsigned char chunk[4096];
  bool failed = false;
  for (;;) {
    size_t got = fread(chunk, 1, sizeof chunk, in);
    if (got > 0 && kfuFileWriteArray(out, static_cast<int64_t>(got), 1, chunk) < 0) failed = true;
    if (got < sizeof chunk || failed) break;
  }
  // A read error on the source must not cost the source.
  if (ferror(in)) failed = true;
  fclose(in);
  if (kfuFileClose(out) != 0) failed = true;
  if (failed)
    return kpgError(2031, 1, "Failed to compress move file \"%s\" to \"%s\"\n", source,
                    destination);
  kpgUnlink(source);
  return 0;
}

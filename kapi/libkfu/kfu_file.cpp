// Handle life cycle: registration, open, close, numeric locale, stream hooks.
#include "kfu_internal.h"

#include "kpg.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Zero means "not registered yet": kfuLibraryRegister tests it to run its work once, and monitor
// calls pass it as the module's identity.
int moduleIndex = 0;

// The stream object and the callbacks are process-wide, not per handle. An open copies
// currentStream into the handle, so a later kfuFileSetStream affects only later opens, whereas the
// callbacks are looked up on each raw call, so replacing them also affects handles already open.
void *currentStream = nullptr;
kfuStreamOpenFn streamOpen = nullptr;
kfuStreamReadFn streamRead = nullptr;
kfuStreamSeekFn streamSeek = nullptr;
kfuStreamTellFn streamTell = nullptr;
kfuStreamCloseFn streamClose = nullptr;

// nl_langinfo_l must not be given LC_GLOBAL_LOCALE, so a thread without its own locale object is
// asked through setlocale, where a null name queries without changing anything.
const char *currentNumericLocale(locale_t current) {
  if (current == LC_GLOBAL_LOCALE) return setlocale(LC_NUMERIC, nullptr);
  return nl_langinfo_l(_NL_LOCALE_NAME(LC_NUMERIC), current);
}

// savedLocale doubles as the marker that this handle made a switch, so a handle that never
// switched leaves the thread's locale alone. The previous locale is reinstated before localeOwn is
// freed, because a locale still in use must not be freed. Since uselocale is per thread, this has
// to run on the thread that made the switch.
void localeRestore(kfuFile *file) {
  if (!file->savedLocale) return;
  uselocale(file->localePrevious);
  freelocale(file->localeOwn);
  if (ikfuMonitor(KFU_MONITOR_LOCALE))
    kpgMonitorPrint(moduleIndex, "Restored numeric locale to [%s]\n", file->savedLocale);
  free(file->savedLocale);
  file->savedLocale = nullptr;
}

// Where the data comes from at open: a gzip stream for compressed writing, the
// caller's stream, a stream object or the file itself.
struct OpenSource {
  FILE *stream = nullptr;
  gzFile gz = nullptr;
  void *object = nullptr;
};

bool openForWriting(const char *path, FILE *outside, uint32_t flags, OpenSource &src) {
  bool text = flags & KFU_TEXT;
  if (outside) {
    src.stream = outside;
    if (!(flags & KFU_COMPRESSED)) return true;
    // Bytes still in the C stream's buffer must reach the file first, because the gzip data goes
    // out through another descriptor and would otherwise land ahead of them.
    fflush(outside);
    // gzclose closes the descriptor it was given; with a duplicate, the caller's stream stays
    // usable after the handle is closed.
    int fd = kpgDup(kpgFileno(outside));
    if (fd < 0) return false;
    src.gz = gzdopen(fd, text ? "w" : "wb");
    if (!src.gz)
      close(fd);
    else
      gzbuffer(src.gz, KFU_GZ_BUFFER);
    return src.gz != nullptr;
  }
  if (kpgFileNameCreatePath(path, 0) < 0) return false;
  if (flags & KFU_COMPRESSED) {
    src.gz = kfuGzOpen(path, text ? "w" : "wb");
    return src.gz != nullptr;
  }
  src.stream = kpgFopen(path, text ? "w" : "wb");
  // setvbuf has to come before any other operation on the stream, hence directly after the open.
  if (src.stream) setvbuf(src.stream, nullptr, _IOFBF, KFU_STDIO_BUFFER);
  return src.stream != nullptr;
}

bool openForReading(const char *path, FILE *outside, uint32_t flags, OpenSource &src) {
  // A stream object takes precedence over both the caller's stream and the path, but only when a
  // read callback is installed as well; otherwise the open falls through to them.
  if (currentStream && streamRead) {
    if (streamOpen) streamOpen(currentStream);
    src.object = currentStream;
    return true;
  }
  if (outside) {
    src.stream = outside;
    return true;
  }
  src.stream = kpgFopen(path, (flags & KFU_TEXT) ? "r" : "rb");
  if (src.stream) setvbuf(src.stream, nullptr, _IOFBF, KFU_STDIO_BUFFER);
  return src.stream != nullptr;
}

} // namespace

// Each kfuFileOpen calls this, so opening a file needs no explicit registration beforehand;
// repeated calls return the stored index.
int kfuLibraryRegister(void) {
  if (moduleIndex != 0) return moduleIndex;
  kpgLibraryRegister();
  moduleIndex = kpgModuleRegister("kfu");
  kpgModuleSetInfo(moduleIndex, "File Utility Library", "20.0.0.0-P5KNN2");
  int zlibIndex = kpgModuleRegister("zlib");
  kpgModuleSetInfo(zlibIndex, "General purpose compression library", zlibVersion());
  return moduleIndex;
}

int kfuModuleIndex(void) { return moduleIndex; }

bool ikfuMonitor(uint32_t bit) { return kpgMonitorOn(moduleIndex, bit); }

// The data source is opened before the handle is allocated, so a failed open has nothing to
// release. KFU_WRITE alone picks the direction: with both KFU_READ and KFU_WRITE set, the file is
// opened for writing.
kfuFile *kfuFileOpen(const char *path, FILE *stream, uint32_t flags) {
  kfuLibraryRegister();
  if (!path && !stream) return nullptr;
  if (stream) flags |= KFU_OUTSIDE;
  const char *name = path ? path : "<pipe>";
  if (ikfuMonitor(KFU_MONITOR_OPEN))
    kpgMonitorPrint(moduleIndex, "Opening file \"%s\" (%x)\n", name, flags);

  OpenSource src;
  bool opened = (flags & KFU_WRITE) ? openForWriting(path, stream, flags, src)
                                    : openForReading(path, stream, flags, src);
  if (!opened) return nullptr;

  // Zeroed memory matters: kfuFileClose relies on null pointers to tell what was never set up, and
  // the section offset starts at 0.
  kfuFile *file = static_cast<kfuFile *>(kpgCalloc(1, sizeof(kfuFile)));
  file->path = kpgStrdup(name);
  file->size = -1;
  file->line = 1;
  // An active-swapping bit passed in by the caller is dropped; only KFU_SWAP turns it on. For
  // example, flags 0x101 (read and swap) become 0x20101.
  file->flags = flags & ~KFU_SWAPPING;
  if (flags & KFU_SWAP) file->flags |= KFU_SWAPPING;
  file->stream = src.stream;
  file->gz = src.gz;
  file->inputStream = src.object;
  if (flags & KFU_C_LOCALE) kfuFileSetNumericLocale(file);

  if (flags & KFU_WRITE) return file;
  // Stream objects skip ikfuReadPrepare, so the handle makes no gzip check here and is marked as
  // uncompressed.
  if (file->inputStream) {
    file->flags &= ~KFU_COMPRESSED;
    return file;
  }
  if (ikfuReadPrepare(file, false, 0, 2000) < 0) {
    kfuFileClose(file);
    return nullptr;
  }
  return file;
}

kfuFile *kfuFileOpenRead(const char *path, FILE *stream, uint32_t flags) {
  return kfuFileOpen(path, stream, (flags & ~KFU_WRITE) | KFU_READ);
}

kfuFile *kfuFileOpenWrite(const char *path, uint32_t flags) {
  return kfuFileOpen(path, nullptr, flags | KFU_WRITE);
}

// Every step tolerates parts that were not set up, which lets kfuFileOpen use it on a partly built
// handle. A failure in gzclose or fclose gives -1, but the remaining resources are still released.
int kfuFileClose(kfuFile *file) {
  if (!file) return -1;
  if (ikfuMonitor(KFU_MONITOR_OPEN))
    kpgMonitorPrint(moduleIndex, "Closing file \"%s\"\n", file->path);
  int result = 0;
  // For a writer, gzclose compresses and writes the last pending data, so its failure can mean
  // lost output and must reach the caller.
  if (file->gz && gzclose(file->gz) != Z_OK) result = -1;
  if (file->inflater) {
    // inflateEnd frees only zlib's internal state; the z_stream itself is the handle's allocation
    // and needs its own free.
    inflateEnd(file->inflater);
    free(file->inflater);
  }
  file->inputStream = nullptr;
  if (file->stream && !(file->flags & KFU_OUTSIDE))
    result = fclose(file->stream) == 0 ? result : -1;
  localeRestore(file);
  free(file->path);
  free(file->token);
  free(file->comments);
  free(file->outBuffer);
  free(file->inBuffer);
  free(file->printBuffer);
  free(file);
  return result;
}

int kfuFileSetByteSwap(kfuFile *file, uint32_t flags) {
  if (!file) return -1;
  if (flags & KFU_SWAP)
    file->flags |= KFU_SWAPPING;
  else
    file->flags &= ~KFU_SWAPPING;
  return 0;
}

// The switch is per thread (uselocale), so it cannot disturb other threads, and
// the handle keeps its own locale object until close.
int kfuFileSetNumericLocale(kfuFile *file) {
  if (!file) return -1;
  if (file->savedLocale) return 0;
  locale_t current = uselocale(static_cast<locale_t>(0));
  const char *name = currentNumericLocale(current);
  // Already in "C": nothing is switched and savedLocale stays null, so close has nothing to
  // restore.
  if (!name || strcmp(name, "C") == 0) return 0;
  locale_t base = duplocale(current);
  if (!base) return -1;
  // On success newlocale takes over base, which must not be used or freed afterwards; on failure
  // base is untouched and is freed below. Only the numeric category changes, the others keep the
  // thread's settings.
  locale_t mine = newlocale(LC_NUMERIC_MASK, "C", base);
  if (!mine) {
    freelocale(base);
    return -1;
  }
  file->savedLocale = kpgStrdup(name);
  file->localeOwn = mine;
  file->localePrevious = uselocale(mine);
  if (ikfuMonitor(KFU_MONITOR_LOCALE))
    kpgMonitorPrint(moduleIndex, "Changed numeric locale [%s] -> [%s]\n", file->savedLocale, "C");
  return 0;
}

gzFile kfuGzOpen(const char *path, const char *mode) {
  if (!path || !*path || !mode || !*mode) return nullptr;
  // File names are UTF-8 bytes on this platform in either text mode.
  gzFile gz = gzopen(path, mode);
  if (gz) gzbuffer(gz, KFU_GZ_BUFFER);
  return gz;
}

void kfuFileSetStreamCallbacks(kfuStreamOpenFn open, kfuStreamReadFn read, kfuStreamSeekFn seek,
                               kfuStreamTellFn tell, kfuStreamCloseFn close) {
  streamOpen = open;
  streamRead = read;
  streamSeek = seek;
  streamTell = tell;
  streamClose = close;
}

void kfuFileGetStreamCallbacks(kfuStreamOpenFn *open, kfuStreamReadFn *read, kfuStreamSeekFn *seek,
                               kfuStreamTellFn *tell, kfuStreamCloseFn *close) {
  if (open) *open = streamOpen;
  if (read) *read = streamRead;
  if (seek) *seek = streamSeek;
  if (tell) *tell = streamTell;
  if (close) *close = streamClose;
}

void kfuFileSetStream(void *stream) { currentStream = stream; }

void *kfuFileGetStream(void) { return currentStream; }

// Returns the bytes delivered, which may be fewer than count. With a C stream, a read error shows
// only as a short count, not as -1.
int64_t ikfuRawRead(kfuFile *file, void *buffer, int64_t count) {
  if (count <= 0) return 0;
  if (file->inputStream) return streamRead ? streamRead(file->inputStream, buffer, count) : -1;
  if (!file->stream) return -1;
  return static_cast<int64_t>(fread(buffer, 1, static_cast<size_t>(count), file->stream));
}

int ikfuRawSeek(kfuFile *file, int64_t offset, int whence) {
  if (file->inputStream) return streamSeek ? streamSeek(file->inputStream, offset, whence) : -1;
  if (!file->stream) return -1;
  return fseeko(file->stream, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t ikfuRawTell(kfuFile *file) {
  if (file->inputStream) return streamTell ? streamTell(file->inputStream) : -1;
  if (!file->stream) return -1;
  return static_cast<int64_t>(ftello(file->stream));
}

// The caller owns the returned descriptor. For an outside stream the duplicate shares its file
// position, so the seek here moves the caller's descriptor too.
int ikfuDescriptorAt(kfuFile *file, int64_t offset, bool write) {
  int fd;
  if (file->flags & KFU_OUTSIDE) {
    if (file->stream) fflush(file->stream);
    fd = kpgDup(kpgFileno(file->stream));
  } else {
    // Opened without O_TRUNC, so sections already in the file survive a reopen for writing.
    fd = kpgOpen(file->path, write ? O_RDWR : O_RDONLY);
  }
  if (fd < 0) return -1;
  int64_t at = offset < 0 ? kpgLseek(fd, 0, SEEK_END) : kpgLseek(fd, offset, SEEK_SET);
  if (at < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// file->gz is overwritten, so an earlier gzip stream must be closed before the call. Once gzdopen
// succeeds, the descriptor belongs to the gzip stream; until then it is closed here.
int ikfuGzipAt(kfuFile *file, int64_t offset, bool write, int descriptorCode, int gzipCode) {
  int fd = ikfuDescriptorAt(file, offset, write);
  if (fd < 0) return kpgError(descriptorCode, 1, "Failed to reopen file [%s]\n", file->path);
  file->gz = gzdopen(fd, write ? ikfuMode(file, "wb", "w") : ikfuMode(file, "rb", "r"));
  if (!file->gz) {
    close(fd);
    return kpgError(gzipCode, 1, "Failed to reopen file [%s]\n", file->path);
  }
  // zlib accepts a new buffer size only before the first read or write.
  gzbuffer(file->gz, KFU_GZ_BUFFER);
  return 0;
}

void ikfuSwapItems(void *data, int64_t count, int size) {
  auto *bytes = static_cast<unsigned char *>(data);
  if (size <= 1 || count <= 0) return;
  if (size == 2) {
    for (int64_t i = 0; i < count; ++i, bytes += 2) {
      unsigned char t = bytes[0];
      bytes[0] = bytes[1];
      bytes[1] = t;
    }
    return;
  }
  int group = size == 4 ? 4 : 8;
  // Items wider than 8 bytes are treated as runs of 8-byte values: two 16-byte items give 4
  // groups, each reversed on its own, without exchanging the halves of an item.
  int64_t groups = count * size / group;
  for (int64_t i = 0; i < groups; ++i, bytes += group) {
    for (int a = 0, b = group - 1; a < b; ++a, --b) {
      unsigned char t = bytes[a];
      bytes[a] = bytes[b];
      bytes[b] = t;
    }
  }
}

// The buffer is allocated once and reused for later tokens, so text from file->token must be
// copied if it has to outlive the next start.
void ikfuTokenStart(kfuFile *file) {
  if (!file->token) {
    file->tokenCapacity = 256;
    file->token = static_cast<char *>(kpgMalloc(file->tokenCapacity + 1));
  }
  ikfuTokenClear(file);
}

void ikfuTokenClear(kfuFile *file) {
  file->tokenLength = 0;
  if (file->token) file->token[0] = '\0';
}

// On refusal the token collected so far stays intact and terminated.
bool ikfuTokenAppend(kfuFile *file, int byte) {
  if (!file->token) ikfuTokenStart(file);
  // The limit keeps the int lengths of the readers far from wrapping.
  int limit = file->tokenLimit > 0 && file->tokenLimit < KFU_TOKEN_LIMIT ? file->tokenLimit
                                                                         : KFU_TOKEN_LIMIT;
  if (file->tokenLength >= limit) {
    kpgError(2034, 1, "Token longer than %d bytes in file %s on line %d\n", limit,
             file->path ? file->path : "", static_cast<int>(file->line));
    return false;
  }
  if (file->tokenLength >= file->tokenCapacity) {
    // Geometric growth keeps a long token linear.
    int grown = file->tokenCapacity * 2;
    // Capping at the limit still leaves room, as the length was just checked to be below it. With
    // a tokenLimit of 300, a full 256-character buffer would double to 512 but becomes 300,
    // allocated as 301 bytes with the terminator.
    file->tokenCapacity = grown < limit ? grown : limit;
    file->token = static_cast<char *>(kpgRealloc(file->token, file->tokenCapacity + 1));
  }
  file->token[file->tokenLength++] = static_cast<char>(byte);
  file->token[file->tokenLength] = '\0';
  return true;
}

int ikfuGetCounted(kfuFile *file) {
  int c = kfuFileGetChar(file);
  if (c == '\n') file->line++;
  return c;
}

void ikfuGiveBack(kfuFile *file, int byte) {
  // A negative value is the end or an error from kfuFileGetChar, not a byte, so callers may pass
  // back whatever they read.
  if (byte < 0) return;
  if (byte == '\n') file->line--;
  kfuFileUngetChar(file, byte);
}

// Writes into the caller's table, so it must be writable and end with an empty or null name.
void ikfuTableFillLengths(kfuToken *table) {
  for (kfuToken *entry = table; entry->name && entry->name[0]; ++entry)
    entry->length = static_cast<int32_t>(strlen(entry->name));
}

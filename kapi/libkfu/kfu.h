// kfu: the kit's file utility library.
//
// One file handle (kfuFile) for every kit reader and writer: plain or gzip files,
// gzip or zlib sections inside one file, byte swapping, the "C" numeric locale for
// the handle's lifetime, and the two text readers built on it (the XML token
// reader and the token parser). Zip archives go through minizip's 1.x interface.
// Operations return 0 for success and -1 for failure (after a numbered error
// where the failure is the caller's input or the system's) unless their group
// says otherwise; an opener returns null on failure.
#pragma once

#include "kpg_limits.h"
#include <cstdint>
#include <cstdio>
#include <locale.h>
#include <zlib.h>

// ---------------------------------------------------------------------------
// Handle flags
// ---------------------------------------------------------------------------

enum : uint32_t {
  KFU_READ = 0x1,
  KFU_WRITE = 0x2,
  KFU_PARSER = 0x4,         // token parser active
  KFU_XML = 0x8,            // XML token reader active
  KFU_TEXT = 0x10,          // "r"/"w" modes instead of "rb"/"wb"
  KFU_C_LOCALE = 0x20,      // numeric locale "C" for the handle's lifetime
  KFU_COMPRESSED = 0x40,    // gzip output / inflated input
  KFU_SWAP = 0x100,         // byte swapping requested at open
  KFU_PARSE_NOCASE = 0x400, // case-insensitive keywords
  KFU_PARSE_ESCAPES = 0x800,
  KFU_PARSE_JOIN = 0x1000, // adjacent quoted strings joined
  KFU_OUTSIDE = 0x10000,   // the C stream belongs to the caller
  KFU_SWAPPING = 0x20000,  // byte swapping active
  KFU_PUSHED_BYTE = 0x40000,
  KFU_PUSHED_TOKEN = 0x80000,
};

enum { KFU_BUFFER_SIZE = 8192 };
// Longest token of the text readers (unless a handle's tokenLimit is lower): a
// longer word, value or line ends the reader with error 2034 "Token longer than
// %d bytes in file %s on line %d\n".
enum { KFU_TOKEN_LIMIT = KPG_LIMIT_FILE_TOKEN };

// Monitor topics of the "kfu" module.
enum : uint32_t {
  KFU_MONITOR_OPEN = 0x1,
  KFU_MONITOR_LOCALE = 0x2,
  KFU_MONITOR_REMOVE = 0x10,
  KFU_MONITOR_REMOVE_FILE = 0x100,
};

// One keyword-table entry; a table ends with an entry whose name is empty.
struct kfuToken {
  int32_t id;     // 0 is reserved for "unknown"
  int32_t length; // filled in when a reader starts
  const char *name;
};

// A comment delimiter pair of the token parser.
struct kfuComment {
  char start[3];
  char end[3];
};

struct kfuFile {
  char *path; // "<pipe>" for a nameless outside stream
  uint32_t flags;
  int64_t sectionOffset; // where the current readable data starts
  int64_t size;          // uncompressed size, -1 until known
  char *savedLocale;     // numeric locale name before the switch, or null
  FILE *stream;
  void *inputStream; // non-null when reading through the stream callbacks
  gzFile gz;
  z_stream *inflater;       // a raw or zlib section inflated by the handle itself
  int64_t bufferBase;       // logical offset of the first byte of outBuffer
  int64_t cursor;           // next byte to deliver within outBuffer
  int32_t bufferCount;      // valid bytes in outBuffer
  int64_t sectionLength;    // compressed bytes the inflater may consume, <= 0: to the end
  unsigned char *outBuffer; // KFU_BUFFER_SIZE bytes of inflated data
  unsigned char *inBuffer;  // KFU_BUFFER_SIZE bytes of compressed data
  int pushedByte;
  uint32_t line; // maintained by the text readers, from 1
  unsigned char charClass[256];
  kfuComment *comments;
  int commentCount;
  int tokenKind;
  int tokenId;
  int openTagId;
  double tokenDouble;
  uint32_t tokenUInt;
  int tokenLength;
  char *token;       // token text, always terminated
  int tokenCapacity; // characters, the buffer holds one more
  int tokenLimit;    // longest token, 0: KFU_TOKEN_LIMIT
  kfuToken *keywords;
  char *printBuffer;
  int printSize;
  // Inflater bookkeeping and the locale objects behind savedLocale.
  int64_t sectionConsumed;
  int inflateWindow; // 15 zlib form, -15 raw deflate
  int inflateEnded;
  locale_t localePrevious;
  locale_t localeOwn;
};

// Stream callbacks for reading through an input stream object.
typedef int (*kfuStreamOpenFn)(void *stream);
typedef int64_t (*kfuStreamReadFn)(void *stream, void *buffer, int64_t count);
typedef int (*kfuStreamSeekFn)(void *stream, int64_t offset, int whence);
typedef int64_t (*kfuStreamTellFn)(void *stream);
typedef int (*kfuStreamCloseFn)(void *stream);

// ---------------------------------------------------------------------------
// Handles: open, close, reading
// Openers: the handle, null on failure. GetChar: the byte, -1 at the end or on
// an error. GetLine: the bytes stored (a line longer than the buffer is cut),
// -1 when the end comes before a line feed. Tell, GetSize: the offset or
// size, -1 on failure. Error: non-zero after a stream error.
// ---------------------------------------------------------------------------

int kfuLibraryRegister(void);
int kfuModuleIndex(void);

kfuFile *kfuFileOpen(const char *path, FILE *stream, uint32_t flags);
kfuFile *kfuFileOpenRead(const char *path, FILE *stream, uint32_t flags);
kfuFile *kfuFileOpenWrite(const char *path, uint32_t flags);
int kfuFileClose(kfuFile *file);

int kfuFileRead(kfuFile *file, int64_t count, int size, void *buffer);
int kfuFileGetChar(kfuFile *file);
int kfuFileUngetChar(kfuFile *file, int byte);
int kfuFileGetLine(kfuFile *file, int bufferSize, char *buffer);
int kfuFileSkip(kfuFile *file, int64_t count);
int64_t kfuFileTell(kfuFile *file);
int kfuFileSeek(kfuFile *file, int64_t offset, int whence);
int64_t kfuFileGetSize(kfuFile *file);
int kfuFileError(kfuFile *file);
int kfuFileSetByteSwap(kfuFile *file, uint32_t flags);
int kfuFileSetNumericLocale(kfuFile *file);

// Reposition a read handle at a section: compressed 0 lets the section's magic
// decide between gzip and plain data, compressed 1 inflates a zlib stream of
// length compressed bytes (length <= 0: up to the end of the file).
int kfuFileReadReopen(kfuFile *file, int compressed, int64_t offset, int64_t length);
int kfuFileReadReopenStream(kfuFile *file, int ignored, int64_t offset, int64_t length);

gzFile kfuGzOpen(const char *path, const char *mode);

void kfuFileSetStreamCallbacks(kfuStreamOpenFn open, kfuStreamReadFn read, kfuStreamSeekFn seek,
                               kfuStreamTellFn tell, kfuStreamCloseFn close);
void kfuFileGetStreamCallbacks(kfuStreamOpenFn *open, kfuStreamReadFn *read, kfuStreamSeekFn *seek,
                               kfuStreamTellFn *tell, kfuStreamCloseFn *close);
void kfuFileSetStream(void *stream);
void *kfuFileGetStream(void);

// ---------------------------------------------------------------------------
// Writing and compressed sections
// 0, or -1 when the bytes could not all be written.
// ---------------------------------------------------------------------------

// Switch a write handle between gzip and plain output at offset (< 0: the end);
// sizeOut receives the file size before the switch (where a new section starts).
int kfuFileWriteReopen(kfuFile *file, uint32_t flags, int64_t offset, int64_t *sizeOut);
int kfuFileWriteReopenAppend(kfuFile *file, uint32_t flags, int64_t offset, int64_t *sizeOut);

int kfuFileWriteChar(kfuFile *file, char value);
int kfuFileWriteUChar(kfuFile *file, unsigned char value);
int kfuFileWriteShort(kfuFile *file, int16_t value);
int kfuFileWriteUShort(kfuFile *file, uint16_t value);
int kfuFileWriteInt(kfuFile *file, int32_t value);
int kfuFileWriteUInt(kfuFile *file, uint32_t value);
int kfuFileWriteFloat(kfuFile *file, float value);
int kfuFileWriteDouble(kfuFile *file, double value);
int kfuFileWriteString(kfuFile *file, const char *text);
int kfuFileWriteArray(kfuFile *file, int64_t count, int size, const void *data);
int kfuFilePrintf(kfuFile *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

int kfuFileCompressMove(const char *destination, const char *source);

// ---------------------------------------------------------------------------
// XML token reader
// NextToken: the token kind (KFU_XML_*), KFU_XML_EOF at the end, KFU_XML_ERROR
// after a numbered error. LookupToken: the table id, 0 for an unknown name.
// ReadWord: the character that ended the word, -2 at the end. Error: -1.
// ---------------------------------------------------------------------------

enum {
  KFU_XML_START = 1,
  KFU_XML_END = 2,
  KFU_XML_ATTRIBUTE = 3,
  KFU_XML_TEXT = 4,
  KFU_XML_ERROR = -1,
  KFU_XML_EOF = -2,
};

kfuFile *kfuXmlOpen(const char *path, FILE *stream, uint32_t flags, kfuToken *table);
int kfuXmlInit(kfuFile *file, uint32_t flags, kfuToken *table);
int kfuXmlNextToken(kfuFile *file);
int kfuXmlError(kfuFile *file, int expectedKind, int expectedId);
const char *kfuXmlTokenName(kfuFile *file);
bool kfuXmlDecodeString(const char *text, char *buffer, int size);
// The byte that ended the word, -2 at the end of data, KFU_XML_WORD_FULL when the
// word is longer than the token limit (error 2034).
enum { KFU_XML_WORD_FULL = -3 };
int kfuXmlReadWord(kfuFile *file, int skip);
int kfuXmlLookupToken(kfuFile *file);
void kfuXmlTrimValue(kfuFile *file);

// ---------------------------------------------------------------------------
// Token parser
// NextToken, ReadString, ReadLine, LookupToken: the token id (a table id, a
// delimiter character, or KFU_PARSE_WORD / NUMBER / EOF / ERROR). SkipSpace:
// the next character, -1 at the end. The others 0 or -1.
// ---------------------------------------------------------------------------

enum {
  KFU_PARSE_WORD = -3, // a word not in the table, or a string
  KFU_PARSE_NUMBER = -4,
  KFU_PARSE_EOF = -2,
  KFU_PARSE_ERROR = -1,
};

enum : unsigned char {
  KFU_CLASS_SPACE = 0x1,
  KFU_CLASS_WORD = 0x2,
  KFU_CLASS_DELIMITER = 0x4,
  KFU_CLASS_COMMENT = 0x8,
};

kfuFile *kfuFileParseOpen(const char *path, FILE *stream, uint32_t flags, const char *space,
                          const char *wordStart, const char *delimiters, kfuToken *table);
int kfuFileParseInit(kfuFile *file, uint32_t flags, const char *space, const char *wordStart,
                     const char *delimiters, kfuToken *table);
int kfuFileParseAddComment(kfuFile *file, const char *start, const char *end);
int kfuFileParseNextToken(kfuFile *file);
int kfuFileParseUngetToken(kfuFile *file);
int kfuFileParseSkip(kfuFile *file);
int kfuFileParseExpect(kfuFile *file, int id);
int kfuFileParseReadDoubles(kfuFile *file, int count, double *out);
int kfuFileParseReadFloats(kfuFile *file, int count, float *out);
int kfuFileParseReadInts(kfuFile *file, int count, int *out);
int kfuFileParseReadUInts(kfuFile *file, int count, unsigned int *out);
int kfuFileParseReadString(kfuFile *file);
int kfuFileParseReadUntil(kfuFile *file, int terminator);
int kfuFileParseReadLine(kfuFile *file);
int kfuFileParseLookupToken(kfuFile *file);
const char *kfuFileParseTokenName(kfuFile *file);
int kfuFileParseSkipSpace(kfuFile *file, int *character);

// ---------------------------------------------------------------------------
// Zip archives
// Open: the archive, null on failure. OpenNewFile: minizip's ZIP_OK (0) or its
// error code. Extract: 1, or -1 after a numbered error. HasEntry: 1 found, 0
// not, -1 when the archive cannot be read. ExtractQxz: the heap path of the
// extracted structure file, null on failure. The others 0 or -1.
// ---------------------------------------------------------------------------

typedef void *kfuZip;

enum { KFU_ZIP_CREATE = 0, KFU_ZIP_ADD = 2 };

kfuZip kfuZipOpen(const char *path, int mode);
kfuZip kfuUnzipOpen(const char *path);
int kfuZipOpenNewFile(kfuZip archive, const char *name);
void kfuZipSetZip64(int flag);
int kfuZipGetZip64(void);

int kfuZipFileListCreate(const char *archive, char **names, int count, int remove);
int kfuZipFileListAppend(const char *archive, char **names, int count, int remove);
int kfuZipFileList(const char *archive, char **names, int count, int remove, int append);
int kfuDirectoryCreateZip(const char *directory, const char *archive);
int kfuDirectoryCreateZipListed(const char *directory, const char *archive, char **names,
                                int count);
int kfuZipAddDirectory(kfuZip archive, char *pathBuffer, int relative, char *copyBuffer);
int kfuZipAddDirectoryListed(kfuZip archive, char *pathBuffer, int relative, char *copyBuffer,
                             char **names, int count);
bool kfuZipIsListed(const char *name, char **names, int count);

int kfuZipExtract(const char *archive, const char *directory, const char *filter, char ***list,
                  int *count);
char *kfuZipExtractQxz(const char *package);
int kfuZipHasEntry(const char *archive, const char *name);

// The conversion frame links above this library; it installs its progress tick,
// server message and content-service file check here at start-up. Unset calls
// mean: no tick, no server, every name allowed.
typedef void (*kfuFrameTickFn)(void);
typedef int (*kfuFrameServerWriteFn)(int length, const char *text);
typedef bool (*kfuFrameFileAllowedFn)(const char *name);
void kfuZipSetFrameCalls(kfuFrameTickFn tick, kfuFrameServerWriteFn serverWrite,
                         kfuFrameFileAllowedFn fileAllowed);

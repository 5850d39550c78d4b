// Code-page tables (".m2u" multi-byte to UTF-16, ".u2m" UTF-16 to multi-byte)
// loaded on demand from the installation, and the platform's own narrow
// encoding for the set "Default": the codeset of the user's locale, converted
// with iconv.
#include "charset_internal.h"

#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

// The installation root (directories of the general utility library).
char *kpgDirectoryGetRoot();

namespace {

// Layout of the two table files: magic, header size and table kind.
struct TableFormat {
  const char *extension;
  const char *label;
  const char *magic;
  size_t headerSize;
  int kind;
};
const TableFormat kM2U = {".m2u", "M2U", "QX-M2U0100", 16, 2};
const TableFormat kU2M = {".u2m", "U2M", "QX-U2M0100", 20, 1};
const size_t kMagicLength = 10;
const size_t kLargestHeader = 20;
const unsigned kLeadFirst = 0xF000, kLeadLast = 0xF3FF;
// Longest character a table may declare; callers of kpgCharSetEncodeChar
// provide room for this many bytes.
const int kMaxWidth = 8;

struct CodePage {
  bool m2uLoaded = false;
  uint16_t *m2u = nullptr; // units
  size_t m2uCount = 0;
  bool u2mLoaded = false;
  int width = 1;                      // bytes per character
  unsigned char *pageIndex = nullptr; // page number (from 1) per high byte
  size_t pageIndexSize = 0;
  unsigned char *pages = nullptr;
  size_t pagesSize = 0;
};

CodePage codePages[KPG_CHARSET_SLOTS];

uint32_t readLittle32(const unsigned char *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// An open table file with the size of what follows its header.
struct TableFile {
  FILE *file = nullptr;
  long remaining = 0;
  ~TableFile() {
    if (file != nullptr) fclose(file);
  }
};

// Opens "<root>/etc/charset/<name><extension>" and reads its header; false when
// there is no root, no file or a header that is short or of the wrong kind.
bool openTable(int set, const TableFormat &format, unsigned char *header, TableFile *table) {
  char *root = kpgDirectoryGetRoot();
  if (root == nullptr) return false;
  std::string path = std::string(root) + "/etc/charset/" + ikpgCharSetName(set) + format.extension;
  free(root);
  CHARSET_MONITOR("Loading %s table [%s]\n", format.label, path.c_str());
  table->file = kpgFopen(path.c_str(), "rb");
  if (table->file == nullptr ||
      fread(header, 1, format.headerSize, table->file) != format.headerSize)
    return false;
  if (memcmp(header, format.magic, kMagicLength) != 0 || header[11] != format.kind) return false;
  long here = ftell(table->file);
  if (here < 0 || fseek(table->file, 0, SEEK_END) != 0) return false;
  table->remaining = ftell(table->file) - here;
  return fseek(table->file, here, SEEK_SET) == 0;
}

// Reads size bytes of table data, refusing sizes the file does not hold so a
// damaged header never makes us allocate or read past the end.
unsigned char *readTableData(TableFile *table, size_t size) {
  if (table->remaining < 0 || size > static_cast<size_t>(table->remaining)) return nullptr;
  table->remaining -= static_cast<long>(size);
  auto *data = static_cast<unsigned char *>(kpgMalloc(size + 1));
  if (size > 0 && fread(data, 1, size, table->file) != size) {
    free(data);
    return nullptr;
  }
  return data;
}

// ---- the platform's narrow encoding ---------------------------------------------

struct Platform {
  bool decided = false;
  iconv_t toWide = reinterpret_cast<iconv_t>(-1);
  iconv_t fromWide = reinterpret_cast<iconv_t>(-1);
};

Platform platform;

// The codeset of the user's locale: the locale is switched for character types
// only while its codeset is read, as the language detection does.
void decidePlatform() {
  platform.decided = true;
  const char *current = setlocale(LC_CTYPE, nullptr);
  std::string saved = current ? current : "C";
  setlocale(LC_CTYPE, ""); // on failure the current locale's codeset is read
  std::string codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, saved.c_str());
  if (codeset.empty()) codeset = "ASCII";
  platform.toWide = iconv_open("UTF-16LE", codeset.c_str());
  platform.fromWide = iconv_open(codeset.c_str(), "UTF-16LE");
}

bool converterReady(iconv_t converter) { return converter != reinterpret_cast<iconv_t>(-1); }

// Makes room for at least need bytes at *used in a growable buffer.
void ensureRoom(char **buffer, size_t *capacityBytes, size_t used, size_t need) {
  if (*capacityBytes - used >= need) return;
  size_t grown = *capacityBytes * 2 + need + 16;
  *buffer = static_cast<char *>(kpgRealloc(*buffer, grown));
  *capacityBytes = grown;
}

// Runs one iconv conversion into a growable buffer. badInput is called when a
// sequence of the input has no conversion; it returns the bytes to skip, or 0
// to fail the whole conversion. Returns the bytes written or -1.
template <typename OnBad>
long runIconv(iconv_t converter, const char *input, size_t inputBytes, char **buffer,
              size_t *capacityBytes, size_t reserveTail, OnBad badInput) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char *in = const_cast<char *>(input);
  size_t inLeft = inputBytes, used = 0;
  while (inLeft > 0) {
    ensureRoom(buffer, capacityBytes, used, inLeft * 4 + reserveTail + 16);
    char *out = *buffer + used;
    size_t outLeft = *capacityBytes - used - reserveTail;
    size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    used = static_cast<size_t>(out - *buffer);
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    ensureRoom(buffer, capacityBytes, used, reserveTail + 8);
    size_t skip = badInput(in, inLeft, *buffer + used, &used);
    if (skip == 0) return -1;
    skip = skip > inLeft ? inLeft : skip;
    in += skip;
    inLeft -= skip;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  return static_cast<long>(used);
}

} // namespace

// ---- code-page tables ----------------------------------------------------------

namespace {

// The body of a ".m2u" file: the unit array.
bool parseM2U(CodePage &page, const unsigned char *header, TableFile *table) {
  size_t size = readLittle32(header + 12);
  unsigned char *data = readTableData(table, size);
  if (data == nullptr) return false;
  page.m2uCount = size / 2;
  page.m2u = static_cast<uint16_t *>(kpgMalloc(page.m2uCount * sizeof(uint16_t) + 2));
  for (size_t i = 0; i < page.m2uCount; ++i)
    page.m2u[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  free(data);
  return true;
}

// The body of a ".u2m" file: the page index and the pages.
bool parseU2M(CodePage &page, const unsigned char *header, TableFile *table) {
  int width = header[10];
  if (width < 1 || width > kMaxWidth) return false;
  size_t indexSize = readLittle32(header + 12), pagesSize = readLittle32(header + 16);
  unsigned char *index = readTableData(table, indexSize);
  unsigned char *pages = index == nullptr ? nullptr : readTableData(table, pagesSize);
  if (pages == nullptr) {
    free(index);
    return false;
  }
  page.width = width;
  page.pageIndex = index;
  page.pageIndexSize = indexSize;
  page.pages = pages;
  page.pagesSize = pagesSize;
  return true;
}

// Loads a set's table once; a failed load leaves it absent for the next try.
int loadTable(int set, const TableFormat &format, bool CodePage::*loaded,
              bool (*parse)(CodePage &, const unsigned char *, TableFile *)) {
  if (set < 0 || set >= KPG_CHARSET_SLOTS || kpgCharSetGetName(set) == nullptr) return -1;
  if (codePages[set].*loaded) return 0;
  unsigned char header[kLargestHeader];
  TableFile table;
  if (!openTable(set, format, header, &table) || !parse(codePages[set], header, &table)) return -1;
  codePages[set].*loaded = true;
  return 0;
}

} // namespace

int kpgCharSetLoadM2U(int set) { return loadTable(set, kM2U, &CodePage::m2uLoaded, parseM2U); }

int kpgCharSetLoadU2M(int set) { return loadTable(set, kU2M, &CodePage::u2mLoaded, parseU2M); }

int ikpgTableWidth(int set) {
  return set >= 0 && set < KPG_CHARSET_SLOTS && codePages[set].u2mLoaded ? codePages[set].width : 1;
}

int ikpgTableDecode(int set, const char *text, kpgWchar *out) {
  const CodePage &page = codePages[set];
  auto unitAt = [&page](size_t index) -> unsigned {
    return index < page.m2uCount ? page.m2u[index] : 0;
  };
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  int n = 0;
  while (*p) {
    unsigned unit = unitAt(*p++);
    while (unit >= kLeadFirst && unit <= kLeadLast) {
      if (*p == 0) {
        kpgError(1033, 1, "Bad \"%s\" encoded string, trail byte missing (%s)\n",
                 ikpgCharSetName(set), text);
        unit = 0;
        break;
      }
      unit = unitAt((unit - kLeadFirst) * 256 + *p++);
    }
    out[n++] = unit == 0 ? static_cast<kpgWchar>('?') : static_cast<kpgWchar>(unit);
  }
  out[n] = 0;
  return n;
}

int ikpgTableEncodeUnit(int set, kpgWchar unit, char *out) {
  const CodePage &page = codePages[set];
  size_t high = unit >> 8;
  if (!page.u2mLoaded || high >= page.pageIndexSize || page.pageIndex[high] == 0) return -1;
  size_t offset =
      ((page.pageIndex[high] - 1) * 256 + (unit & 0xFF)) * static_cast<size_t>(page.width);
  int n = 0;
  while (n < page.width && offset + n < page.pagesSize && page.pages[offset + n] != 0) {
    out[n] = static_cast<char>(page.pages[offset + n]);
    ++n;
  }
  return n == 0 ? -1 : n;
}

// ---- the platform's narrow encoding ---------------------------------------------

int ikpgDefaultToWide(const char *text, size_t length, kpgWchar **buffer, size_t *capacity) {
  if (!platform.decided) decidePlatform();
  if (!converterReady(platform.toWide)) return -1;
  char *bytes = reinterpret_cast<char *>(*buffer);
  size_t capacityBytes = *capacity * sizeof(kpgWchar);
  // A byte without a conversion becomes '?' and the conversion goes on.
  auto substitute = [](const char *, size_t, char *at, size_t *used) -> size_t {
    at[0] = '?';
    at[1] = 0;
    *used += 2;
    return 1;
  };
  long written =
      runIconv(platform.toWide, text, length, &bytes, &capacityBytes, sizeof(kpgWchar), substitute);
  *buffer = reinterpret_cast<kpgWchar *>(bytes);
  *capacity = capacityBytes / sizeof(kpgWchar);
  if (written < 0) return -1;
  size_t units = static_cast<size_t>(written) / sizeof(kpgWchar);
  (*buffer)[units] = 0;
  return static_cast<int>(units);
}

int ikpgDefaultFromWide(const kpgWchar *units, size_t count, bool substitute, char **buffer,
                        size_t *capacity) {
  if (!platform.decided) decidePlatform();
  if (!converterReady(platform.fromWide)) return -1;
  // A unit (or surrogate pair) without an encoding becomes '?' when asked.
  auto onBad = [substitute](const char *in, size_t left, char *at, size_t *used) -> size_t {
    if (!substitute) return 0;
    at[0] = '?';
    *used += 1;
    kpgWchar unit = static_cast<kpgWchar>(static_cast<unsigned char>(in[0]) |
                                          (static_cast<unsigned char>(in[1]) << 8));
    bool pair = unit >= 0xD800 && unit <= 0xDBFF && left >= 4;
    return pair ? 4 : 2;
  };
  long written = runIconv(platform.fromWide, reinterpret_cast<const char *>(units),
                          count * sizeof(kpgWchar), buffer, capacity, 1, onBad);
  if (written < 0) return -1;
  (*buffer)[written] = '\0';
  return static_cast<int>(written);
}

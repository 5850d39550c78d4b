// Conversions between character sets, UTF-8 and UTF-16, and the rotating
// result buffers of the "Temp" conversions.
#include "charset_internal.h"

#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

// Converts strings between character sets with UTF-16 as the usual middle form: text is decoded
// into a slot of the wide ring, then encoded into a slot of the narrow ring. UTF-8 output from the
// built-in single-byte sets skips the wide step, and text that needs no conversion is returned as
// the caller's own pointer. The "Temp" functions hand out ring slots, while the allocating
// functions run a "Temp" function and copy its result. Both rings are file-wide state without
// locking, so conversions must not overlap between threads. A slot must be taken with next()
// before the encoders and decoders write to the current one.
const kpgWchar ikpgCP1252High[32] = {
    0x20AC, '?',    0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, '?',    0x017D, '?',    // 88-8F
    '?',    0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, '?',    0x017E, 0x0178, // 98-9F
};

namespace {

const kpgWchar kByteOrderMark = 0xFEFF;

// Ten result buffers used in turn; a slot grows when too small and is never
// shrunk or freed, so a result lives until ten more conversions of its kind.
template <typename T>
struct Ring {
  T *buffer[10] = {};
  size_t capacity[10] = {}; // in elements
  // Starts before the first slot, so the first next() selects slot 0; after slot 9, (9 + 1) % 10
  // leads back to 0.
  int position = -1;

  // Moves to the next slot with room for at least count elements.
  T *next(size_t count) {
    position = (position + 1) % 10;
    reserve(count);
    return buffer[position];
  }
  void reserve(size_t count) {
    if (capacity[position] < count) {
      // Growing may move the buffer, so a pointer taken from this slot earlier must be read again
      // through current().
      buffer[position] = static_cast<T *>(kpgRealloc(buffer[position], count * sizeof(T)));
      capacity[position] = count;
    }
  }
  // Returned by reference so that the Default converter can replace the pointer and capacity of
  // the slot when it grows the buffer. Valid only after next(), because position is -1 until then.
  T *&current() { return buffer[position]; }
  size_t &currentCapacity() { return capacity[position]; }
};

Ring<char> narrowRing;
Ring<kpgWchar> wideRing;

char emptyNarrow[1] = "";
// Shared result for empty input, which therefore uses up no slot.
kpgWchar emptyWide[1] = {0};

// Callers that don't want the length pass null.
void setLength(int *outLength, size_t length) {
  if (outLength != nullptr) *outLength = static_cast<int>(length);
}

size_t wideLength(const kpgWchar *units) {
  size_t n = 0;
  while (units[n] != 0) ++n;
  return n;
}

// Plain char may be signed, in which case byte 0xE9 would be negative and break both the
// comparisons with 0x80 and the table indexes.
const unsigned char *bytes(const char *text) {
  return reinterpret_cast<const unsigned char *>(text);
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes one unit of the Basic Multilingual Plane as UTF-8; returns the byte count.
int encodeUnit(unsigned unit, char *out) {
  // The ranges give one, two or three bytes: 0x41 stays 41, 0xE9 becomes C3 A9 and 0x20AC becomes
  // E2 82 AC. Three bytes per unit is the bound that the UTF-8 buffer sizes rely on.
  if (unit < 0x80) {
    out[0] = static_cast<char>(unit);
    return 1;
  }
  if (unit < 0x800) {
    out[0] = static_cast<char>(0xC0 | (unit >> 6));
    out[1] = static_cast<char>(0x80 | (unit & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (unit >> 12));
  out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (unit & 0x3F));
  return 3;
}

int latin1ToWide(kpgWchar *out, const char *text) {
  int n = 0;
  for (const unsigned char *p = bytes(text); *p; ++p) out[n++] = *p;
  out[n] = 0;
  return n;
}

int asciiToWide(kpgWchar *out, const char *text) {
  int n = 0;
  for (const unsigned char *p = bytes(text); *p; ++p) out[n++] = *p < 0x80 ? *p : '?';
  out[n] = 0;
  return n;
}

// The 8-bit byte of a unit in a built-in single-byte set, or -1.
int singleByte(int set, unsigned unit) {
  if (set == KPG_CHARSET_ASCII) return unit < 0x80 ? static_cast<int>(unit) : -1;
  // Latin-1 and CP1252 bytes equal the unit below 0x100, so 0xE9 gives 0xE9. Only higher units
  // need the CP1252 search: 0x2122 is found at index 25 and gives 0x80 + 25 = 0x99.
  if (unit < 0x100) return static_cast<int>(unit);
  if (set == KPG_CHARSET_CP1252) {
    for (int i = 0; i < 32; ++i)
      if (ikpgCP1252High[i] == unit && unit != '?') return 0x80 + i;
  }
  return -1;
}

bool builtInSingleByte(int set) {
  return set == KPG_CHARSET_ASCII || set == KPG_CHARSET_LATIN1 || set == KPG_CHARSET_CP1252;
}

// Encodes units into a set other than UTF-8, into the current 8-bit slot (room
// for the table's width per unit); table tells whether the target's ".u2m"
// table is loaded.
size_t encodeWide(int target, int source, bool table, const kpgWchar *units, size_t count) {
  // The converter receives the slot itself, not a copy of its pointer, since it may reallocate the
  // buffer. It also writes the terminator and turns units it can't encode into '?'.
  if (target == KPG_CHARSET_DEFAULT) {
    int length = ikpgDefaultFromWide(units, count, true, &narrowRing.current(),
                                     &narrowRing.currentCapacity());
    if (length >= 0) return static_cast<size_t>(length);
    target = KPG_CHARSET_LATIN1; // no converter for the codeset
  }
  bool builtIn = builtInSingleByte(target);
  // Reporting doesn't stop the conversion: without a table the loop below encodes as Latin-1, with
  // '?' for units from 0x100 up.
  if (!builtIn && !table) ikpgCharSetReportMissing(1031, target, ikpgCharSetName(source));
  // Read only after the Default attempt, which may have moved the buffer.
  char *out = narrowRing.current();
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    unsigned unit = units[i];
    // A byte order mark is dropped rather than encoded, except for ASCII and Latin-1, where it
    // falls through to singleByte and comes out as '?'.
    if (unit == kByteOrderMark && target != KPG_CHARSET_ASCII && target != KPG_CHARSET_LATIN1)
      continue;
    if (table) {
      // One unit may produce as many bytes as the table's width, written directly at the end of
      // the output, which is why the caller sizes the slot by that width.
      int got = ikpgTableEncodeUnit(target, static_cast<kpgWchar>(unit), out + n);
      if (got > 0) {
        n += static_cast<size_t>(got);
        continue;
      }
      out[n++] = '?';
      continue;
    }
    int byte = singleByte(builtIn ? target : KPG_CHARSET_LATIN1, unit);
    out[n++] = byte < 0 ? '?' : static_cast<char>(byte);
  }
  out[n] = '\0';
  return n;
}

// Decodes text of a set into the current UTF-16 slot (room: one unit per byte).
size_t decodeNarrow(int source, const char *text, size_t length) {
  kpgWchar *out = wideRing.current();
  switch (source) {
    case KPG_CHARSET_DEFAULT: {
      // May reallocate the slot, so the Latin-1 fallback asks for current() again instead of using
      // out.
      int n = ikpgDefaultToWide(text, length, &wideRing.current(), &wideRing.currentCapacity());
      return n >= 0 ? static_cast<size_t>(n)
                    : static_cast<size_t>(latin1ToWide(wideRing.current(), text));
    }
    case KPG_CHARSET_UTF8:
      return static_cast<size_t>(kpgStringUTF8DecodeWide(out, text));
    case KPG_CHARSET_ASCII:
      return static_cast<size_t>(asciiToWide(out, text));
    case KPG_CHARSET_LATIN1:
      return static_cast<size_t>(latin1ToWide(out, text));
    case KPG_CHARSET_CP1252:
      return static_cast<size_t>(kpgStringCP1252ToWide(out, text));
    default:
      // Loading is repeated cheaply: once a table is in memory the call returns 0 at once. A
      // failed load is reported and the bytes are read as Latin-1, so the caller still gets text.
      if (kpgCharSetLoadM2U(source) == 0)
        return static_cast<size_t>(ikpgTableDecode(source, text, out));
      ikpgCharSetReportMissing(1032, source, nullptr);
      return static_cast<size_t>(latin1ToWide(out, text));
  }
}

char *copyOf(const char *text, size_t length) {
  if (text == nullptr) return nullptr;
  char *copy = static_cast<char *>(kpgMalloc(length + 1));
  // The extra byte is the terminator, so length must be the exact string length. Null stays null,
  // which lets the allocating functions pass on a null result.
  memcpy(copy, text, length + 1);
  return copy;
}

char *copyOfResult(const char *text, int length) {
  return copyOf(text, text == nullptr ? 0 : static_cast<size_t>(length));
}

// Multi-byte aware search in the current locale's encoding (outside UTF-8 mode):
// single bytes compare with the character, double-byte characters with
// (lead << 8) | trail.
char *searchMultiByte(const char *text, int c, bool last) {
  mbstate_t state{};
  const char *found = nullptr;
  for (const char *p = text;;) {
    // The terminator is given length 1 so that it is compared before the loop ends; searching for
    // 0 therefore finds the end of the string.
    size_t length = *p == '\0' ? 1 : mbrlen(p, MB_CUR_MAX, &state);
    // An invalid or incomplete sequence leaves the shift state unusable, so the state is reset and
    // one byte is treated as a character of its own.
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
      state = mbstate_t{};
      length = 1;
    }
    int code = static_cast<unsigned char>(p[0]);
    // Bytes 0x81 0x40 form the code 0x8140. Stepping over whole characters keeps that 0x40 from
    // matching a search for '@'.
    if (length == 2) code = (code << 8) | static_cast<unsigned char>(p[1]);
    // For longer characters code holds just the first byte, so the length test keeps them from
    // matching by accident.
    if (code == c && (length <= 2)) {
      found = p;
      if (!last) break;
    }
    if (*p == '\0') break;
    p += length;
  }
  return const_cast<char *>(found);
}

char *searchCharacter(const char *text, int c, bool last) {
  if (text == nullptr) return nullptr;
  if (!kpgIsUTF8()) return searchMultiByte(text, c, last);
  // In UTF-8 each byte of a multi-byte character is 0x80 or above, so a byte search for an ASCII
  // character can't hit the middle of another one.
  if (c >= 1 && c <= 127) return const_cast<char *>(last ? strrchr(text, c) : strchr(text, c));
  kpgWarning(1, "%s not implemented for UTF8 chars greater that 0x80, string %s, char %d\n ",
             last ? "kpgStrrchr" : "kpgStrchr", text, c);
  return nullptr;
}

} // namespace

// ---- building blocks ---------------------------------------------------------

int kpgStringUTF8DecodeWide(kpgWchar *out, const char *text) {
  // Writes at most one unit per input byte, as even a four-byte sequence gives just two units; out
  // needs that room plus the terminator. Continuation bytes are masked, not checked.
  const unsigned char *p = bytes(text);
  int n = 0;
  while (unsigned b0 = *p) {
    if (b0 < 0x80) {
      out[n++] = static_cast<kpgWchar>(b0);
      ++p;
      continue;
    }
    // The first clear bit below the top two tells the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0
    // gives 4. Bytes from 0xF8 up start no sequence and become '?'.
    int length = !(b0 & 0x20) ? 2 : !(b0 & 0x10) ? 3 : !(b0 & 0x08) ? 4 : 1;
    if (length == 1) {
      out[n++] = '?';
      ++p;
      continue;
    }
    bool cut = false;
    // Stops at the first zero byte, so a sequence cut off by the end of the string is never read
    // past its terminator. It becomes a single '?' and ends the decoding.
    for (int i = 1; i < length && !cut; ++i) cut = p[i] == 0;
    if (cut) {
      out[n++] = '?';
      break;
    }
    if (length == 2) {
      out[n++] = static_cast<kpgWchar>(((b0 << 6) & 0x7C0) | (p[1] & 0x3F));
    } else if (length == 3) {
      // The cast to 16 bits removes the marker bits of the lead byte: E2 82 AC gives 0x2000 | 0x80
      // | 0x2C = 0x20AC.
      out[n++] = static_cast<kpgWchar>((b0 << 12) | ((p[1] << 6) & 0xFC0) | (p[2] & 0x3F));
    } else {
      unsigned code =
          ((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      // Splits the code point into a surrogate pair. For F0 9F 98 80 the code is 0x1F600; 0xF600
      // >> 10 is 0x3D, giving 0xD83D, and the low ten bits 0x200 give 0xDC00 | 0x200 = 0xDE00.
      out[n++] = static_cast<kpgWchar>(0xD800 + ((code - 0x10000) >> 10));
      out[n++] = static_cast<kpgWchar>(0xDC00 | (code & 0x3FF));
    }
    p += length;
  }
  out[n] = 0;
  return n;
}

int kpgStringWideEncodeUTF8(char *out, const kpgWchar *units) {
  int n = 0;
  for (const kpgWchar *p = units; *p; ++p) {
    unsigned unit = *p;
    // Looking at p[1] is valid even for the last unit, where it is the terminator and fails the
    // test. A surrogate without its partner becomes '?'.
    if (isHighSurrogate(unit) && isLowSurrogate(p[1])) {
      // Reverses the split: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The four bytes
      // written for two units stay within three bytes per unit.
      unsigned code = 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00u);
      out[n++] = static_cast<char>(0xF0 | (code >> 18));
      out[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (code & 0x3F));
      // Skips the low surrogate, which the loop would otherwise see as unpaired.
      ++p;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      out[n++] = '?';
    } else {
      n += encodeUnit(unit, out + n);
    }
  }
  out[n] = '\0';
  return n;
}

int kpgStringLatin1ToUTF8(char *out, const char *text) {
  int n = 0;
  for (const unsigned char *p = bytes(text); *p; ++p) n += encodeUnit(*p, out + n);
  out[n] = '\0';
  return n;
}

int kpgStringCP1252ToUTF8(char *out, const char *text) {
  // The five undefined bytes come out as '?' here, while kpgStringCP1252ToWide drops them, so the
  // two can yield different character counts for the same text.
  int n = 0;
  for (const unsigned char *p = bytes(text); *p; ++p)
    n += encodeUnit(*p >= 0x80 && *p <= 0x9F ? ikpgCP1252High[*p - 0x80] : *p, out + n);
  out[n] = '\0';
  return n;
}

int kpgStringCP1252ToWide(kpgWchar *out, const char *text) {
  int n = 0;
  for (const unsigned char *p = bytes(text); *p; ++p) {
    if (*p >= 0x80 && *p <= 0x9F) {
      kpgWchar unit = ikpgCP1252High[*p - 0x80];
      if (unit != '?') // the five undefined bytes are dropped
        out[n++] = unit;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
  return n;
}

int kpgStringToASCII(char *out, const char *text) {
  int n = 0;
  for (const unsigned char *p = bytes(text); *p; ++p)
    out[n++] = *p < 0x80 ? static_cast<char>(*p) : '?';
  out[n] = '\0';
  return n;
}

// ---- conversions into rotating buffers -----------------------------------------

kpgWchar *kpgStringToWideTemp(int source, const char *text, int *outLength) {
  // Null input returns null and leaves *outLength untouched, so callers should set it beforehand.
  if (text == nullptr) return nullptr;
  if (*text == '\0') {
    setLength(outLength, 0);
    return emptyWide;
  }
  size_t length = strlen(text);
  // The decoders here write at most one unit per byte; the extra 16 cover the terminator.
  wideRing.next(length + 16);
  size_t n = decodeNarrow(source, text, length);
  setLength(outLength, n);
  return wideRing.current();
}

char *kpgStringToUTF8Temp(int source, const char *text, int *outLength) {
  if (text == nullptr) return nullptr;
  // Such text is already valid output, so the input pointer itself is returned. The result then
  // lives only as long as the caller's text and takes no slot.
  if (*text == '\0' || source == KPG_CHARSET_UTF8 || !kpgStringHasNonAscii(text)) {
    setLength(outLength, strlen(text));
    return const_cast<char *>(text);
  }
  size_t length = strlen(text);
  // Each input byte becomes at most one unit, and each unit at most three bytes. The pointer stays
  // valid during the decoding below because that works in the wide ring.
  char *out = narrowRing.next(3 * length + 16);
  int n;
  switch (source) {
    case KPG_CHARSET_ASCII:
      n = kpgStringToASCII(out, text);
      break;
    case KPG_CHARSET_LATIN1:
      n = kpgStringLatin1ToUTF8(out, text);
      break;
    case KPG_CHARSET_CP1252:
      n = kpgStringCP1252ToUTF8(out, text);
      break;
    default:
      // The table is tried before decoding so that a failure is reported as 1030 and falls back to
      // Latin-1 directly, without a detour through UTF-16.
      if (source != KPG_CHARSET_DEFAULT && kpgCharSetLoadM2U(source) != 0) {
        ikpgCharSetReportMissing(1030, source, nullptr);
        n = kpgStringLatin1ToUTF8(out, text);
        break;
      }
      wideRing.next(length + 16);
      decodeNarrow(source, text, length);
      n = kpgStringWideEncodeUTF8(out, wideRing.current());
      break;
  }
  setLength(outLength, static_cast<size_t>(n));
  return out;
}

char *kpgStringConvertTemp(int target, int source, const char *text, int *outLength) {
  if (target == KPG_CHARSET_UTF8) return kpgStringToUTF8Temp(source, text, outLength);
  if (text == nullptr) return nullptr;
  if (*text == '\0') {
    setLength(outLength, 0);
    return const_cast<char *>(text);
  }
  // Pure ASCII text is taken to be the same in all sets, so it is returned unchanged, as the
  // caller's pointer.
  if (target == source || !kpgStringHasNonAscii(text)) {
    setLength(outLength, strlen(text));
    return const_cast<char *>(text);
  }
  size_t length = strlen(text);
  int units = 0;
  const kpgWchar *wide = kpgStringToWideTemp(source, text, &units);
  bool table =
      target != KPG_CHARSET_DEFAULT && !builtInSingleByte(target) && kpgCharSetLoadU2M(target) == 0;
  size_t width = static_cast<size_t>(ikpgTableWidth(target));
  size_t need = 2 * length + 16;
  // The larger estimate wins: 10 bytes decoded to 10 units with a table width of 4 need 4 * 10 +
  // 16 = 56, not 2 * 10 + 16 = 36.
  if (width * static_cast<size_t>(units) + 16 > need)
    need = width * static_cast<size_t>(units) + 16;
  narrowRing.next(need);
  size_t n = encodeWide(target, source, table, wide, static_cast<size_t>(units));
  setLength(outLength, n);
  // Fetched again rather than kept from next(), since the Default converter may have moved the
  // buffer.
  return narrowRing.current();
}

char *kpgStringWideToUTF8Temp(const kpgWchar *units, int *outLength) {
  if (units == nullptr) return nullptr;
  if (units[0] == 0) {
    setLength(outLength, 0);
    return emptyNarrow;
  }
  char *out = narrowRing.next(3 * wideLength(units) + 16);
  setLength(outLength, static_cast<size_t>(kpgStringWideEncodeUTF8(out, units)));
  return out;
}

// ---- allocating forms and pairs taken from the state ------------------------

char *kpgStringConvert(int target, int source, const char *text, int *outLength) {
  // Starts at 0 because the "Temp" function leaves it alone for null input; *outLength is then 0
  // and the result null. Otherwise the caller owns the copy, even where the "Temp" form would
  // return the input itself.
  int length = 0;
  char *result = kpgStringConvertTemp(target, source, text, &length);
  setLength(outLength, static_cast<size_t>(length));
  return copyOfResult(result, length);
}

char *kpgStringToUTF8(int source, const char *text, int *outLength) {
  int length = 0;
  char *result = kpgStringToUTF8Temp(source, text, &length);
  setLength(outLength, static_cast<size_t>(length));
  return copyOfResult(result, length);
}

char *kpgStringSystemToKapiTemp(const char *text) {
  return kpgStringConvertTemp(kpgCharSetGetKapi(), kpgCharSetGetSystem(), text, nullptr);
}
char *kpgStringSystemToKapi(const char *text) {
  return kpgStringConvert(kpgCharSetGetKapi(), kpgCharSetGetSystem(), text, nullptr);
}
char *kpgStringKapiToSystemTemp(const char *text) {
  return kpgStringConvertTemp(kpgCharSetGetSystem(), kpgCharSetGetKapi(), text, nullptr);
}
char *kpgStringKapiToSystem(const char *text) {
  return kpgStringConvert(kpgCharSetGetSystem(), kpgCharSetGetKapi(), text, nullptr);
}
char *kpgStringUTF8ToSystemTemp(const char *text) {
  return kpgStringConvertTemp(kpgCharSetGetSystem(), KPG_CHARSET_UTF8, text, nullptr);
}
char *kpgStringUTF8ToSystem(const char *text) {
  return kpgStringConvert(kpgCharSetGetSystem(), KPG_CHARSET_UTF8, text, nullptr);
}
char *kpgStringSystemToUTF8Temp(const char *text) {
  return kpgStringToUTF8Temp(kpgCharSetGetSystem(), text, nullptr);
}
char *kpgStringSystemToUTF8(const char *text) {
  return kpgStringToUTF8(kpgCharSetGetSystem(), text, nullptr);
}
char *kpgStringKapiToUTF8Temp(const char *text) {
  return kpgStringToUTF8Temp(kpgCharSetGetKapi(), text, nullptr);
}
char *kpgStringKapiToUTF8(const char *text) {
  return kpgStringToUTF8(kpgCharSetGetKapi(), text, nullptr);
}
kpgWchar *kpgStringSystemToWideTemp(const char *text) {
  return kpgStringToWideTemp(kpgCharSetGetSystem(), text, nullptr);
}
kpgWchar *kpgStringKapiToWideTemp(const char *text) {
  return kpgStringToWideTemp(kpgCharSetGetKapi(), text, nullptr);
}

char *kpgStringWideToUTF8(const kpgWchar *units) {
  int length = 0;
  char *result = kpgStringWideToUTF8Temp(units, &length);
  return copyOfResult(result, length);
}

char *kpgStringWideToSystem(const kpgWchar *units) {
  // The UTF-8 text sits in one narrow slot while the second conversion takes the next one, so the
  // input isn't overwritten as it is read.
  char *utf8 = kpgStringWideToUTF8Temp(units, nullptr);
  return kpgStringUTF8ToSystem(utf8);
}

// ---- one character -----------------------------------------------------------

int kpgCharSetEncodeChar(int set, kpgWchar unit, char *out) {
  // Returns the byte count, 0 for units that produce no output and -1 for units the set can't
  // hold. No terminator is written, and out needs room for up to 8 bytes.
  if (unit == 0 || unit == kByteOrderMark) return 0;
  if (unit < 0x80) {
    out[0] = static_cast<char>(unit);
    return 1;
  }
  switch (set) {
    case KPG_CHARSET_DEFAULT: {
      // Takes a slot of its own as scratch space, so the latest result handed out isn't
      // overwritten; each such call still brings older narrow results one step closer to reuse.
      narrowRing.next(16);
      // Substitution is off here, so a unit without an encoding fails instead of coming back as
      // '?'. The fallback then stores units below 0x100 as one byte and returns -1 for the rest.
      int n = ikpgDefaultFromWide(&unit, 1, false, &narrowRing.current(),
                                  &narrowRing.currentCapacity());
      if (n > 0 && n <= 8) {
        memcpy(out, narrowRing.current(), static_cast<size_t>(n));
        return n;
      }
      return unit < 0x100 ? (out[0] = static_cast<char>(unit), 1) : -1;
    }
    case KPG_CHARSET_UTF8:
      return encodeUnit(unit, out);
    case KPG_CHARSET_ASCII:
    case KPG_CHARSET_LATIN1:
    case KPG_CHARSET_CP1252: {
      int byte = singleByte(set, unit);
      if (byte < 0) return -1;
      out[0] = static_cast<char>(byte);
      return 1;
    }
    default:
      // Unlike the string conversions, a missing table isn't reported or replaced by Latin-1; the
      // caller just gets -1.
      if (kpgCharSetLoadU2M(set) != 0) return -1;
      return ikpgTableEncodeUnit(set, unit, out);
  }
}

// ---- searches ----------------------------------------------------------------

char *kpgStrchr(const char *text, int c) { return searchCharacter(text, c, false); }

char *kpgStrrchr(const char *text, int c) { return searchCharacter(text, c, true); }

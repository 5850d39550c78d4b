// Character sets, languages and code-page tables.
//
// Text travels in the system character set (file names, environment, command
// line), the kit character set (text stored in the viewer files) or UTF-8. In
// UTF-8 mode both the system and the kit set are reported as UTF-8.
//
// Conversions whose names end in "Temp" return one of ten rotating buffers (one
// ring for 8-bit results, one for UTF-16 results): valid until ten more
// conversions of the same kind, never freed by the caller. Pure-ASCII input and
// same-set conversions return the input itself. The other conversions return an
// allocated copy that the caller frees with free().
#pragma once

#include <cstddef>

// One UTF-16 code unit.
typedef char16_t kpgWchar;

// Character-set indexes with built-in rules; every other set needs its tables.
enum {
  KPG_CHARSET_UNKNOWN = 0,
  KPG_CHARSET_DEFAULT = 1, // the platform's narrow encoding (the locale's codeset)
  KPG_CHARSET_UTF8 = 2,
  KPG_CHARSET_ASCII = 3,
  KPG_CHARSET_LATIN1 = 4,  // "ISO-8859-1"
  KPG_CHARSET_CP1252 = 29, // "WIN-CP1252"
  KPG_CHARSET_PRESET = 36, // slots 0..35 are preset
  KPG_CHARSET_SLOTS = 46,
};

enum { KPG_LANGUAGE_ENGLISH = 14, KPG_LANGUAGE_COUNT = 52 };

// ---- Selection -------------------------------------------------------------

int kpgCharSetGetSystem();
int kpgCharSetGetKapi();
void kpgCharSetSetKapi(int index);
// Makes an installed set the system character set.
void kpgCharSetSetSystem(int index);
// The recipe key "systemCharSet": finds or installs the named set and makes it
// the system character set; the kit set keeps its value.
void kpgCharSetInstallSystem(const char *name);
// Finds a set by name (case-insensitive) or installs it; it becomes the kit set.
void kpgCharSetInstall(const char *name);
void kpgCharSetSetOutput(int index);
// The output character sets read by the attribute/geometry writers and by the
// scene-script writer.
int kpgCharSetGetOutput();
int kpgCharSetGetOutput2();
// Name of a set; null for an unused or invalid index.
const char *kpgCharSetGetName(int index);
// Number of used character-set slots.
int kpgCharSetGetCount();

void kpgLanguageSet(int index);
void kpgLanguageSetFromName(const char *name);
int kpgLanguageFromLocale(const char *text);
void kpgLanguageInit();
int kpgLanguageGetSystem();
int kpgLanguageGetCurrent();
// Name of a language, null out of range.
const char *kpgLanguageGetName(int index);
// Default character set of a language (0..51), 1 out of range.
int kpgLanguageGetCharSet(int index);

// ---- Conversions -----------------------------------------------------------
// All return null for a null text. outLength may be null; it receives the count
// of bytes (or UTF-16 units) without the terminator.

char *kpgStringConvertTemp(int target, int source, const char *text, int *outLength);
char *kpgStringConvert(int target, int source, const char *text, int *outLength);
char *kpgStringToUTF8Temp(int source, const char *text, int *outLength);
char *kpgStringToUTF8(int source, const char *text, int *outLength);
kpgWchar *kpgStringToWideTemp(int source, const char *text, int *outLength);

char *kpgStringSystemToKapi(const char *text);
char *kpgStringSystemToKapiTemp(const char *text);
char *kpgStringKapiToSystem(const char *text);
char *kpgStringKapiToSystemTemp(const char *text);
char *kpgStringUTF8ToSystem(const char *text);
char *kpgStringUTF8ToSystemTemp(const char *text);
char *kpgStringSystemToUTF8(const char *text);
char *kpgStringSystemToUTF8Temp(const char *text);
char *kpgStringKapiToUTF8(const char *text);
char *kpgStringKapiToUTF8Temp(const char *text);
kpgWchar *kpgStringSystemToWideTemp(const char *text);
kpgWchar *kpgStringKapiToWideTemp(const char *text);

char *kpgStringWideToUTF8Temp(const kpgWchar *units, int *outLength);
char *kpgStringWideToUTF8(const kpgWchar *units);
char *kpgStringWideToSystem(const kpgWchar *units);

// Building blocks: write into the caller's buffer, terminate it and return the
// count. Room needed: units one per byte plus one; UTF-8 three bytes per unit
// plus one; the 8-bit-to-UTF-8 forms three bytes per byte plus one.
int kpgStringUTF8DecodeWide(kpgWchar *out, const char *text);
int kpgStringWideEncodeUTF8(char *out, const kpgWchar *units);
int kpgStringLatin1ToUTF8(char *out, const char *text);
int kpgStringCP1252ToUTF8(char *out, const char *text);
int kpgStringCP1252ToWide(kpgWchar *out, const char *text);
int kpgStringToASCII(char *out, const char *text);

// Bytes of one UTF-16 unit in a set (at most 8), or -1 when it has none.
int kpgCharSetEncodeChar(int set, kpgWchar unit, char *out);

// Load a set's ".m2u" / ".u2m" table from "<root>/etc/charset/"; 0 or -1.
int kpgCharSetLoadM2U(int set);
int kpgCharSetLoadU2M(int set);

// First / last occurrence of a character (see the mode rules).
char *kpgStrchr(const char *text, int c);
char *kpgStrrchr(const char *text, int c);

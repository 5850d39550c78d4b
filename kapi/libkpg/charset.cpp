// Character-set and language tables, the system/kit/output selection and the
// start-up decision of the system language from the environment and locale.
#include "charset_internal.h"

#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The position in this table is the set number used in the language table and by callers, so
// entries must not be reordered. Installed names are written after the preset ones.
const char *charSetNames[KPG_CHARSET_SLOTS] = {
    "Unknown",    "Default",     "UTF-8",       "ASCII",       "ISO-8859-1",  "ISO-8859-2",
    "ISO-8859-3", "ISO-8859-4",  "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",  "ISO-8859-8",
    "ISO-8859-9", "ISO-8859-10", "ISO-8859-11", "ISO-8859-13", "ISO-8859-14", "EUC-CN",
    "EUC-KR",     "EUC-JP",      "EUC-TW",      "VISCII",      "WIN-CP874",   "WIN-CP932",
    "WIN-CP936",  "WIN-CP949",   "WIN-CP950",   "WIN-CP1250",  "WIN-CP1251",  "WIN-CP1252",
    "WIN-CP1253", "WIN-CP1254",  "WIN-CP1255",  "WIN-CP1256",  "WIN-CP1257",  "WIN-CP1258",
};

// The second field is an index into charSetNames. For example, Greek has 30, which is WIN-CP1253.
struct Language {
  const char *name;
  int charSet;
};

// The position is the language number that localeCodes and callers use. An entry inserted in the
// middle would shift the later ones and make the codes point at the wrong languages.
const Language languages[KPG_LANGUAGE_COUNT] = {
    {"Default", 1},
    {"Afrikaans", 29},
    {"Albanian", 29},
    {"Arabic", 33},
    {"Basque", 29},
    {"Bulgarian", 28},
    {"Byelorussian", 28},
    {"Catalan", 29},
    {"Chinese (simplified)", 24},
    {"Chinese (traditional)", 26},
    {"Croatian", 27},
    {"Czech", 27},
    {"Danish", 29},
    {"Dutch", 29},
    {"English", 29},
    {"Esperanto", 29},
    {"Estonian", 34},
    {"Faroese", 29},
    {"Finnish", 29},
    {"French", 29},
    {"Galician", 29},
    {"German", 29},
    {"Greek", 30},
    {"Hebrew", 32},
    {"Hungarian", 27},
    {"Icelandic", 29},
    {"Inuit", 29},
    {"Irish", 29},
    {"Italian", 29},
    {"Japanese", 23},
    {"Korean", 25},
    {"Lapp", 29},
    {"Latvian", 34},
    {"Lithuanian", 34},
    {"Macedonian", 28},
    {"Maltese", 29},
    {"Norwegian", 29},
    {"Polish", 27},
    {"Portuguese", 29},
    {"Romanian", 27},
    {"Russian", 28},
    {"Serbian", 27},
    {"Scottish", 29},
    {"Slovak", 27},
    {"Slovenian", 27},
    {"Spanish", 29},
    {"Swedish", 29},
    {"Thai", 22},
    {"Turkish", 31},
    {"Ukrainian", 28},
    {"Vietnamese", 35},
    {"Welsh", 29},
};

const int kChineseSimplified = 8;
const int kChineseTraditional = 9;

// Locale codes in search order; a two-letter code matches any third character.
struct LocaleCode {
  const char *code;
  int language;
};

// The first match wins, so a three-letter code must stand before a two-letter one with the same
// start: "bel" gives 13, while "be_BY" passes it and matches "be", 6.
const LocaleCode localeCodes[] = {
    {"af", 1},   {"am", 14}, {"ar", 3},   {"au", 14}, {"bel", 13}, {"be", 6},   {"bg", 5},
    {"ca", 7},   {"cht", 9}, {"chh", 9},  {"chs", 8}, {"cs", 11},  {"cy", 51},  {"cz", 11},
    {"da", 12},  {"de", 21}, {"dut", 13}, {"el", 22}, {"en", 14},  {"eo", 15},  {"es", 45},
    {"et", 16},  {"eu", 4},  {"fi", 18},  {"fo", 17}, {"fr", 19},  {"gd", 42},  {"ge", 21},
    {"gl", 20},  {"gr", 22}, {"he", 23},  {"hr", 10}, {"hu", 24},  {"ic", 25},  {"is", 25},
    {"it", 28},  {"iw", 23}, {"ja", 29},  {"jp", 29}, {"ko", 30},  {"lap", 31}, {"lt", 33},
    {"lv", 32},  {"mk", 34}, {"mt", 35},  {"nl", 13}, {"no", 36},  {"pl", 37},  {"pol", 37},
    {"por", 38}, {"pt", 38}, {"ro", 39},  {"ru", 40}, {"sch", 8},  {"sk", 43},  {"sl", 44},
    {"sp", 45},  {"sq", 2},  {"sr", 41},  {"sv", 46}, {"sw", 46},  {"tch", 9},  {"th", 47},
    {"tr", 48},  {"tu", 48}, {"uk", 49},  {"us", 14}, {"vi", 50},  {"zht", 9},  {"zhh", 9},
    {"zhs", 8},
};

// The selection shared by the functions below. Language 0 and the default set mean "not decided
// yet", which is what kpgLanguageInit tests before filling them in.
struct CharSetState {
  int systemLanguage = 0;
  int currentLanguage = 0;
  int system = KPG_CHARSET_DEFAULT;
  int kapi = KPG_CHARSET_DEFAULT;
  int output = KPG_CHARSET_DEFAULT;
  int output2 = KPG_CHARSET_DEFAULT;
  int count = KPG_CHARSET_PRESET;
  int lastMissing[3] = {-1, -1, -1}; // sets last reported with 1030, 1031, 1032
};

CharSetState state;

// Bounded by the number of sets in use, not by the table size, so slots that have not been filled
// are rejected.
bool validSet(int set) { return set >= 0 && set < state.count; }

// The kit's case rule for the mode, on a byte that may come in as a signed char.
int lowerLetter(int c) { return kpgTolower(static_cast<unsigned char>(c)); }
int upperLetter(int c) { return kpgToupper(static_cast<unsigned char>(c)); }

bool hasLetterT(const char *text) {
  return strchr(text, 't') != nullptr || strchr(text, 'T') != nullptr;
}

// The two Chinese names share their first four letters; a "t" picks traditional.
int chineseFor(const char *text) {
  return hasLetterT(text) ? kChineseTraditional : kChineseSimplified;
}

int languageFromName4(const char *text) {
  // Normalizes the first four letters to the table's spelling, so "german" and "GERMAN" both
  // become "Germ" and give 21. The caller must make sure there are at least four characters.
  char key[4] = {static_cast<char>(upperLetter(text[0])), static_cast<char>(lowerLetter(text[1])),
                 static_cast<char>(lowerLetter(text[2])), static_cast<char>(lowerLetter(text[3]))};
  // Stops before entry 0, because "Default" is not a language to detect and 0 is the result for no
  // match.
  for (int i = KPG_LANGUAGE_COUNT - 1; i >= 1; --i) {
    if (strncmp(languages[i].name, key, 4) != 0) continue;
    if (i == kChineseSimplified || i == kChineseTraditional) return chineseFor(text);
    return i;
  }
  return 0;
}

int languageFromCode(const char *text) {
  int first = lowerLetter(text[0]), second = lowerLetter(text[1]);
  // Reads the third character only if the second is not the terminator, which keeps a one-letter
  // string from being read past its end.
  int third = text[1] == '\0' ? 0 : lowerLetter(text[2]);
  for (const LocaleCode &entry : localeCodes) {
    if (entry.code[0] == first && entry.code[1] == second &&
        (entry.code[2] == '\0' || entry.code[2] == third))
      return entry.language;
  }
  return 0;
}

// Tries the LANG variable first, then the user's character-type locale, then falls back to
// English. As a language is always stored, later calls of kpgLanguageInit do not detect again
// unless it is reset to 0.
void setSystemLanguageFromLocale() {
  const char *lang = kpgGetenv("LANG");
  if (lang != nullptr && *lang != '\0') {
    int language = kpgLanguageFromLocale(lang);
    if (language != 0) {
      state.systemLanguage = language;
      CHARSET_MONITOR("Setting System Language to %d [%s] from LANG [%s]\n", language,
                      languages[language].name, lang);
      return;
    }
  }
  const char *current = setlocale(LC_CTYPE, nullptr);
  // The name must be copied, because the string setlocale() returns may be overwritten by the next
  // call, and it is needed to restore the locale.
  char *saved = current ? kpgStrdup(current) : nullptr;
  // An empty name selects the locale from the user's environment. It changes the process state, so
  // the earlier locale is put back at the end.
  const char *user = setlocale(LC_CTYPE, "");
  int language = user ? kpgLanguageFromLocale(user) : 0;
  if (language != 0) {
    state.systemLanguage = language;
    CHARSET_MONITOR("Setting System Language to %d [%s] from CTYPE locale [%s]\n", language,
                    languages[language].name, user);
  } else {
    state.systemLanguage = KPG_LANGUAGE_ENGLISH;
    CHARSET_MONITOR("Setting System Language to default %d [%s]\n", state.systemLanguage,
                    languages[state.systemLanguage].name);
  }
  if (saved != nullptr) setlocale(LC_CTYPE, saved);
  free(saved);
}

} // namespace

// ---- shared with the conversion sources ---------------------------------------

const char *ikpgCharSetName(int set) { return validSet(set) ? charSetNames[set] : charSetNames[0]; }

// Suppresses repeats by remembering the last set for each of the three codes. Sets 5, 5, 7, 5
// under one code give three messages: the second is dropped, but the last is reported again
// because 7 came between.
void ikpgCharSetReportMissing(int code, int set, const char *otherName) {
  int slot = code - 1030;
  if (slot < 0 || slot > 2 || state.lastMissing[slot] == set) return;
  state.lastMissing[slot] = set;
  if (code == 1030)
    kpgError(code, 1, "Cannot convert %s string to UTF-8\n", ikpgCharSetName(set));
  else if (code == 1031)
    kpgError(code, 1, "Cannot convert %s string to %s string\n", otherName, ikpgCharSetName(set));
  else
    kpgError(code, 1, "Cannot convert %s string to a Wide string\n", ikpgCharSetName(set));
}

// ---- selection ---------------------------------------------------------------

int kpgCharSetGetSystem() { return kpgIsUTF8() ? KPG_CHARSET_UTF8 : state.system; }

int kpgCharSetGetKapi() { return kpgIsUTF8() ? KPG_CHARSET_UTF8 : state.kapi; }

int kpgCharSetGetOutput() { return state.output; }

int kpgCharSetGetOutput2() { return state.output2; }

const char *kpgCharSetGetName(int index) { return validSet(index) ? charSetNames[index] : nullptr; }

int kpgCharSetGetCount() { return state.count; }

void kpgCharSetSetSystem(int index) {
  if (validSet(index)) state.system = index;
}

void kpgCharSetSetKapi(int index) {
  if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_CHARSET)) {
    // Re-run the detection for the trace; the system set itself stays.
    int remembered = state.system;
    // Both fields must be put back to undecided, or kpgLanguageInit would skip the detection and
    // trace nothing new.
    state.system = KPG_CHARSET_DEFAULT;
    state.systemLanguage = 0;
    kpgLanguageInit();
    if (state.system != remembered) {
      state.system = remembered;
      CHARSET_MONITOR("System CharSet overridden to %d [%s]\n", remembered,
                      charSetNames[remembered]);
    }
  }
  // The default or an invalid number is resolved in two steps: the current language's set, and if
  // that is itself the default, the system set. With French current this gives 29, WIN-CP1252.
  if (index == KPG_CHARSET_DEFAULT || !validSet(index)) {
    index = languages[state.currentLanguage].charSet;
    if (index == KPG_CHARSET_DEFAULT) index = state.system;
  }
  CHARSET_MONITOR("Setting KAPI CharSet to %d [%s]\n", index, charSetNames[index]);
  state.kapi = index;
}

void kpgCharSetInstall(const char *name) {
  if (name == nullptr || *name == '\0') {
    kpgCharSetSetKapi(KPG_CHARSET_DEFAULT);
    return;
  }
  // Case is ignored and known names reuse their number, so installing the same name twice does not
  // use up a second slot.
  for (int i = state.count - 1; i >= 0; --i) {
    if (strcasecmp(charSetNames[i], name) == 0) {
      kpgCharSetSetKapi(i);
      return;
    }
  }
  if (state.count >= KPG_CHARSET_SLOTS) {
    kpgError(1034, 1, "Cannot install character set \"%s\", too many used\n", name);
    kpgCharSetSetKapi(KPG_CHARSET_DEFAULT);
    return;
  }
  int index = state.count++;
  // The table keeps the pointer for later lookups, so it needs its own copy of the caller's
  // string.
  charSetNames[index] = kpgStrdup(name);
  CHARSET_MONITOR("Installing CharSet [%s] as %d\n", name, index);
  kpgCharSetSetKapi(index);
}

// Borrows kpgCharSetInstall for the name search and fallback, then moves its result to the system
// set and restores the kit's own. It uses the fields directly because the getters would answer
// UTF-8 in that mode.
void kpgCharSetInstallSystem(const char *name) {
  int kapi = state.kapi;
  kpgCharSetInstall(name);
  state.system = state.kapi;
  state.kapi = kapi;
}

// The default selects the current language's set. A choice made here lasts until the next
// kpgLanguageSet, which overwrites both output sets; the second output set is not touched here.
void kpgCharSetSetOutput(int index) {
  if (index == KPG_CHARSET_DEFAULT || index > KPG_CHARSET_SLOTS - 1)
    state.output = languages[state.currentLanguage].charSet;
  else
    state.output = index;
}

// ---- languages ---------------------------------------------------------------

int kpgLanguageGetSystem() { return state.systemLanguage; }

int kpgLanguageGetCurrent() { return state.currentLanguage; }

const char *kpgLanguageGetName(int index) {
  return index >= 0 && index < KPG_LANGUAGE_COUNT ? languages[index].name : nullptr;
}

int kpgLanguageGetCharSet(int index) {
  return index >= 0 && index < KPG_LANGUAGE_COUNT ? languages[index].charSet : KPG_CHARSET_DEFAULT;
}

void kpgLanguageSet(int index) {
  // Number 0 and numbers out of range select the system language, which is itself 0, "Default",
  // until kpgLanguageInit has run.
  if (index < 1 || index >= KPG_LANGUAGE_COUNT) index = state.systemLanguage;
  CHARSET_MONITOR("Setting language to [%s]\n", languages[index].name);
  state.output = state.output2 = languages[index].charSet;
  // Must be stored before the call below, which reads the current language to find its set.
  // Choosing German, 21, sets both outputs and the kit to 29.
  state.currentLanguage = index;
  kpgCharSetSetKapi(KPG_CHARSET_DEFAULT);
}

void kpgLanguageSetFromName(const char *name) {
  int index = 0;
  if (name != nullptr && *name != '\0') {
    // Compares full names, ignoring case. "Default" is left out of the search and an unknown name
    // finds nothing, so both end up as 0 and select the system language.
    for (int i = KPG_LANGUAGE_COUNT - 1; i >= 1 && index == 0; --i)
      if (strcasecmp(languages[i].name, name) == 0) index = i;
  }
  kpgLanguageSet(index);
}

int kpgLanguageFromLocale(const char *text) {
  if (text == nullptr || text[0] == '\0') return 0;
  size_t length = strlen(text);
  // A single letter is too short for the code table. "C", the standard C locale, counts as
  // English, and other single letters are unknown.
  if (length == 1) return text[0] == 'c' || text[0] == 'C' ? KPG_LANGUAGE_ENGLISH : 0;
  if (length >= 4) {
    // Full names must be tried before codes: "estonian" is found here as 16, but by code its first
    // letters "es" would give Spanish, 45.
    if (int language = languageFromName4(text)) return language;
  }
  if (int language = languageFromCode(text)) return language;
  // Catches Chinese locales whose third character is not in the code table. "zh_TW" contains a "t"
  // and gives 9, and "zh_CN" gives 8.
  if ((lowerLetter(text[0]) == 'c' || lowerLetter(text[0]) == 'z') && lowerLetter(text[1]) == 'h')
    return chineseFor(text);
  return 0;
}

void kpgLanguageInit() {
  // The variable's presence is enough; its value is not looked at. When it is present, the
  // language and set are left as they are.
  bool keepSystem = kpgGetenv("ZMB_USE_SYS_DEFAULT_LANG_CHARSET") != nullptr;
  if (keepSystem)
    CHARSET_MONITOR("User has set env variable named ZMB_USE_SYS_DEFAULT_LANG_CHARSET");
  // The language has to be decided before the set, which is looked up from it: LANG "ja_JP" gives
  // language 29 and then set 23, WIN-CP932. A system set chosen earlier is not overwritten.
  if (!keepSystem && state.systemLanguage == 0) setSystemLanguageFromLocale();
  if (!keepSystem && state.system == KPG_CHARSET_DEFAULT)
    state.system = languages[state.systemLanguage].charSet;
  CHARSET_MONITOR("Setting System CharSet to %d [%s]\n", state.system, charSetNames[state.system]);
}

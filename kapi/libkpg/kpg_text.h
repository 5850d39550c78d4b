// Text operations of the kit: compares and case changes that are byte-wise in
// UTF-8 mode (ASCII letters only), the compound names in which a file travels
// with its workspace, part and form or its repository, from=to pair lists,
// random names, and wildcard lists turned into regular expressions.
#pragma once

#include "kpg_limits.h"
#include "kpg_regex.h"

// ---- Compares: 0 when equal; 0 for the same pointer, 1 when exactly one is null.
int kpgStrcmp(const char *a, const char *b);
int kpgStricmp(const char *a, const char *b);
int kpgStrncmp(const char *a, const char *b, int n);
int kpgStrnicmp(const char *a, const char *b, int n);

// ---- Case (in UTF-8 mode only ASCII letters change).
int kpgTolower(int c);
int kpgToupper(int c);
// In place; true when any byte changed.
bool kpgStrlwr(char *text);
bool kpgStrupr(char *text);

// ---- Compound names. Results are heap texts (free()); null when empty.
// "<name>:RpExt:<pattern>:WkSp:<workspace>:Part:<part>:Form:<form>"
char *kpgWorkspaceNameCreate(const char *name, const char *pattern, const char *workspace,
                             const char *part, const char *form);
// Each non-null output gets a heap copy of its part, or null when its tag is
// absent. The name stops at ":RpExt:" only when the pattern is asked for.
void kpgWorkspaceNameParse(const char *text, char **name, char **pattern, char **workspace,
                           char **part, char **form);
// "<name>:RepDB:<database>:RepPrj:<project>:RepVer:<version>:RepDsc:<description>"
char *kpgRepositoryNameCreate(const char *name, const char *database, const char *project,
                              const char *version, const char *description);
// 0 without ":RepDB:" and ":RepPrj:", -1 with only one of them, 1 otherwise.
int kpgRepositoryNameParse(const char *text, char **name, char **database, char **project,
                           char **version, char **description);

// ---- Pairs and tokens.
enum { KPG_TOKEN_SIZE = KPG_LIMIT_TOKEN };
// key=value pairs separated by the delimiter; the count, or -1 (both arrays
// null) on a syntax error. Free with kpgStringArrayFree on both arrays.
int kpgStringParsePairs(const char *text, char ***from, char ***to, char delimiter);
// Reads one token (quotes and escapes resolved) into buffer (KPG_TOKEN_SIZE
// bytes) and moves *position past its terminator: 1, 0 at the end, -1 on a
// syntax error (also for a token too long for the buffer).
int kpgStringGetToken(const char **position, char terminator, char *buffer);

// n characters of [0-9A-Za-z]; the generator is re-seeded with the time in
// seconds on every call. Null for n <= 0.
char *kpgStringCreateRandom(int n);

bool kpgLanguageIsEnglish(void);

// ---- Wildcard expressions.
// Turns a list of wildcards ('*', '?') separated by any of the delimiter
// characters into one compiled expression (ignoring case when the flag's low
// byte is set). "QXLENS_REGEX_DONT_MODIFY_STR" compiles the text as it is.
// Null (after error 1) when compiling fails; free with kpgRegexFree.
meRegex *RegexFromStr(const char *text, const char *delimiters, int ignoreCase);
// 1 when the whole text matches, 0 when not, -1 without an expression.
int kpgRegexCompare(meRegex *regex, const char *text);
void kpgRegexFree(meRegex **regex);

// kvf_bgf: the scene geometry file (BGF binary, VGF text; bgf_file.cpp) and
// the appearance library file written in the same encoding (BMF binary, VMF
// text; bmf_file.cpp). The binary form is a tree of tagged blocks whose
// length fields precede their content, so each block is built whole before it
// is written; the text form is a keyword grammar with braces, indented by two
// spaces a level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kapp.h"
#include "kfu.h"
#include "kot.h"
#include "kvf.h"

// One level of detail of the scene geometry file.
struct kvfBgfLevel {
  float nearValue;
  float farValue; // -1 unbounded
  float reference[3];
  int32_t referenceState; // 0 not yet seen, 1 common point, -1 none
};

enum { KVF_BGF_MAX_LEVELS = 20 };

struct kvfBgfWriter {
  kvfFile *file = nullptr;
  kvfAssembly *assembly = nullptr; // null for the appearance file
  kvfShape *shape = nullptr;
  kotGroup *root = nullptr;
  kappFile *appearances = nullptr;
  kappAppearance *wireframe = nullptr; // resolved once per file
  kappAppearance *fallback = nullptr;
  kfuFile *stream = nullptr;
  bool text = false;
  int levelCount = 0;
  kvfBgfLevel levels[KVF_BGF_MAX_LEVELS] = {};
  int entryKind = 0; // bodyType of the entry walked (1 a solid)
  int indent = 0;
  bool lineStart = true;
  std::vector<kappTexture *> textures; // the appearance file's texture names by position
  int failed = 0;                      // a write of the text form failed
};

// Binary blocks: appends the header of a block of the given content length
// (3, 4 or 6 bytes, the width of the length chosen by the length) and gives
// its size.
int ikvfBgfBlockHeader(std::string *out, int tag, uint32_t length);
// Appends a whole block: header and content.
void ikvfBgfBlock(std::string *out, int tag, const std::string &content);
void ikvfBgfPut(std::string *out, const void *data, size_t size);
void ikvfBgfFloats(std::string *out, int count, const float *values);
// HEADER: VERSION 2.8 with UNIT (a geometry file) or FILETYPE (an appearance file).
void ikvfBgfHeaderWrite(kvfBgfWriter *w, std::string *out);

// Text form: put writes at the current indentation when a line starts;
// open writes "(\n" or "{\n" and indents, close undents and writes ")\n" or
// "}\n" (appended to a line that holds text). printf-style put as well.
void ikvfVgfPut(kvfBgfWriter *w, const char *text);
void ikvfVgfPrintf(kvfBgfWriter *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
void ikvfVgfOpen(kvfBgfWriter *w, char bracket);
void ikvfVgfClose(kvfBgfWriter *w, char bracket);
void ikvfVgfHeaderWrite(kvfBgfWriter *w);

// The appearance an object is written with: its own, or the wireframe or the
// default appearance added to the appearance file when missing.
kappAppearance *ikvfBgfObjectAppearance(kvfBgfWriter *w, kappAppearance *appearance);

// The number text of "%g".
std::string ikvfBgfNumber(double value);

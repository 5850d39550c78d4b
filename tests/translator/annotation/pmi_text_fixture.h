// Shared helpers of the annotation text tests: sub-texts and annotation
// records built from codes or UTF-8 text, and the viewer's own reading of a
// viewer text (the kit's text markup parser), which must take every text
// these writers build without a block or script error.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "ikot.h"
#include "kit_scratch.h"
#include "kot.h"
#include "kpg.h"
#include "kvf.h"
#include "rk_annotation.h"

namespace pmitest {

inline std::vector<int> codes_of(const std::string &text) {
  std::vector<int> codes;
  for (unsigned char c : text) codes.push_back(c);
  return codes;
}

// A sub-text of translator codes, or of UTF-8 text in a stroke font.
inline gco_dim2_stxt *codes(const std::vector<int> &list, int line = 1) {
  return gco_fixture_code_stxt(list, line);
}
inline gco_dim2_stxt *utf8(const std::string &text, int line = 1) {
  return gco_fixture_stxt(text.c_str(), true, 0, 0, line);
}

inline Gco_char_block2 *block(int type, std::initializer_list<gco_dim2_stxt *> stxts) {
  return gco_fixture_text_block(type, 0, 0, 0, stxts);
}

// An annotation of the kind with the text blocks (owned by the record).
inline gco_dimension2 *record(int dim_type, int sub_type,
                              std::initializer_list<Gco_char_block2 *> blocks) {
  gco_dimension2 *d = create_dimension2(-2);
  d->dim_type = dim_type;
  d->sub_type = sub_type;
  d->ntext = static_cast<int>(blocks.size());
  d->text = static_cast<Gco_char_block2 **>(std::calloc(blocks.size() + 1, sizeof(void *)));
  int i = 0;
  for (Gco_char_block2 *b : blocks) d->text[i++] = b;
  return d;
}

// The error code the viewer's parser leaves on a text: 0 when it reads it
// cleanly (no box closed that was not open, no stray script end, nothing
// left open).
inline int viewer_parse_error(const std::string &text) {
  kotLibraryInit();
  kpgMessage.console = 0;
  kpgErrorClearLast();
  kotTextBlockFree(kotTextCreateBlock(text.c_str(), 0));
  const int code = kpgErrorGetLastCode();
  kpgErrorClearLast();
  return code == KOT_ERROR_TEXT_END_BOX || code == KOT_ERROR_TEXT_END_SCRIPT ||
                 code == KOT_ERROR_TEXT_UNTERMINATED
             ? code
             : 0;
}

// The glyphs of the first line of a parsed text, in order.
inline std::vector<const kotGlyph *> viewer_glyphs(const std::string &text) {
  kotLibraryInit();
  std::vector<const kotGlyph *> out;
  kotTextBlock *root = kotTextCreateBlock(text.c_str(), 0);
  for (kotTextBlock *b = root->firstChild; b; b = b->next)
    if (b->glyph) out.push_back(b->glyph);
  kotTextBlockFree(root);
  return out;
}

inline std::string take(char *owned) {
  std::string s = owned ? owned : "<null>";
  std::free(owned);
  return s;
}

// The viewer file of one part, "part", in the scratch directory, its recipe
// found there under the program name "rkpmitest": the annotation writers
// draw into it. Null when the kit refuses the file.
inline kvfFile *open_pmi_part_file(const KitScratch &scratch, kvfAssembly **node) {
  kpgProgramSetName("rkpmitest");
  setenv("QXLENS_RKPMITEST_RECIPE", scratch.dir.c_str(), 1);
  scratch.write("rkpmitest.qxr",
                "file=rkpmitest-qxr\nver=5\nadapter/outPath=" + scratch.path("out") + "\n");
  scratch.write("model.CATPart", "model\n");
  kvfFile *file = kvfFileInit(nullptr, scratch.path("model.CATPart").c_str(), nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  if (!file) return nullptr;
  *node = kvfAssemblyCreate();
  kvfAssemblySetName(*node, "part");
  kvfFileAddLibrary(file, *node);
  kvfAssemblySetShapeFileName(*node, "part.???");
  return file;
}

} // namespace pmitest

// Semantic annotation attributes. A rendered annotation shows its dimension or
// tolerance only as lines; its meaning sits in a semantic annotation that the
// rendered one links to (attribute 30311). The nominal value, the tolerance
// limits, the kind of dimension and the characteristic and modifiers of a
// geometric tolerance become typed properties of the markup, which the viewer
// shows and queries.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kgl.h"
#include "kpg.h"
#include "rk_annotation.h"
#include "rk_shell.h"

namespace {

constexpr int kLinkKey = 30311;
// Sign codes here are the sign's UTF-8 bytes packed with the first byte highest, not its code
// point, because util_read_utf8_code returns them that way: U+24C5 is stored as E2 93 85 and so
// reads as 0xE29385.
constexpr int kProjectedZone = 0xE29385;      // U+24C5 circled P
constexpr int kUnequalDisposition = 0xE2938A; // U+24CA circled U
constexpr size_t kNumberMax = 127;

// The text being decoded by util_read_utf8_code and the reading position.
std::string decode_text;
bool decoding = false;
size_t decode_at = 0;

// One sign: its packed UTF-8 code, the value it stands for and the log line for a match. No value
// may be -1, which look_up returns for an unknown code, while 0 is a real value, so callers must
// compare with -1.
struct gdt_row {
  int code;
  int value;
  const char *line;
};

// Signs for the same characteristic share a value, such as the two circles that both give 2. Codes
// must be unique, since look_up stops at the first match.
constexpr gdt_row kCharacteristics[] = {
    {0xE28FA4, 0, "GDT Semantic - Type STRAIGHTNESS\n"},
    {0xE28FA5, 1, "GDT Semantic - Type FLATNESS\n"},
    {0xE2978B, 2, "GDT Semantic - Type CIRCULAR\n"},
    {0xE297AF, 2, "GDT Semantic - Type CIRCULAR\n"},
    {0xE28CAD, 3, "GDT Semantic - Type CYLINDRICAL\n"},
    {0xE28C93, 5, "GDT Semantic - Type SURFACE\n"},
    {0xE288A0, 6, "GDT Semantic - Type ANGULAR\n"},
    {0xE28F8A, 7, "GDT Semantic - Type PERPENDICULAR\n"},
    {0xE29F82, 7, "GDT Semantic - Type PERPENDICULAR\n"},
    {0xE288A5, 8, "GDT Semantic - Type PARALLEL\n"},
    {0xE2ABBD, 8, "GDT Semantic - Type PARALLEL\n"},
    {0xE28C96, 9, "GDT Semantic - Type POSITION\n"},
    {0xE2978E, 10, "GDT Semantic - Type CONCENTRICITY\n"},
    {0xE28CAF, 11, "GDT Semantic - Type SYMMETRY\n"},
    {0xE28697, 12, "GDT Semantic - Type CIRCULAR RUNOUT\n"},
    {0xE28CB0, 13, "GDT Semantic - Type TOTAL RUNOUT\n"},
    {0xE28C92, 14, "GDT Semantic - Type LINE PROFILE\n"},
};

// Each value is a separate bit, so put_gdt_characters can combine them: diameter with free state
// gives 2 | 4 = 6.
constexpr gdt_row kModifiers[] = {
    {0xEE9080, 1, "GDT Semantic - Flag STATISTICAL TOLERANCE\n"},
    {0xE28C80, 2, "GDT Semantic - Flag DIAMETER\n"},
    {0xE292BA, 4, "GDT Semantic - Flag FREE STATE\n"},
    {0xE29389, 8, "GDT Semantic - Flag TANGENT PLANE\n"},
};

template <size_t N>
int look_up(const gdt_row (&rows)[N], int code) {
  for (const gdt_row &row : rows) {
    if (row.code != code) continue;
    log_debug("%s", row.line);
    return row.value;
  }
  return -1;
}

void set_double(kglMarkup *markup, const char *name, double value) {
  kpgPropertyListSet(&markup->properties, name, kpgPropertyValueCreateDouble(value));
}

void set_byte(kglMarkup *markup, const char *name, int value) {
  kpgPropertyListSet(&markup->properties, name,
                     kpgPropertyValueCreateChar(static_cast<char>(value)));
}

// Only dim_type 1 looks at sub_type: 0 and 2 give kind 1, 1 and 3 give kind 2, and an unknown one
// is logged and also gives 2. Types 0 and 3 fall to the default, kind 0.
int dimension_kind(const gco_dimension2 *body) {
  switch (body->dim_type) {
    case 1:
      if (body->sub_type == 0 || body->sub_type == 2) return 1;
      if (body->sub_type != 1 && body->sub_type != 3)
        log_warn("Dimension sub type {RAD/DIAM)= [%d] - assume DIAMETER\n", body->sub_type);
      return 2;
    case 2:
      return 3;
    default:
      return 0;
  }
}

void put_dimension_semantics(kglMarkup *markup, const gco_dimension2 *body) {
  const int kind = dimension_kind(body);
  // All three arrays must be present before anything is set, so no nominal value is stored here
  // without its limits. The kind is worked out earlier, so its warning is logged even when this
  // returns.
  if (body->nvals <= 0 || !body->value || !body->upper_tol_value || !body->lower_tol_value) return;
  const int notation = get_dim_notation_type(body);
  set_double(markup, "nominalValue", body->value[0]);
  log_info("DIM Semantic - nominalValue [%g]\n", body->value[0]);
  set_double(markup, "tolUpperLim", body->upper_tol_value[0]);
  log_info("DIM Semantic - tolUpperLim  [%g]\n", body->upper_tol_value[0]);
  set_double(markup, "tolLowerLim", body->lower_tol_value[0]);
  log_info("DIM Semantic - tolLowerLim  [%g]\n", body->lower_tol_value[0]);
  set_byte(markup, "type", kind);
  log_info("DIM Semantic - type         [%d]\n", kind);
  set_byte(markup, "notationType", notation);
  log_info("DIM Semantic - notationType [%d]\n", notation);
  // The value property takes the first number in the annotation's text and falls back to the
  // stored nominal. With 25.4001 stored and the text "25,4" it becomes 25.4, while nominalValue
  // keeps 25.4001.
  double shown = 0;
  if (get_semantic_nominal_value(body, &shown)) {
    set_double(markup, "value", shown);
    log_info("DIM Semantic - value (disp) [%g]\n", shown);
  } else {
    set_double(markup, "value", body->value[0]);
    log_info("DIM Semantic - value (act)  [%g]\n", body->value[0]);
  }
}

void put_text_semantics(kglMarkup *markup, const gco_dimension2 *body) {
  log_debug("DIM2 - get text block ...\n");
  char *text = nullptr;
  if (util_text_read_value(body, -1, -1, &text) == 0) return;
  kpgPropertyListSet(&markup->properties, "value", kpgPropertyValueCreateString(text, 0));
  log_info("TXT Semantic - value [%s]\n", text);
  std::free(text);
}

// The zone values read the first number after their sign in the sub-text.
void put_zone_value(kglMarkup *markup, int code) {
  const char *name = code == kProjectedZone        ? "projZoneHeight"
                     : code == kUnequalDisposition ? "unequalDispositionVal"
                                                   : nullptr;
  double value = 0;
  // The decoder has already moved past the sign, so parsing starts behind it: for a text of
  // circled P and "10", decode_at is 3 and the height is 10. This holds only straight after the
  // read that returned the code.
  if (!name || !parse_number_from_text(decode_text.c_str() + decode_at, &value)) return;
  set_double(markup, name, value);
  if (code == kProjectedZone)
    log_info("GDT Semantic - (P) Tol [%g]\n", value);
  else
    log_info("GDT Semantic - (U) Tol [%g]\n", value);
}

// The characteristic, modifiers and zones of one sub-text's text.
void put_gdt_characters(kglMarkup *markup, const char *text, int &flags) {
  // The start call copies the text into the shared decoder and rewinds it; without it the loop
  // would go on with the previous sub-text.
  util_read_utf8_code(text, 1);
  for (int code; (code = util_read_utf8_code(text, 0)) != 0;) {
    const int type = put_gdt_semantic_type(code);
    if (type != -1) {
      set_byte(markup, "type", type);
      log_info("GDT Semantic - Type [%d]\n", type);
    } else if (const int flag = put_gdt_semantic_flags(code); flag != -1) {
      flags |= flag; // modifiers are bits: a sign given twice is still one modifier
      log_debug("DIM2 Flags add [%d] sum [%d]\n", flag, flags);
    }
    // Parsing the zone's number does not advance the decoder, so its digits come through the loop
    // next and match no table.
    put_zone_value(markup, code);
  }
}

void put_gdt_semantics(kglMarkup *markup, const gco_dimension2 *body) {
  int flags = 0;
  for (int t = 0; body->text && t < body->ntext; ++t) {
    const Gco_char_block2 *block = body->text[t];
    if (!block || block->text_type == 9 || block->text_type == 10) continue;
    for (int s = 0; block->stxt && s < block->nstxt; ++s) {
      char *text = nullptr;
      if (!block->stxt[s] || util_text_read_value(body, t, s, &text) == 0) continue;
      const int line = block->stxt[s]->nline;
      log_debug("GDT Composite line [%d]\n", line);
      double value = 0;
      if (parse_number_from_text(text, &value)) {
        if (line == 1) {
          set_double(markup, "value", value);
          log_info("GDT Semantic - value [%g]\n", value);
        } else if (line > 1) {
          set_double(markup, "compositeValue", value);
          log_info("GDT Semantic - compositevalue [%g]\n", value);
        }
      }
      put_gdt_characters(markup, text, flags);
      std::free(text);
    }
    // The sum runs on over the blocks, so a later block sets the property again with the earlier
    // modifiers included.
    if (flags != 0) {
      set_byte(markup, "flags", flags);
      log_info("GDT Semantic - Flags [%d]\n", flags);
    }
  }
}

// The live annotation of the block at id, or null.
const gco_dimension2 *annotation_at(gco_data *slots, int id) {
  const gco_data *slot = view_slot(slots, id);
  if (!slot || slot->status < 0 || !slot->header || slot->header->type != GCO_DIMENSION2)
    return nullptr;
  return static_cast<const gco_dimension2 *>(slot->body);
}

} // namespace

// The dim_type of the linked semantic annotation, not of the rendered one, picks the set of
// properties. Types without a case add nothing.
void put_semantic_pmi_attrs(kvfFile * /*file*/, kvfAssembly * /*assembly*/, kglMarkup *markup,
                            gco_data *slots, int index) {
  const int s = get_linked_semantic_id(slots, index);
  if (s == -1 || !markup) return;
  // Direct indexing is allowed here because get_linked_semantic_id has already checked the id
  // through annotation_at.
  const gco_dimension2 *body = static_cast<const gco_dimension2 *>(slots[s].body);
  switch (body->dim_type) {
    case 0:
    case 1:
    case 2:
    case 3:
      put_dimension_semantics(markup, body);
      break;
    case 9:
    case 27:
      put_text_semantics(markup, body);
      break;
    case 10:
      put_gdt_semantics(markup, body);
      break;
    case 14: {
      log_debug("Surface Finish\n");
      double value = 0;
      get_surface_finish_value(body, &value); // no roughness value is read
      break;
    }
    default:
      break;
  }
}

int get_linked_semantic_id(gco_data *slots, int index) {
  const gco_dimension2 *rendered = annotation_at(slots, index);
  if (!rendered || (rendered->dim_type != 23 && rendered->dim_type != 24 &&
                    rendered->sub_type != GCO_DIM2_RENDERED))
    return -1;
  // There is room for one integer in link, so n goes in as 1, and an attribute that reports
  // another count is refused.
  int row = -1, n = 1, link = -1;
  if (find_attribute(slots, index, kLinkKey, &row) != 0 ||
      get_int_attribute_values(slots, index, row, &n, &link) != 0 || n != 1)
    return -1;
  // The link comes from the file: it must name a live annotation of the block.
  if (!annotation_at(slots, link)) {
    log_warn("DIM2 [%d] - linked semantic id [%d] is not an annotation of the block\n", index,
             link);
    return -1;
  }
  log_debug("DIM2 [%d] - has linked semantic data id = [%d]\n", index, link);
  return link;
}

// Missing appearance data gives 0, the same as tolerance types 0, 5, 6 and 10; type 9 gives 1 and
// other types give 2.
int get_dim_notation_type(const gco_dimension2 *body) {
  if (!body || !body->appearance || !body->appearance->first_value) return 0;
  switch (body->appearance->first_value->tolerance_type) {
    case 9:
      return 1;
    case 0:
    case 5:
    case 6:
    case 10:
      return 0;
    default:
      return 2;
  }
}

int get_semantic_nominal_value(const gco_dimension2 *body, double *value) {
  char *text = nullptr;
  if (util_text_read_value(body, -1, -1, &text) == 0) return 0;
  const int found = parse_number_from_text(text, value);
  std::free(text);
  return found;
}

// Takes the first run of digits and separators, reading a comma as a decimal point. For "R12,5 H7"
// the R is skipped, "12.5" is collected, the blank ends the run and the result is 12.5.
int parse_number_from_text(const char *text, double *value) {
  if (!text) return 0;
  std::string collected;
  bool digit = false;
  for (const char *c = text; *c; ++c) {
    const bool is_digit = *c >= '0' && *c <= '9', separator = *c == ',' || *c == '.';
    if (!is_digit && !separator) {
      if (digit) break;
      continue;
    }
    if (collected.size() == kNumberMax) break;
    collected += separator ? '.' : *c;
    digit = digit || is_digit;
  }
  if (!digit || collected.empty()) return 0;
  // Read as the C library reads "C" numbers, whatever the process locale.
  double v = 0;
  std::from_chars(collected.data(), collected.data() + collected.size(), v);
  *value = v;
  return 1;
}

// Works in two steps: a call with start set loads the text and returns 0; later calls ignore their
// text argument and return the next character's bytes packed into an int, or 0 at the end. There
// is one shared decoder, so a second start drops the text in progress.
int util_read_utf8_code(const char *text, int start) {
  if (start) {
    decoding = text && *text;
    decode_text = decoding ? text : "";
    decode_at = 0;
    return 0;
  }
  if (!decoding) {
    log_error("util_read_utf8_code - zero length decode string");
    return 0;
  }
  const size_t n = decode_text.size();
  if (decode_at >= n) return 0;
  const auto *p = reinterpret_cast<const unsigned char *>(decode_text.data()) + decode_at;
  const size_t after = n - decode_at - 1; // bytes after the first
  // The length of the character that starts here, 0 when none does or it
  // is cut off by the end of the text.
  const size_t length = p[0] < 0x80    ? 1
                        : p[0] >= 0xF8 ? 0
                        : p[0] >= 0xF0 ? 4
                        : p[0] >= 0xE0 ? 3
                        : p[0] >= 0xC0 ? 2
                                       : 0;
  // The position is not moved, so further reads also return 0 and the text ends here for the
  // caller. With two bytes left and a three-byte character starting, length - 1 is 2 and after is
  // 1.
  if (length == 0 || length - 1 > after) return 0;
  uint32_t code = 0;
  // E2, 8F and A4 become 0xE28FA4, the straightness code in kCharacteristics. A four-byte
  // character sets the top bit and comes back as a negative int, so callers must test for 0, not
  // for a positive code.
  for (size_t i = 0; i < length; ++i) code = code << 8 | p[i];
  decode_at += length;
  return static_cast<int>(code);
}

int put_gdt_semantic_type(int code) { return look_up(kCharacteristics, code); }

int put_gdt_semantic_flags(int code) { return look_up(kModifiers, code); }

int get_surface_finish_value(const gco_dimension2 * /*body*/, double * /*value*/) { return 0; }

// Entity file writer: the value kinds of both forms over one record buffer
// (an 80-character text line or an 800-byte binary block), the entity record
// frame, the entity loop and the completion report.
#include "gco.h"
#include "gco_facets.h"
#include "kpg_fs.h"
#include "rk_shell.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

int gco_write_debug_level = 0;

namespace {

constexpr size_t kStreamBuffer = 1 << 16;

void keep_first(int *status, int rc) {
  if (*status == 0 && rc != 0) *status = rc;
}

// Text form: a comma before every value but the first of a line. A token
// never holds a line break, so when comma and token fit they go in at once.
int put_token(gco_file_writer *w, const char *token, int n) {
  // With 80 characters per line and fill 75, a token of 4 fits exactly with its comma. One of 5
  // does not, so the comma goes in alone and put_gco_bytes moves the token to the next line.
  if (w->fill > 0 && w->fill + 1 + n <= w->capacity) {
    w->record[w->fill] = ',';
    std::memcpy(w->record + w->fill + 1, token, n);
    w->fill += 1 + n;
    return 0;
  }
  if (w->fill > 0) {
    if (int rc = put_gco_bytes(w, ",", 1)) return rc;
  }
  return put_gco_bytes(w, token, n);
}

// Binary form: the bytes of a value, most significant first.
int put_be(gco_file_writer *w, uint64_t v, int n) {
  char b[8];
  // The shift drops by 8 per byte: for n = 4, 0x01020304 goes out as 01 02 03 04 whatever the byte
  // order of the machine.
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>(v >> (8 * (n - 1 - i)));
  if (w->capacity - w->fill >= n) {
    std::memcpy(w->record + w->fill, b, n);
    w->fill += n;
    return 0;
  }
  return put_gco_bytes(w, b, n);
}

int put_be32(gco_file_writer *w, uint32_t v) { return put_be(w, v, 4); }

} // namespace

int put_gco_bytes(gco_file_writer *w, const char *bytes, int n) {
  // In the text form a value that would cross the line end starts a new line. In the binary form
  // bytes fill each block to the end: with 798 of 800 used, a 4-byte value puts 2 bytes here and 2
  // in the next block.
  if (w->text && w->fill > 0 && w->fill + n > w->capacity) {
    if (int rc = flush_gco_record(w)) return rc;
  }
  while (n > 0) {
    const int take = std::min(n, w->capacity - w->fill);
    char *out = w->record + w->fill;
    std::memcpy(out, bytes, take);
    // A string never carries a line break into the text form.
    if (w->text)
      for (int i = 0; i < take; ++i)
        if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
    w->fill += take;
    bytes += take;
    n -= take;
    if (n > 0) {
      if (int rc = flush_gco_record(w)) return rc;
    }
  }
  return 0;
}

int flush_gco_record(gco_file_writer *w) {
  // An empty record writes nothing, so a second flush in a row adds no blank line.
  if (w->fill == 0) return 0;
  int n = w->fill;
  // The line break goes one past the fill, so record must hold one byte more than a full text
  // line.
  if (w->text) w->record[n++] = '\n';
  const size_t written = std::fwrite(w->record, 1, static_cast<size_t>(n), w->file);
  // The record counts as empty even after a failed write, so the return value is what tells that
  // bytes were lost.
  w->fill = 0;
  return written == static_cast<size_t>(n) ? 0 : -1;
}

int put_gco_int(gco_file_writer *w, int value) {
  if (!w->text) return put_be32(w, static_cast<uint32_t>(value));
  char token[16];
  const auto end = std::to_chars(token, token + sizeof token, value).ptr;
  return put_token(w, token, static_cast<int>(end - token));
}

int put_gco_double(gco_file_writer *w, double value) {
  if (!w->text) {
    return put_be(w, std::bit_cast<uint64_t>(value), 8);
  }
  // The same digits as "%.16g", without the locale and the format parsing.
  char token[40];
  const auto end =
      std::to_chars(token, token + sizeof token, value, std::chars_format::general, 16).ptr;
  return put_token(w, token, static_cast<int>(end - token));
}

int put_gco_char(gco_file_writer *w, int value) {
  // The value is narrowed to -128..127 in both forms. In ASCII, 'm' is the single byte 0x6d in
  // binary but the number 109 in text.
  const auto c = static_cast<signed char>(value);
  if (!w->text) return put_gco_bytes(w, reinterpret_cast<const char *>(&c), 1);
  return put_gco_int(w, c);
}

int put_gco_short(gco_file_writer *w, int value) { return put_gco_int(w, value); }

int put_gco_ushort(gco_file_writer *w, unsigned value) {
  return put_gco_int(w, static_cast<int>(value & 0xffffu));
}

int put_gco_text(gco_file_writer *w, const char *text) {
  const size_t length = text ? std::strlen(text) : 0;
  const int n = length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
  // The length goes first, and in the text form the bytes follow after a comma, as in 5,hello.
  // Line breaks become blanks one for one, so the length stays right. A null text has length 0 and
  // no bytes.
  if (int rc = put_gco_int(w, n)) return rc;
  if (w->text && w->fill > 0) {
    if (int rc = put_gco_bytes(w, ",", 1)) return rc;
  }
  return put_gco_bytes(w, text, n);
}

int put_gco_marker(gco_file_writer *w, int id) {
  if (!w->text) {
    uint32_t word = static_cast<uint32_t>(id);
    // The marker takes the top byte, which is free just for ids below 16777216: id 5 becomes the
    // marker byte followed by 0, 0, 5. A larger id is written as a plain int.
    if (word < (1u << 24))
      word |= static_cast<uint32_t>(static_cast<unsigned char>(w->marker)) << 24;
    return put_be32(w, word);
  }
  char token[16];
  token[0] = w->marker;
  const auto end = std::to_chars(token + 1, token + sizeof token, id).ptr;
  return put_token(w, token, static_cast<int>(end - token));
}

namespace {

int put_doubles(gco_file_writer *w, const double *values, int n) {
  for (int i = 0; i < n; ++i)
    if (int rc = put_gco_double(w, values[i])) return rc;
  return 0;
}

} // namespace

int put_gco_point3(gco_file_writer *w, const double value[3]) { return put_doubles(w, value, 3); }
int put_gco_double4(gco_file_writer *w, const double value[4]) { return put_doubles(w, value, 4); }
int put_gco_matrix(gco_file_writer *w, const double value[9]) { return put_doubles(w, value, 9); }

int put_gco_point_list(gco_file_writer *w, int count, const double *points) {
  if (int rc = put_gco_int(w, count)) return rc;
  return count > 0 && points ? put_doubles(w, points, 3 * count) : 0;
}

void put_entity_header(gco_file_writer *w, const entity_header *h, int *status) {
  // Nothing is written once status holds a failure, so put_entity can call the three frame
  // functions in a row without testing between them.
  if (*status) return;
  int rc = put_gco_int(w, 2);
  if (!rc) rc = put_gco_char(w, h->type);
  if (!rc) rc = put_gco_int(w, h->layer);
  if (!rc) rc = put_gco_char(w, h->mark);
  if (!rc) rc = put_gco_int(w, h->extra);
  if (!rc) rc = put_gco_char(w, h->flag);
  if (!rc) rc = put_gco_char(w, h->show);
  if (!rc) rc = put_gco_char(w, h->dependency);
  keep_first(status, rc);
}

void put_relations(gco_file_writer *w, const relation_list *list, int *status) {
  if (*status) return;
  const int n = list && list->items && list->count > 0 ? list->count : 0;
  int rc = put_gco_int(w, 10);
  if (!rc) rc = put_gco_int(w, n);
  for (int i = 0; !rc && i < n; ++i) {
    rc = put_gco_char(w, list->items[i].kind);
    if (!rc) rc = put_gco_int(w, list->items[i].first);
    if (!rc) rc = put_gco_int(w, list->items[i].second);
  }
  keep_first(status, rc);
}

namespace {

int put_attribute_values(gco_file_writer *w, const attribute &a) {
  const attribute_value *v = a.values;
  // A view mask does not follow its value count of 2. It goes out as the number of bits and then
  // one int per mask byte, with 0 for each byte if the mask is missing.
  if (a.key == GCO_KEY_VIEW_MASK && a.value_count == 2 && v) {
    const int bits = v[0].i;
    int rc = put_gco_int(w, bits);
    const long bytes = gco_mask_byte_count(bits);
    for (long i = 0; !rc && i < bytes; ++i) rc = put_gco_int(w, v[1].mask ? v[1].mask[i] : 0);
    return rc;
  }
  if (a.key == GCO_KEY_FIXED_RECORD && a.value_count == 8 && v) {
    // This record mixes types, so the fixed layout replaces value_type: the third and fifth values
    // are doubles and the other six are ints.
    static const char layout[8] = {'i', 'i', 'd', 'i', 'd', 'i', 'i', 'i'};
    int rc = 0;
    for (int i = 0; !rc && i < 8; ++i)
      rc = layout[i] == 'd' ? put_gco_double(w, v[i].d) : put_gco_int(w, v[i].i);
    return rc;
  }
  int rc = 0;
  for (int i = 0; !rc && v && i < a.value_count; ++i) {
    switch (a.value_type) {
      case 'c':
        rc = put_gco_char(w, v[i].c);
        break;
      case 'd':
        rc = put_gco_double(w, v[i].d);
        break;
      case 'f':
        rc = put_gco_double(w, v[i].f);
        break;
      case 'i':
        rc = put_gco_int(w, v[i].i);
        break;
      case 's':
        rc = put_gco_short(w, v[i].s);
        break;
      case 't':
        rc = put_gco_text(w, v[i].t);
        break;
      default: // a value type outside the six carries no values
        break;
    }
  }
  return rc;
}

} // namespace

void put_attributes(gco_file_writer *w, const attribute_list *list, int *status) {
  if (*status) return;
  const int n = list && list->items && list->count > 0 ? list->count : 0;
  int rc = put_gco_int(w, 1);
  if (!rc) rc = put_gco_int(w, n);
  for (int i = 0; !rc && i < n; ++i) {
    const attribute &a = list->items[i];
    // A record without values is written with the count 0 it can deliver.
    const int count = a.values ? a.value_count : 0;
    rc = put_gco_char(w, a.known);
    if (!rc) rc = put_gco_int(w, a.key);
    if (!rc) rc = put_gco_text(w, a.name);
    if (!rc) rc = put_gco_char(w, a.value_type);
    if (!rc) rc = put_gco_int(w, count);
    if (!rc && count > 0) rc = put_attribute_values(w, a);
  }
  keep_first(status, rc);
}

// When RK_APPEND_TO_CONFIRM_FILE is set, even to nothing, output is added to an existing file;
// otherwise the old content is lost.
int open_gco_text_file(const char *path, FILE **file) {
  *file = path ? kpgFopen(path, std::getenv("RK_APPEND_TO_CONFIRM_FILE") ? "a" : "w") : nullptr;
  if (*file) return 0;
  if (progress_file) {
    std::fprintf(progress_file, "Error - failure to open text file for write access\n");
    std::fprintf(progress_file, "File name %s\n", path ? path : "");
    std::fflush(progress_file);
  }
  return -1;
}

int open_gco_file_for_write(const char *path, int form, gco_file_writer *w) {
  // Clearing the writer leaves file null if the open fails, so close_gco_file_for_write returns at
  // once on it.
  std::memset(w, 0, sizeof *w);
  w->path = path;
  w->text = form == 1 ? 1 : 0;
  if (w->text) {
    if (open_gco_text_file(path, &w->file) != 0) return -1;
  } else {
    w->file = kpgFopen(path, "wb");
    if (!w->file) {
      log_error("Error - failure to open binary file for write access\n");
      log_error("File name %s\n", path ? path : "");
      return -1;
    }
  }
  std::setvbuf(w->file, nullptr, _IOFBF, kStreamBuffer);
  w->capacity = w->text ? GCO_TEXT_LINE : GCO_BLOCK;
  w->marker = GCO_MARKER;
  // The eight header bytes stay in the open record, so in text the version follows on the same
  // line after a comma. Capitals mark the text form, small letters the binary one.
  if (put_gco_bytes(w, w->text ? "RKC GCO " : "rkc gco ", 8) != 0) {
    log_error("Error - failure to write file header\n");
    return -1;
  }
  return 0;
}

int close_gco_file_for_write(gco_file_writer *w) {
  if (!w->file) return 0;
  // The last record may be part full and still in memory, so it is flushed first and goes out at
  // its real length, without padding. fclose can fail too, when the library writes out its own
  // buffer, and that also counts.
  int rc = flush_gco_record(w);
  if (std::fclose(w->file) != 0) rc = -1;
  w->file = nullptr;
  if (rc != 0) log_error("Error in close of gco file\n");
  return rc;
}

int check_unsupported_entity(gco_data *slots, int id) {
  const gco_data &slot = slots[id];
  if (!slot.header) return 0;
  const int type = slot.header->type;
  // A redundant entity is accepted with just these two states. The 0 given otherwise is not
  // logged, and put_entity leaves the type alone in either case.
  if (type == GCO_REDUNDANT)
    return slot.status == GCO_STATUS_REDUNDANT_VERTEX || slot.status == GCO_STATUS_REDUNDANT_EDGE
               ? 1
               : 0;
  if (gco_entity_type_info(type)) return 1;
  if (type == 5)
    log_error("Unsupported entity id %d - %s\n", id, "Design Instance");
  else if (type == 12)
    log_error("Unsupported entity id %d - %s\n", id, "Complex");
  else
    log_error("Unsupported entity id %d - type %d\n", id, type);
  return 0;
}

int report_gco_write_end(const char *name, int failed, int reached, int omissions) {
  static const char *const errors_line = " \n  Write errors found - see progress file\n \n";
  static const char *const stars = "  *******************************************\n";
  if (viewer_mode_switch == 1) {
    if (failed) {
      std::fputs(errors_line, stderr);
      const char *const lines[] = {"  VWR write failure during part output\n",
                                   "  Not all of part has been output\n",
                                   "  Failure to write entities to VWR file\n"};
      for (int i = reached > 1 ? 0 : 2; i < (reached > 1 ? 2 : 3); ++i) {
        std::fputs(lines[i], stderr);
        log_error("%s", lines[i]);
      }
      return 0;
    }
    if (omissions) std::fputs(errors_line, stderr);
    std::fputs(stars, stderr);
    std::fputs(omissions ? "  *       Model processed  with omissions   *\n"
                         : "  *   Model successfully processed          *\n",
               stderr);
    std::fputs(stars, stderr);
    log_footer("%s", stars);
    log_footer("%s", omissions ? "  *       Model processed with omissions    *\n"
                               : "  *   Model successfully processed          *\n");
    log_footer("%s", stars);
    return 0;
  }
  // The footer code is 1 for a full write, 0 for omissions or for a failure with reached above 1,
  // and 2 for an earlier failure.
  int code = 1;
  if (failed) {
    std::fputs(errors_line, stderr);
    code = reached > 1 ? 0 : 2;
  } else if (omissions) {
    std::fputs(errors_line, stderr);
    code = 0;
  }
  if (!quiet_switch) write_footer("VWR", "", name, 1, code);
  return 0;
}

namespace {

void set_debug_level(void) {
  const char *value = std::getenv("PUTGCODEBUG");
  // The level counts from 20000: 20003 sets 3, while 20000, text that is no number or an unset
  // variable leaves 0.
  const int level = value ? std::atoi(value) : 0;
  gco_write_debug_level = 0;
  if (level > 20000) {
    print_console("DEBUG put gco debug level %d\n", level);
    log_debug("DEBUG put gco debug level %d\n", level);
    gco_write_debug_level = level - 20000;
  }
}

void end_line(gco_file_writer *w, int *status) {
  // Binary records have no line structure, so values run on across entities and blocks.
  if (w->text && *status == 0) keep_first(status, flush_gco_record(w));
}

// One entity: the frame and the body; unsupported types become type 0.
void put_entity(gco_file_writer *w, gco_data *slots, int id, int *status, int *omissions) {
  gco_data &slot = slots[id];
  if (!slot.header) {
    // An empty slot gets a header here and keeps it after the write. It is not counted as an
    // omission.
    slot.header = create_entity_header(600, 0, 0, 'm', 'y', 'y', 'g');
    if (!slot.header) {
      *status = -1;
      return;
    }
  } else if (check_unsupported_entity(slots, id) == 0 && slot.header->type != GCO_REDUNDANT) {
    // The caller's slot itself is changed, so the entity stays type 0 after the write, and the
    // body writer below is looked up for type 0.
    slot.header->type = 0;
    ++*omissions;
  }
  keep_first(status, put_gco_marker(w, id));
  if (*status == 0) keep_first(status, put_gco_int(w, slot.status));
  if (*status == 0) keep_first(status, put_gco_int(w, slot.parent));
  put_entity_header(w, slot.header, status);
  put_relations(w, slot.relations, status);
  put_attributes(w, slot.attributes, status);
  // Ending the line here puts frame and body on separate text lines. If no body is written, the
  // second call finds an empty record and does nothing.
  end_line(w, status);
  if (*status) return;
  if (gco_body_writer put = gco_body_writer_of(slot.header->type)) put(w, slot.body, status);
  end_line(w, status);
}

} // namespace

int write_gco_file(const char *path, int form, gco_data *slots, int count) {
  set_debug_level();
  gco_file_writer w;
  // The file is opened before the slots are looked at, so a call with no entities can still create
  // it and then fails.
  const int opened = open_gco_file_for_write(path, form, &w);
  int status = 0, reached = 0, omissions = 0;
  if (!slots || count <= 0 || opened != 0) {
    status = -1;
  } else {
    keep_first(&status, put_gco_int(&w, GCO_FILE_VERSION));
    if (!status) keep_first(&status, put_gco_int(&w, count));
    if (!status) keep_first(&status, put_gco_double(&w, model_unit_factor));
    end_line(&w, &status);
    // reached also counts the entity that failed: a failure in the first gives 1, in the second 2.
    // The report therefore tests for more than 1 before it speaks of partial output.
    for (int i = 0; i < count && status == 0; ++i, ++reached)
      put_entity(&w, slots, i, &status, &omissions);
    if (status == 0 && gco_facet_output) put_gco_facet_section(&w, slots, count, &status);
  }
  // The close runs after a failure too, and comes before the report so that a failed last flush is
  // reported. An earlier code is kept.
  if (close_gco_file_for_write(&w) != 0) keep_first(&status, -1);
  // The state is set on failure and not cleared on success; omissions alone change neither it nor
  // the return value.
  if (status != 0) write_error_state = 1;
  report_gco_write_end(path, status != 0, reached, omissions);
  return status;
}

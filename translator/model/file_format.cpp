// Entity file reader primitives: the magic, text lines and binary blocks of
// one record buffer, the value kinds of both forms and the entity record
// frame. Values are decoded straight from the record buffer; only strings,
// point lists and the frame's lists allocate.
#include "gco.h"
#include "kpg_fs.h"
#include "rk_shell.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// Bytes read from the file at once; lines and blocks are taken from them.
constexpr int kStreamBuffer = 1 << 16;

bool is_separator(char c) { return c == ',' || c == ' '; }

// Steps 1 to 4 of a text value: over the end of a record, one comma and any
// blanks; the position is then at the value's first character.
int text_value_start(gco_file_reader *r) {
  if (r->position >= r->length) {
    if (int rc = read_gco_record(r)) return rc;
  }
  if (r->position < r->length && r->record[r->position] == ',') ++r->position;
  while (r->position < r->length && r->record[r->position] == ' ') ++r->position;
  if (r->position >= r->length) {
    if (int rc = read_gco_record(r)) return rc;
  }
  return 0;
}

// The value of a well-formed decimal token beyond the range of a double: 16
// digits of the largest double round up beyond it, and such a token stands
// for an infinity (or, beyond the smallest, for a zero) of its sign.
double out_of_range_double(const char *begin, const char *end) {
  const bool negative = *begin == '-';
  const char *e = begin;
  while (e < end && *e != 'e' && *e != 'E') ++e;
  bool tiny = e + 1 < end && e[1] == '-';
  if (e == end) {
    const char *p = begin + (negative ? 1 : 0);
    while (p < end && *p == '0') ++p;
    tiny = p < end && *p == '.';
  }
  const double magnitude = tiny ? 0.0 : HUGE_VAL;
  return negative ? -magnitude : magnitude;
}

// Step 5 and 6: the number runs to the next comma or blank or to the end of
// the record. The conversion finds its own end, so the token is not scanned
// twice.
template <class T>
int text_number(gco_file_reader *r, T *value) {
  if (int rc = text_value_start(r)) return rc;
  const char *begin = r->record + r->position;
  const char *stop = r->record + r->length;
  if (begin < stop && *begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, stop, *value);
  const bool whole = end == stop || is_separator(*end);
  if (whole && ec == std::errc()) {
    r->position = static_cast<int>(end - r->record);
    return 0;
  }
  while (end < stop && !is_separator(*end)) ++end;
  r->position = static_cast<int>(end - r->record);
  if constexpr (std::is_floating_point_v<T>) {
    if (whole && ec == std::errc::result_out_of_range) {
      *value = out_of_range_double(begin, end);
      return 0;
    }
  }
  // A token that is no number of its kind (or only starts with one) means a
  // corrupt file: the value fails instead of handing on an unsettled value.
  return GCO_READ_BAD_VALUE;
}

// Copies n bytes of the binary stream, across block boundaries.
int binary_bytes(gco_file_reader *r, unsigned char *out, int n) {
  while (n > 0) {
    if (r->position >= r->length) {
      if (int rc = read_gco_record(r)) return rc;
    }
    const int take = std::min(n, r->length - r->position);
    std::memcpy(out, r->record + r->position, take);
    r->position += take;
    out += take;
    n -= take;
  }
  return 0;
}

uint32_t big_endian32(const unsigned char *b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

int binary_int(gco_file_reader *r, int *value) {
  unsigned char b[4];
  if (r->length - r->position >= 4) {
    std::memcpy(b, r->record + r->position, 4);
    r->position += 4;
  } else if (int rc = binary_bytes(r, b, 4)) {
    return rc;
  }
  *value = static_cast<int>(big_endian32(b));
  return 0;
}

// Bytes left in the record and the file.
long long remaining(const gco_file_reader *r) {
  return (r->size - r->consumed) + (r->length - r->position);
}

} // namespace

bool gco_reader_fits(const gco_file_reader *r, long long n, int k, int width) {
  if (n < 0) return false;
  const long long per_value = r->text ? 2 : width;
  return n * k * per_value <= remaining(r) + 1;
}

namespace {

// Refills the stream buffer from the file: 1 with new bytes, 0 at the end of
// the file, -2 on a read error.
int refill(gco_file_reader *r) {
  const size_t n = std::fread(r->stream, 1, kStreamBuffer, r->file);
  r->stream_length = static_cast<int>(n);
  r->stream_position = 0;
  if (n > 0) return 1;
  return ferror(r->file) ? -2 : 0;
}

// Moves n bytes of the stream into out; the number moved (less at the end of
// the file), or -2 on a read error.
int take_bytes(gco_file_reader *r, char *out, int n) {
  int done = 0;
  while (done < n) {
    if (r->stream_position >= r->stream_length) {
      const int rc = refill(r);
      if (rc <= 0) return rc < 0 ? rc : done;
    }
    const int k = std::min(n - done, r->stream_length - r->stream_position);
    std::memcpy(out + done, r->stream + r->stream_position, k);
    r->stream_position += k;
    r->consumed += k;
    done += k;
  }
  return done;
}

} // namespace

int read_gco_text_line(gco_file_reader *r, char *buffer, int *length) {
  int n = 0;
  while (n < GCO_TEXT_PIECE) {
    if (r->stream_position >= r->stream_length) {
      const int rc = refill(r);
      if (rc < 0) return rc;
      if (rc == 0) break;
    }
    const char *from = r->stream + r->stream_position;
    const int avail = std::min(GCO_TEXT_PIECE - n, r->stream_length - r->stream_position);
    const auto *end = static_cast<const char *>(std::memchr(from, '\n', avail));
    const int k = end ? static_cast<int>(end - from) : avail;
    std::memcpy(buffer + n, from, k);
    n += k;
    const int used = end ? k + 1 : k;
    r->stream_position += used;
    r->consumed += used;
    if (end) {
      if (n > 0 && buffer[n - 1] == '\r') --n;
      *length = n;
      return 0;
    }
  }
  if (n == 0) return -1;
  if (n < GCO_TEXT_PIECE && buffer[n - 1] == '\r') --n; // last line without its line feed
  *length = n;
  return 0;
}

int read_gco_record(gco_file_reader *r) {
  int length = 0;
  if (r->text) {
    if (int rc = read_gco_text_line(r, r->record, &length)) return rc;
  } else {
    length = take_bytes(r, r->record, GCO_BLOCK);
    if (length <= 0) return length < 0 ? length : -1;
  }
  r->length = length;
  r->position = 0;
  return 0;
}

int open_gco_file(const char *path, gco_file_reader *r) {
  std::memset(r, 0, sizeof *r);
  r->path = path;
  r->marker = GCO_MARKER;
  // Only an ordinary file is opened: a named pipe would block the open, and
  // a device or pseudo file has no size that bounds what it may deliver.
  kpgStatRecord status;
  const bool ordinary = path && kpgStat(path, &status) == 0 && S_ISREG(status.st_mode);
  r->file = ordinary ? kpgFopen(path, "rb") : nullptr;
  struct stat opened;
  if (r->file && (fstat(fileno(r->file), &opened) != 0 || !S_ISREG(opened.st_mode))) {
    std::fclose(r->file);
    r->file = nullptr;
  }
  if (!r->file) {
    log_error("Error - failure to open file %s for read access\n", path ? path : "");
    return -1;
  }
  // The reader keeps its own stream buffer: stdio's would only copy twice.
  std::setvbuf(r->file, nullptr, _IONBF, 0);
  r->stream = static_cast<char *>(std::malloc(kStreamBuffer));
  r->size = static_cast<long long>(opened.st_size);
  char magic[8];
  if (!r->stream || take_bytes(r, magic, 8) != 8) {
    log_error("Error - failure to read header from file %s \n", path);
    close_gco_file(r);
    return -1;
  }
  if (std::memcmp(magic, "RKC GCO ", 8) == 0) {
    r->text = 1;
  } else if (std::memcmp(magic, "rkc gco ", 8) != 0) {
    log_error("Error - failure to find gco header in file %s \n", path);
    close_gco_file(r);
    return -1;
  }
  // The first record may be empty (a file of the magic alone): the first
  // value read then meets the end of the file.
  if (read_gco_record(r) == -2) {
    log_error("Error - failure to read header from file %s \n", path);
    close_gco_file(r);
    return -1;
  }
  return 0;
}

int close_gco_file(gco_file_reader *r) {
  std::free(r->stream);
  r->stream = nullptr;
  if (!r->file) return 0;
  const int rc = std::fclose(r->file);
  r->file = nullptr;
  if (rc != 0) {
    log_error("Error in close of gco file\n");
    return -1;
  }
  return 0;
}

int get_gco_int(gco_file_reader *r, int *value) {
  return r->text ? text_number(r, value) : binary_int(r, value);
}

int get_gco_double(gco_file_reader *r, double *value) {
  if (r->text) return text_number(r, value);
  unsigned char b[8];
  if (r->length - r->position >= 8) {
    std::memcpy(b, r->record + r->position, 8);
    r->position += 8;
  } else if (int rc = binary_bytes(r, b, 8)) {
    return rc;
  }
  const uint64_t bits = (uint64_t{big_endian32(b)} << 32) | big_endian32(b + 4);
  *value = std::bit_cast<double>(bits);
  return 0;
}

int get_gco_char(gco_file_reader *r, int *value) {
  if (r->text) return text_number(r, value);
  unsigned char b;
  if (int rc = binary_bytes(r, &b, 1)) return rc;
  *value = static_cast<signed char>(b);
  return 0;
}

namespace {

// Text form: moves to the first character of a string of n characters after
// its length was read (step 2 of the string rule).
int text_string_start(gco_file_reader *r, int n) {
  bool stepped = false;
  if (r->position < r->length) {
    ++r->position;
    stepped = true;
  }
  const int rest = r->length - r->position;
  if (rest < n || (n == 0 && rest <= 0)) {
    const int rc = read_gco_record(r);
    if (rc != 0) return n > 0 ? rc : 0;
    if (!stepped) ++r->position;
  }
  return 0;
}

} // namespace

int get_gco_text(gco_file_reader *r, char **text) {
  int n = 0;
  if (int rc = get_gco_int(r, &n)) return rc;
  if (n < 0 || n > remaining(r)) return GCO_READ_TOO_LONG;
  if (r->text) {
    if (int rc = text_string_start(r, n)) return rc;
  }
  auto *copy = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
  if (!copy) return -1;
  int done = 0;
  while (done < n) {
    if (r->position >= r->length) {
      if (int rc = read_gco_record(r)) {
        std::free(copy);
        return rc;
      }
    }
    const int take = std::min(n - done, r->length - r->position);
    std::memcpy(copy + done, r->record + r->position, take);
    r->position += take;
    done += take;
  }
  copy[n] = '\0';
  *text = copy;
  return 0;
}

namespace {

int get_doubles(gco_file_reader *r, double *values, int n) {
  for (int i = 0; i < n; ++i)
    if (int rc = get_gco_double(r, &values[i])) return rc;
  return 0;
}

} // namespace

int get_gco_point3(gco_file_reader *r, double value[3]) { return get_doubles(r, value, 3); }
int get_gco_double4(gco_file_reader *r, double value[4]) { return get_doubles(r, value, 4); }
int get_gco_matrix(gco_file_reader *r, double value[9]) { return get_doubles(r, value, 9); }

int get_gco_point_list(gco_file_reader *r, int *count, double **points) {
  if (int rc = get_gco_int(r, count)) return rc;
  if (*count <= 0) return 0;
  if (!gco_reader_fits(r, *count, 3, 8)) return GCO_READ_TOO_LONG;
  auto *array = static_cast<double *>(std::malloc(sizeof(double) * 3 * *count));
  if (!array) return -1;
  if (int rc = get_doubles(r, array, 3 * *count)) {
    std::free(array);
    return rc;
  }
  *points = array;
  return 0;
}

int get_gco_marker(gco_file_reader *r, int *id) {
  if (!r->text) {
    unsigned char b[4];
    if (int rc = binary_bytes(r, b, 4)) return rc;
    if (b[0] == static_cast<unsigned char>(r->marker)) b[0] = 0;
    *id = static_cast<int>(big_endian32(b));
    return 0;
  }
  if (r->position > 0) r->position = std::min(r->position + 1, r->length);
  while (r->position < r->length && r->record[r->position] == ' ') ++r->position;
  if (r->position >= r->length) {
    if (int rc = read_gco_record(r)) return rc;
  }
  if (r->position >= r->length || r->record[r->position] != r->marker) return -1;
  ++r->position;
  return get_gco_int(r, id);
}

int get_entity_ids(gco_file_reader *r, gco_data *slot) {
  if (int rc = get_gco_int(r, &slot->status)) return rc;
  return get_gco_int(r, &slot->parent);
}

int get_entity_header(gco_file_reader *r, gco_data *slot) {
  int form = 0, type = 0, layer = 0, mark = 0, extra = 0, flag = 0, show = 0, dependency = 0;
  int rc = get_gco_int(r, &form);
  if (!rc) rc = get_gco_char(r, &type);
  if (!rc) rc = get_gco_int(r, &layer);
  if (!rc) rc = get_gco_char(r, &mark);
  if (!rc && form == 2) rc = get_gco_int(r, &extra);
  if (!rc) rc = get_gco_char(r, &flag);
  if (!rc) rc = get_gco_char(r, &show);
  if (!rc) rc = get_gco_char(r, &dependency);
  if (rc) return rc;
  slot->header = create_entity_header(600, type & 0xff, layer, mark, flag, show, dependency);
  if (!slot->header) return -1;
  slot->header->extra = extra;
  return 0;
}

int get_relations(gco_file_reader *r, gco_data *slot) {
  int form = 0, n = 0;
  if (int rc = get_gco_int(r, &form)) return rc;
  if (int rc = get_gco_int(r, &n)) return rc;
  if (n == 0) return 0;
  if (n < 0 || n > GCO_LIST_MAX || !gco_reader_fits(r, n, 3, 4)) return GCO_READ_TOO_LONG;
  slot->relations = gco_relation_list_alloc(n, "get_relations");
  if (!slot->relations || slot->relations->count != n) return -1;
  for (int i = 0; i < n; ++i) {
    relation &item = slot->relations->items[i];
    int kind = 0;
    int rc = get_gco_char(r, &kind);
    if (!rc) rc = get_gco_int(r, &item.first);
    if (!rc) rc = get_gco_int(r, &item.second);
    item.kind = static_cast<char>(kind);
    if (rc) return rc;
  }
  return 0;
}

namespace {

int get_mask_attribute(gco_file_reader *r, attribute *a) {
  int bits = 0;
  if (int rc = get_gco_int(r, &bits)) return rc;
  const long bytes = gco_mask_byte_count(bits);
  if (bytes < 0 || !gco_reader_fits(r, bytes, 1, 4)) return GCO_READ_TOO_LONG;
  if (gco_attribute_set_mask(a, bits, nullptr, "get_attributes") != 0) return -1;
  for (long i = 0; i < bytes; ++i) {
    int byte = 0;
    if (int rc = get_gco_int(r, &byte)) return rc;
    a->values[1].mask[i] = static_cast<unsigned char>(byte);
  }
  return 0;
}

int get_fixed_attribute(gco_file_reader *r, attribute *a) {
  static const char layout[8] = {'i', 'i', 'd', 'i', 'd', 'i', 'i', 'i'};
  for (int i = 0; i < 8; ++i) {
    const int rc =
        layout[i] == 'd' ? get_gco_double(r, &a->values[i].d) : get_gco_int(r, &a->values[i].i);
    if (rc) return rc;
  }
  return 0;
}

int get_attribute_value(gco_file_reader *r, char type, attribute_value *v) {
  int i = 0;
  double d = 0;
  int rc = 0;
  switch (type) {
    case 'c':
      rc = get_gco_char(r, &i);
      v->c = static_cast<char>(i);
      return rc;
    case 'd':
      return get_gco_double(r, &v->d);
    case 'f':
      rc = get_gco_double(r, &d);
      v->f = static_cast<float>(d);
      return rc;
    case 'i':
      return get_gco_int(r, &v->i);
    case 's':
      rc = get_gco_int(r, &i);
      v->s = static_cast<short>(i);
      return rc;
    case 't':
      return get_gco_text(r, &v->t);
    default: // no values in the file
      return 0;
  }
}

// A record's values take bytes only for the six letters and the two keys of
// fixed layout; the count of another letter stands alone in the file.
bool values_in_file(const attribute *a) {
  if (a->key == GCO_KEY_VIEW_MASK || a->key == GCO_KEY_FIXED_RECORD) return true;
  switch (a->value_type) {
    case 'c':
    case 'd':
    case 'f':
    case 'i':
    case 's':
    case 't':
      return true;
    default:
      return false;
  }
}

int get_one_attribute(gco_file_reader *r, attribute *a) {
  int known = 0, type = 0, count = 0;
  char *name = nullptr;
  int rc = get_gco_char(r, &known);
  if (!rc) rc = get_gco_int(r, &a->key);
  if (!rc) rc = get_gco_text(r, &name);
  a->known = static_cast<char>(known);
  gco_attribute_set_name(a, name);
  std::free(name);
  if (!rc) rc = get_gco_char(r, &type);
  if (!rc) rc = get_gco_int(r, &count);
  if (rc) return rc;
  a->value_type = static_cast<char>(type);
  if (count < 0 || count > GCO_LIST_MAX || (values_in_file(a) && !gco_reader_fits(r, count, 1, 1)))
    return GCO_READ_TOO_LONG;
  if ((a->key == GCO_KEY_VIEW_MASK && count != 2) || (a->key == GCO_KEY_FIXED_RECORD && count != 8))
    return -1;
  if (gco_attribute_alloc_values(a, count, "get_attributes") != 0) return -1;
  if (a->key == GCO_KEY_VIEW_MASK) return get_mask_attribute(r, a);
  if (a->key == GCO_KEY_FIXED_RECORD) return get_fixed_attribute(r, a);
  for (int i = 0; i < count; ++i)
    if ((rc = get_attribute_value(r, a->value_type, &a->values[i]))) return rc;
  return 0;
}

} // namespace

int get_attributes(gco_file_reader *r, gco_data *slot) {
  int form = 0, n = 0;
  if (int rc = get_gco_int(r, &form)) return rc;
  if (int rc = get_gco_int(r, &n)) return rc;
  if (n == 0) return 0;
  if (n < 0 || n > GCO_LIST_MAX || !gco_reader_fits(r, n, 5, 1)) return GCO_READ_TOO_LONG;
  slot->attributes = gco_attribute_list_alloc(n, "get_attributes");
  if (!slot->attributes) return -1;
  for (int i = 0; i < n; ++i)
    if (int rc = get_one_attribute(r, &slot->attributes->items[i])) return rc;
  return 0;
}

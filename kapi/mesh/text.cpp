// Text markup: the parser that turns a markup string into a tree of text
// blocks, and the layout of one block's children in block space.
//
// Texts come from CAD files: the parser reads only inside the string, a
// numeric argument longer than its 31-character buffer is refused, and every
// walk over the tree is iterative, so deep nesting cannot exhaust the stack.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ikot.h"
#include "kpg_charset.h"
#include "kpg_msg.h"

namespace {

// Shared by the whole process and not reset between texts: glyphNode stores the width of each
// symbol it creates, place reads it back for overlapping nodes, and the two accessors at the end
// of the file let a caller read or replace it.
float lastSymbolWidth = 0;

constexpr float kDegree = 0.017453292f;
constexpr uint32_t kBoxFlags = 0xF00;
// These masks leave out the '{' and '}' bits (0x200 and 0x2000), so a curly box gets no extra room
// at its ends in kotTextBlockLayout.
constexpr uint32_t kOpenEnds = 0xD00;   // '<', '(' and '['
constexpr uint32_t kCloseEnds = 0xD000; // '>', ')' and ']'

kotTextBlock *newBlock(uint8_t kind, uint32_t flags) {
  auto *b = static_cast<kotTextBlock *>(kpgCalloc(1, sizeof(kotTextBlock)));
  b->kind = kind;
  b->flags = flags;
  return b;
}

bool isLine(const kotTextBlock *b) { return (b->flags & KOT_TEXT_LINE) != 0; }
// The line test comes first because lineBreak gives the wrapping line the kind of the block it
// splits, so a line inside a superscript also has kind 6.
bool isScript(const kotTextBlock *b) { return !isLine(b) && b->kind >= 6 && b->kind <= 8; }
bool isItalic(const kotTextBlock *b) {
  return (b->flags & (KOT_TEXT_ITALIC | KOT_TEXT_BAR)) == KOT_TEXT_ITALIC;
}

// Inserts a node after another one under the same parent.
void insertAfter(kotTextBlock *at, kotTextBlock *node) {
  // The parent is dereferenced when the node is appended at the end, so `at` must not be a root.
  kotTextBlock *parent = at->parent;
  node->parent = parent;
  node->previous = at;
  node->next = at->next;
  if (at->next)
    at->next->previous = node;
  else
    parent->lastChild = node;
  at->next = node;
}

// A decimal number as the C library reads it (leading blanks and '+' allowed,
// the longest valid prefix, 0 when none), whatever the process locale; false
// for an argument too long for the 32-byte buffer.
bool readNumber(const char *arg, size_t n, float *value) {
  if (n > 31) return false;
  char buffer[32];
  std::memcpy(buffer, arg, n);
  buffer[n] = 0;
  const char *p = buffer;
  while (*p == ' ' || *p == '\t') p++;
  // std::from_chars accepts neither leading blanks nor '+', so both are skipped by hand. "+12.5mm"
  // gives 12.5; a value out of range, such as "1e999", gives 0 and still counts as read.
  if (*p == '+') p++;
  double v = 0;
  if (std::from_chars(p, buffer + n, v).ec != std::errc()) v = 0;
  *value = static_cast<float>(v);
  return true;
}

// Turns the markup into a tree in one pass. run feeds plain characters to glyphNode and hands '%'
// codes to code, which changes the style in force or opens and closes blocks. New nodes go under
// `current` and copy the style at that moment, so a later change does not touch them. A block is
// laid out when it is left, before its parent, because the parent's layout needs the finished
// sizes of its children.
struct Parser {
  const char *markup; // as given, for messages
  const char *text;   // ISO-8859-1
  size_t length;
  size_t at = 0;
  float aspect;
  kotTextBlock *root;
  kotTextBlock *current;
  // `size` already includes `factor`; the factor is kept apart only so that a scale can be divided
  // out again.
  float size = 1, factor = 1;
  bool proportional = false, italic = false, underline = false;
  float slant = 0, underlineOffset = 0.1f;
  // Holds the block kind given to the next line, as place reads it: 5 is left, 4 centred and 3
  // right.
  uint8_t justify = 5;

  uint32_t characterFlags() const {
    uint32_t flags = 0;
    if (proportional) flags |= KOT_TEXT_PROPORTIONAL;
    if (underline) flags |= KOT_TEXT_UNDERLINE;
    if (italic) flags |= KOT_TEXT_ITALIC;
    return flags;
  }

  void append(kotTextBlock *node) { kotTextBlockAppendChild(current, node); }

  void glyphNode(const kotGlyph *glyph, uint32_t extra) {
    // A null glyph adds no node at all; the text font returns one for byte 0xA0.
    if (!glyph) return;
    kotTextBlock *node = newBlock(1, characterFlags() | extra);
    node->glyph = glyph;
    node->slant = italic ? slant : 0;
    node->underlineOffset = underlineOffset;
    node->height = size;
    bool symbol = extra & KOT_TEXT_SYMBOL;
    // The aspect is height / width - 1, which makes a symbol's cell square at size 1. With width 2
    // and height 3 it is 0.5, so the base is 1.5 and the final width 1.5 * 2 = 3, equal to the
    // height.
    float base = symbol ? size + aspect : size;
    node->width = proportional ? base * glyph->advance : base;
    if (symbol) lastSymbolWidth = node->width;
    kotTextBlock *previous = current->lastChild;
    // Directly after another glyph, kind 9 lines the baselines up; after a script or box, or as
    // first child, the node keeps kind 1 and is centred vertically.
    if (previous && previous->glyph) node->kind = 9;
    append(node);
  }

  void lineBreak(bool rule) {
    kotTextBlock *line = current;
    // The first break in a block moves everything so far into a line block of its own; later
    // breaks only add siblings. "a\nb" thus leaves the root with two line blocks, one for each
    // letter.
    if (!isLine(current)) {
      line = newBlock(current->kind, KOT_TEXT_LINE);
      line->firstChild = current->firstChild;
      line->lastChild = current->lastChild;
      // The children need the new parent because closing a block and freeing the tree both climb
      // through these links.
      for (kotTextBlock *c = line->firstChild; c; c = c->next) c->parent = line;
      current->firstChild = current->lastChild = nullptr;
      append(line);
    }
    if (line->firstChild) {
      kotTextBlockLayout(line);
    } else {
      // Layout returns at once for a block without children, so an empty line gets its height here
      // and still takes up room.
      line->width = 0;
      line->height = 1;
    }
    uint32_t flags = KOT_TEXT_LINE;
    if (rule) flags |= KOT_TEXT_UNDERLINE;
    kotTextBlock *next = newBlock(justify, flags);
    insertAfter(line, next);
    current = next;
  }

  void openBlock(uint8_t kind, uint32_t flags) {
    kotTextBlock *b = newBlock(kind, flags);
    append(b);
    current = b;
  }

  void openScript(bool superscript) {
    // A subscript code straight inside a superscript starts the lower part of a fraction. The
    // superscript is laid out now because `current` never returns to it and the denominator is
    // placed by its height. The size is not halved again, since one closing code ends both parts:
    // "%+1%-2%#" goes from 1 to 0.5 and back to 1.
    if (!superscript && current->kind == 6 && isScript(current)) {
      kotTextBlockLayout(current);
      kotTextBlock *denominator = newBlock(8, characterFlags() | KOT_TEXT_SUBSCRIPT);
      insertAfter(current, denominator);
      current = denominator;
      return;
    }
    uint32_t script = superscript ? uint32_t{KOT_TEXT_SUPERSCRIPT} : uint32_t{KOT_TEXT_SUBSCRIPT};
    openBlock(superscript ? 6 : 7, characterFlags() | script);
    size *= 0.5f;
  }

  void closeScript() {
    if (!isScript(current)) {
      kpgError(KOT_ERROR_TEXT_END_SCRIPT, 1,
               "Termination of subscript when not in this mode [%s]\n", markup);
      return;
    }
    // Undoes the single halving made by openScript. A scale changed inside the script survives,
    // because both steps are plain multiplications.
    size *= 2;
    kotTextBlockLayout(current);
    current = current->parent;
  }

  void openBox(uint32_t flags) {
    openBlock(1, characterFlags() | flags);
    // Records the size in force, which kotTextBlockLayout later reads from the height as the box's
    // minimum height. An empty box keeps these values.
    current->width = current->height = size;
  }

  void closeBox(uint32_t flags) {
    // After a line break inside a box, `current` is the last line, a direct child of the box, so
    // one step up reaches the box.
    if (isLine(current)) {
      kotTextBlockLayout(current);
      current = current->parent;
    }
    // Any opening bracket matches any closing one; only the presence of a box bit is tested. The
    // root has none, so a stray closing code cannot climb above it.
    if (!(current->flags & kBoxFlags)) {
      kpgError(KOT_ERROR_TEXT_END_BOX, 1, "Found end box without a matching start box [%s]\n",
               markup);
      return;
    }
    // The closing bits must be set before the layout, which reads them to reserve room at the
    // right end.
    current->flags |= flags;
    kotTextBlockLayout(current);
    current = current->parent;
  }

  // The character after the code letter, 0 at the end of the text.
  char peek() const { return at < length ? text[at] : 0; }

  void scale(const char *arg, size_t n) {
    float f;
    // A factor that is not a positive number would take every later size to
    // zero, infinity or NaN: such a code is passed over.
    if (n == 0 || !readNumber(arg, n, &f) || !(f > 0) || !std::isfinite(f)) return;
    // A new factor replaces the old one instead of compounding: from size 1, factor 2 gives 2, and
    // factor 3 after it gives 2 / 2 * 3 = 3.
    size = size / factor * f;
    factor = f;
  }

  void font(const char *arg, size_t n) {
    auto is = [&](const char *word) {
      return n == std::strlen(word) && std::memcmp(arg, word, n) == 0;
    };
    if (is("p") || is("proportional")) proportional = true;
    if (is("f") || is("fixed")) proportional = false;
  }

  void justification(const char *arg, size_t n) {
    if (n == 0) return;
    // Only the first letter counts, and the choice applies from the next line break on, since the
    // line being filled already has its kind.
    switch (arg[0]) {
      case 'l':
        justify = 5;
        break;
      case 'c':
        justify = 4;
        break;
      case 'r':
        justify = 3;
        break;
      case 'b':
        kpgWarning(2, "Justify BOTH is not currently supported\n");
        justify = 5;
        break;
      default:
        break;
    }
  }

  // %S: false when the text ends inside it.
  bool symbol(size_t n) {
    if (at >= length) return false;
    // Byte 0x02 announces a four-character table key, five bytes in all, and the count n plays no
    // part. An unknown key draws extended glyph 0.
    if (text[at] == 0x02) {
      if (length - at < 5) return false;
      const kotSymbol *row = ikotSymbolFind(text + at + 1, 4);
      at += 5;
      // A row without an extended glyph has its symbol-font glyph instead.
      const kotGlyph *glyph = !row                      ? ikotExtendedGlyph(0)
                              : row->extendedIndex >= 0 ? ikotExtendedGlyph(row->extendedIndex)
                              : row->symbolIndex >= 0   ? ikotSymbolGlyph(row->symbolIndex)
                                                        : nullptr;
      glyphNode(glyph, KOT_TEXT_SYMBOL);
      return true;
    }
    if (n > length - at) return false;
    glyphNode(ikotSymbolGlyph(static_cast<unsigned char>(text[at])), KOT_TEXT_SYMBOL);
    at += n;
    return true;
  }

  // %L: with 'S', skips to the next '}' and then its arguments.
  bool skipLayer(size_t n) {
    if (peek() == 'S') {
      // The count applies to the bytes after the brace. Without a closing brace the rest of the
      // text is skipped.
      const void *close = std::memchr(text + at, '}', length - at);
      at = close ? static_cast<size_t>(static_cast<const char *>(close) - text) + 1 : length;
    }
    if (n > length - at) return false;
    at += n;
    return true;
  }

  // The code at `at` (after the '%'): false when the text ends.
  bool code() {
    // A code is '%', an optional decimal count, a letter and then that many argument bytes:
    // "%3C1.5" has n = 3 and the argument "1.5".
    size_t n = 0;
    while (at < length && text[at] >= '0' && text[at] <= '9') {
      // Once n exceeds the text length further digits are ignored, so a long run of digits cannot
      // overflow it; the value is already too large to pass the length checks below.
      n = n > length ? n : n * 10 + static_cast<size_t>(text[at] - '0');
      at++;
    }
    if (at >= length) return false;
    char c = text[at++];
    if (c == 'S') return symbol(n);
    if (c == 'L') return skipLayer(n);
    // Two-character codes.
    uint32_t openFlags = 0, closeFlags = 0;
    switch (c) {
      case '<':
        // The second character is consumed here, ahead of the argument bytes.
        openFlags = peek() == '|' ? (at++, 0x100100u) : 0x100u;
        break;
      case '{':
        openFlags = 0x200;
        break;
      case '(':
        openFlags = 0x400;
        break;
      case '[':
        openFlags = peek() == '<' ? (at++, 0x400800u) : peek() == '(' ? (at++, 0x800800u) : 0x800u;
        break;
      case '>':
        closeFlags = peek() == '|' ? (at++, 0x201000u) : 0x1000u;
        break;
      case '}':
        closeFlags = 0x2000;
        break;
      case ')':
        closeFlags = 0x4000;
        break;
      case ']':
        closeFlags = 0x8000;
        break;
      default:
        break;
    }
    // Written as a subtraction, which cannot wrap because `at` never passes `length`. Arguments
    // are skipped for unknown codes too, so these leave no stray text behind.
    if (n > length - at) return false;
    const char *arg = text + at;
    at += n;
    if (openFlags) return openBox(openFlags), true;
    if (closeFlags) return closeBox(closeFlags), true;
    float value;
    switch (c) {
      case '%':
        glyphNode(ikotTextGlyph('%'), 0);
        break;
      case 'n':
        lineBreak(false);
        break;
      case '_':
        lineBreak(true);
        break;
      case '+':
        openScript(true);
        break;
      case '-':
        openScript(false);
        break;
      case '#':
        closeScript();
        break;
      case 'C':
        scale(arg, n);
        break;
      case 'c':
        size /= factor;
        factor = 1;
        break;
      case 'F':
        font(arg, n);
        break;
      case 'I':
        italic = true;
        slant = 20;
        // The default of 20 degrees stays only when the argument is missing or too long; one that
        // is not a number reads as 0.
        if (n > 0 && readNumber(arg, n, &value)) slant = value;
        break;
      case 'i':
        italic = false;
        slant = 0;
        break;
      case 'U':
        underline = true;
        underlineOffset = 0.1f;
        if (n > 0 && readNumber(arg, n, &value)) underlineOffset = value;
        break;
      case 'u':
        underline = false;
        break;
      case 'j':
        justification(arg, n);
        break;
      case '|':
        glyphNode(ikotBarGlyph(), KOT_TEXT_BAR);
        break;
      default:
        break;
    }
    return true;
  }

  void run() {
    while (at < length) {
      char c = text[at++];
      if (c == '\n')
        lineBreak(false);
      else if (c != '%')
        glyphNode(ikotTextGlyph(static_cast<unsigned char>(c)), 0);
      else if (!code())
        break;
    }
    // Open line blocks are laid out on the way up; an open box or script is
    // reported and left as it is.
    bool open = false;
    // Goes from the innermost block outwards, so each line has its final size before the root is
    // laid out last.
    for (kotTextBlock *b = current; b && b != root; b = b->parent) {
      if (isLine(b))
        kotTextBlockLayout(b);
      else
        open = true;
    }
    if (open) kpgError(KOT_ERROR_TEXT_UNTERMINATED, 1, "Block termination missing [%s]\n", markup);
    kotTextBlockLayout(root);
  }
};

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

struct Extents {
  float left, top, right, bottom;
};

// Positions a node by its kind against the extents of the siblings already placed, with y growing
// downward. The node needs a previous sibling and its final size. Coordinates may turn negative,
// as for a superscript taller than half the line; kotTextBlockLayout shifts them back afterwards.
void place(kotTextBlock *c, const Extents &e) {
  float w = c->width, h = c->height, mid = (e.top + e.bottom) / 2;
  kotTextBlock *p = c->previous;
  switch (c->kind) {
    case 0:
      c->x = e.right, c->y = e.top;
      break;
    case 1:
      c->x = e.right;
      c->y = (e.top + e.bottom - h) / 2;
      // Uses the last symbol created before this layout runs, which need not be the previous
      // sibling.
      if (c->flags & KOT_TEXT_OVERLAP) c->x = e.right - (1 - 0.741442f) * lastSymbolWidth;
      break;
    case 2:
      c->x = e.right, c->y = e.bottom - h;
      break;
    case 3:
      c->x = e.right - w, c->y = e.bottom;
      break;
    case 4:
      c->x = (e.left + e.right - w) / 2, c->y = e.bottom;
      break;
    case 5:
      c->x = e.left, c->y = e.bottom;
      break;
    case 6:
      c->x = e.right, c->y = mid - h;
      break;
    case 7:
      c->x = e.right, c->y = mid;
      break;
    case 8:
      c->x = p->x, c->y = p->y + p->height;
      break;
    case 9:
      // The baseline lies at 0.8 of a glyph's height. After a glyph of height 1 at y 0, one of
      // height 0.5 gets y = 0.8 - 0.4 = 0.4, and both baselines meet at 0.8.
      c->x = p->x + p->width, c->y = p->y + 0.8f * p->height - 0.8f * h;
      break;
    default:
      break;
  }
  // Slant correction against the previous sibling.
  float f = isItalic(p) ? p->slant : 0, g = isItalic(c) ? c->slant : 0;
  // A node lower than a leaning neighbour moves left along the slant, a higher one right.
  if (f != 0 && p->y != c->y) c->x -= std::tan(f * kDegree) * (c->y - p->y);
  // A node leaning more than its neighbour is pushed right to clear it: upright to 20 degrees at
  // height 1 adds about 0.364 * 0.8 = 0.29.
  if (f < g) c->x += (std::tan(g * kDegree) - std::tan(f * kDegree)) * 0.8f * h;
}

} // namespace

void kotTextBlockAppendChild(kotTextBlock *block, kotTextBlock *node) {
  if (block->lastChild) return insertAfter(block->lastChild, node);
  node->parent = block;
  node->next = node->previous = nullptr;
  block->firstChild = block->lastChild = node;
}

void kotTextBlockLayout(kotTextBlock *block) {
  kotTextBlock *first = block->firstChild;
  if (!first) return;
  // Right and bottom come from the size alone, so the first child must still stand at 0, 0, where
  // newBlock leaves it.
  Extents e{first->x, first->y, first->width, first->height};
  if (isItalic(first) && first->slant > 0)
    e.left -= std::tan(first->slant * kDegree) * first->width * 0.8f;
  // What follows a leading script aligns with its top or bottom.
  if (first->next && first->next->kind == 1 && isScript(first)) {
    if (first->kind == 6) first->next->kind = 0;
    if (first->kind == 7) first->next->kind = 2;
  }
  for (kotTextBlock *c = first->next; c; c = c->next) {
    place(c, e);
    e.right = std::fmax(e.right, c->x + c->width);
    e.left = std::fmin(e.left, c->x);
    e.bottom = std::fmax(e.bottom, c->y + c->height);
    e.top = std::fmin(e.top, c->y);
  }
  float h = e.bottom - e.top;
  uint32_t flags = block->flags;
  if (flags & kBoxFlags) {
    float size = block->height; // the size in force when the box was opened
    // Raising only the top centres low content: with h = 0.6 and size 1 the top drops to -0.2, and
    // the final shift moves the children down by 0.2.
    if (h < size) {
      e.top -= (size - h) / 2;
      h = size;
    }
    // With size and height both 1, a plain end takes 0.5, a round one 0.8 and a pointed one 1.
    if (flags & kOpenEnds)
      e.left -= 0.5f * size + ((flags & KOT_TEXT_OPEN_POINTED) ? 0.5f * h
                               : (flags & KOT_TEXT_OPEN_ROUND) ? 0.3f * h
                                                               : 0);
    if (flags & kCloseEnds)
      e.right += 0.5f * size + ((flags & KOT_TEXT_CLOSE_POINTED) ? 0.5f * h
                                : (flags & KOT_TEXT_CLOSE_ROUND) ? 0.3f * h
                                                                 : 0);
  }
  // Moves the children so that the block's top left corner is 0, 0. Bars are first stretched over
  // the full height, which is known only now.
  for (kotTextBlock *c = first; c; c = c->next) {
    if (c->flags & KOT_TEXT_BAR) {
      c->y = e.top;
      c->height = h;
    }
    if (e.left != 0) c->x -= e.left;
    if (e.top != 0) c->y -= e.top;
  }
  block->width = e.right - e.left;
  // For a box this overwrites the size stored by openBox, so a second layout would start from a
  // different minimum.
  block->height = h;
}

void kotTextBlockFree(kotTextBlock *root) {
  // Depth first without recursion: a node goes once its children have gone.
  kotTextBlock *b = root;
  while (b) {
    if (b->firstChild) {
      b = b->firstChild;
      continue;
    }
    // The climb stops at the given root even if it has a parent, so a subtree's surroundings are
    // not touched or unlinked.
    kotTextBlock *parent = b == root ? nullptr : b->parent;
    if (parent) parent->firstChild = b->next;
    std::free(b);
    b = parent;
  }
}

kotTextBlock *kotTextCreateBlock(const char *markup, float aspect) {
  if (!markup) markup = "";
  int length = 0;
  char *converted = kpgStringConvert(KPG_CHARSET_LATIN1, kpgCharSetGetKapi(), markup, &length);
  const char *text = converted ? converted : markup;
  if (!converted) length = static_cast<int>(std::strlen(markup));
  if (kpgMonitorOn(kotModuleIndex, KOT_MONITOR_TEXT)) {
    if (text == markup)
      kpgMonitorPrint(kotModuleIndex, "Create Text block for [%s]\n", markup);
    else
      kpgMonitorPrint(kotModuleIndex, "Create Text block for [%s] : [%s]\n", markup, text);
  }
  kotTextBlock *root = newBlock(5, 0);
  // The values are matched to the members by position, so reordering Parser's fields changes what
  // each receives.
  Parser parser{markup, text, static_cast<size_t>(length < 0 ? 0 : length), 0, aspect, root, root};
  parser.root->rootMark = 1;
  parser.run();
  if (converted && converted != markup) std::free(converted);
  return parser.root;
}

int kotTextGetExtent(const char *markup, float width, float height, float extent[2]) {
  // A width of practically zero would make the division meaningless, so symbols then get no
  // correction.
  float aspect = std::fabs(width) <= 0x1p-21f ? 0 : height / width - 1;
  kotTextBlock *root = kotTextCreateBlock(markup, aspect);
  if (!root) return -1;
  extent[0] = width * root->width;
  extent[1] = height * root->height;
  kotTextBlockFree(root);
  return 0;
}

float kotTextGetSymbolWidth(void) { return lastSymbolWidth; }
void kotTextSetSymbolWidth(float width) { lastSymbolWidth = width; }

// Generic_String_List and the routines that split texts into lists.
#include <cstdlib>
#include <cstring>
#include <string>

#include "rk_containers.h"

namespace {

// The copy comes from malloc and belongs to the caller, who releases it with free. Null comes back
// both for a null text and for a failed allocation.
char *copy_text(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// Builds a complete node or none: when the text copy fails, the node is freed again. A null text
// is stored as an empty string, so a node made here has a text to read.
Generic_String_Node *make_node(const char *text) {
  auto *node = static_cast<Generic_String_Node *>(malloc(sizeof(Generic_String_Node)));
  if (!node) return nullptr;
  node->next = nullptr;
  node->text = copy_text(text ? text : "");
  if (!node->text) {
    free(node);
    return nullptr;
  }
  return node;
}

// Index 0 gives the start node itself. Walking past the end yields nullptr rather than reading
// beyond the last node.
Generic_String_Node *node_at(Generic_String_Node *node, int index) {
  if (index < 0) return nullptr;
  while (node && index--) node = node->next;
  return node;
}

// Exchange sort: item i against every later item j, swapping out-of-order texts.
template <typename OutOfOrder>
void exchange_sort(Generic_String_List &list, OutOfOrder out_of_order) {
  // Only the text pointers change places, so head, tail and the links stay valid and nothing is
  // allocated. Equal items may lose their order: sorting "2a", "2b", "1" by ascending number swaps
  // "2a" with "1" and ends as "1", "2b", "2a".
  for (Generic_String_Node *i = list.head; i; i = i->next)
    for (Generic_String_Node *j = i->next; j; j = j->next)
      if (out_of_order(i->text ? i->text : "", j->text ? j->text : "")) {
        char *held = i->text;
        i->text = j->text;
        j->text = held;
      }
}

// The joins share one routine; quote(item) says whether the item is quoted.
template <typename Quote>
const char *join_items(std::string &buffer, const Generic_String_List &list, const char *separator,
                       Quote quote) {
  // An empty list gives nullptr, not an empty string, and leaves the buffer as the previous call
  // filled it.
  if (list.count == 0 || !list.head) return nullptr;
  buffer.clear();
  for (Generic_String_Node *node = list.head; node; node = node->next) {
    // The separator goes before each item but the first, so none trails the last. A null separator
    // joins the items without a gap.
    if (node != list.head && separator) buffer += separator;
    const char *text = node->text ? node->text : "";
    if (quote(text)) buffer += '"';
    buffer += text;
    if (quote(text)) buffer += '"';
  }
  // The pointer leads into the buffer and holds only until the next join that uses the same
  // buffer.
  return buffer.c_str();
}

} // namespace

Generic_String_List::Generic_String_List() { reset(); }
Generic_String_List::~Generic_String_List() { clear(); }

// Forgets the nodes without freeing them, so it suits a new list or one that clear() has just
// emptied. On a filled list it would lose the memory.
void Generic_String_List::reset() {
  count = 0;
  head = nullptr;
  tail = nullptr;
}

void Generic_String_List::clear() {
  while (head) {
    // The link is read before the node is freed, since the node cannot be read afterwards.
    Generic_String_Node *next = head->next;
    free(head->text);
    free(head);
    head = next;
  }
  reset();
}

// The tail pointer lets an item be appended without walking the list. If the node cannot be made,
// the result is 0 and the list is unchanged.
int Generic_String_List::addItem(const char *text) {
  Generic_String_Node *node = make_node(text);
  if (!node) return 0;
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
  ++count;
  return 1;
}

int Generic_String_List::addFirst(const char *text) {
  Generic_String_Node *node = make_node(text);
  if (!node) return 0;
  node->next = head;
  head = node;
  // Only in an empty list is the new first node also the last.
  if (!tail) tail = node;
  ++count;
  return 1;
}

// The text still belongs to the list: the pointer dies when the item is replaced or removed. A
// negative index or one from count upwards gives nullptr.
const char *Generic_String_List::getItem(int index) const {
  Generic_String_Node *node = index < count ? node_at(head, index) : nullptr;
  return node ? node->text : nullptr;
}

int Generic_String_List::setItem(int index, const char *text) {
  Generic_String_Node *node = index < count ? node_at(head, index) : nullptr;
  if (!node || !text) return 0;
  // Copying before freeing keeps the old text if memory runs out, and allows text to point into
  // the item being replaced.
  char *copy = copy_text(text);
  if (!copy) return 0;
  free(node->text);
  node->text = copy;
  return 1;
}

// Returns the position of the first exact, case-sensitive match, counted from 0, or -1.
int Generic_String_List::indexOf(const char *text) const {
  if (!text) return -1;
  int index = 0;
  for (Generic_String_Node *node = head; node; node = node->next, ++index)
    if (node->text && strcmp(node->text, text) == 0) return index;
  return -1;
}

int Generic_String_List::removeFirst() {
  if (!head) return 0;
  Generic_String_Node *node = head;
  head = node->next;
  // When the only node goes, tail must go too, or the next addItem would write through a pointer
  // to freed memory.
  if (!head) tail = nullptr;
  free(node->text);
  free(node);
  --count;
  return 1;
}

// Links run forwards only, so the node before the tail has to be found by walking from the head. A
// single node has none before it and is left to removeFirst, which also clears tail.
int Generic_String_List::removeLast() {
  if (!head) return 0;
  if (head == tail) return removeFirst();
  Generic_String_Node *before = head;
  while (before->next != tail) before = before->next;
  free(tail->text);
  free(tail);
  before->next = nullptr;
  tail = before;
  --count;
  return 1;
}

void Generic_String_List::print() const {
  for (Generic_String_Node *node = head; node; node = node->next)
    printf("%s  \n", node->text ? node->text : " *0 ");
}

// Order is by byte value, so upper case sorts before lower case in ASCII. A nonzero argument means
// ascending here, but descending in sortNumeric.
void Generic_String_List::sortAlpha(int ascending) {
  exchange_sort(*this, [ascending](const char *a, const char *b) {
    int order = strcmp(a, b);
    return ascending ? order > 0 : order < 0;
  });
}

// Compares what atoi reads, so "9" comes before "10", where sortAlpha puts "10" first. A text
// without a leading number counts as 0.
void Generic_String_List::sortNumeric(int descending) {
  exchange_sort(*this, [descending](const char *a, const char *b) {
    return descending ? atoi(a) < atoi(b) : atoi(a) > atoi(b);
  });
}

// The static buffer serves all lists: a second join(), even on another list, overwrites the first
// result. joinPlain and joinQuotingBlanks have buffers of their own.
const char *Generic_String_List::join(const char *separator) const {
  static std::string buffer;
  return join_items(buffer, *this, separator, [](const char *) { return true; });
}

const char *Generic_String_List::joinPlain(const char *separator) const {
  static std::string buffer;
  return join_items(buffer, *this, separator, [](const char *) { return false; });
}

const char *Generic_String_List::joinQuotingBlanks(const char *separator) const {
  static std::string buffer;
  // Only a space brings quotes; a tab does not.
  return join_items(buffer, *this, separator,
                    [](const char *text) { return strchr(text, ' ') != nullptr; });
}

// ---------------------------------------------------------------------------
// Splitting
// ---------------------------------------------------------------------------

namespace {

// For "a,,b," split at commas, SKIP_EMPTY gives a and b, KEEP_EMPTY gives a, an empty item and b,
// and KEEP_EMPTY_TAIL adds one more empty item at the end.
enum EmptyItems {
  SKIP_EMPTY,      // empty items are never added
  KEEP_EMPTY,      // a separator always ends an item, a final one adds none
  KEEP_EMPTY_TAIL, // as KEEP_EMPTY, and an empty or separator-ended text adds one more
};

struct SplitRule {
  bool (*is_separator)(char c, char separator);
  bool keep_all_characters; // else characters outside 32-126 are dropped
  EmptyItems empty_items;
  bool quotes_group; // blanks inside double quotes do not separate
};

bool is_given_separator(char c, char separator) { return c == separator; }
bool is_path_separator(char c, char) { return c == '\\' || c == '/'; }
bool is_printable(char c) { return c >= 32 && c <= 126; }

// Only appends to the list; callers that want a fresh result clear it first.
void split_with(const char *text, Generic_String_List *list, char separator,
                const SplitRule &rule) {
  if (!text || !list) return;
  std::string item;
  bool quoted = false;
  for (const char *p = text; *p; ++p) {
    // The quote only toggles the state and stays part of the item: a "b c" d gives a, "b c" and d,
    // with the quotes kept. An unclosed quote groups everything up to the end.
    if (rule.quotes_group && *p == '"') quoted = !quoted;
    if (!quoted && rule.is_separator(*p, separator)) {
      if (!item.empty() || rule.empty_items != SKIP_EMPTY) list->addItem(item.c_str());
      item.clear();
    } else if (rule.keep_all_characters || is_printable(*p)) {
      item += *p;
    }
  }
  size_t length = strlen(text);
  bool separator_ended = length > 0 && rule.is_separator(text[length - 1], separator);
  // The last item has no separator after it to trigger its insertion, so it is added here.
  if (!item.empty() || (rule.empty_items == KEEP_EMPTY_TAIL && (length == 0 || separator_ended)))
    list->addItem(item.c_str());
}

bool is_blank(char c, char) { return c == ' '; }
bool is_line_feed(char c, char) { return c == '\n'; }
// Space, control characters and bytes above 126 count as separators, whether char is signed or
// not.
bool is_not_word_character(char c, char) { return c < 33 || c > 126; }

} // namespace

void split_string_to_list(const char *text, Generic_String_List *list, char separator) {
  if (!list) return;
  // The text must not come from this list, because clearing frees its items before the split reads
  // them. A null text leaves the list empty.
  list->clear();
  split_with(text, list, separator, {is_given_separator, false, SKIP_EMPTY, false});
}

void split_keep_empty(const char *text, Generic_String_List *list, char separator) {
  if (!list) return;
  list->clear();
  split_with(text, list, separator, {is_given_separator, false, KEEP_EMPTY, false});
}

// Keeps what the list already holds. An empty text still appends one empty item.
void split_append_keep_empty(const char *text, Generic_String_List *list, char separator) {
  split_with(text, list, separator, {is_given_separator, false, KEEP_EMPTY_TAIL, false});
}

void split_append_keep_empty_all(const char *text, Generic_String_List *list, char separator) {
  split_with(text, list, separator, {is_given_separator, true, KEEP_EMPTY_TAIL, false});
}

void split_words_quoted(const char *text, Generic_String_List *list) {
  if (!list) return;
  list->clear();
  split_with(text, list, ' ', {is_blank, false, SKIP_EMPTY, true});
}

// Blank lines are skipped, but a carriage return is kept as part of its line, so "a\r\nb" gives
// "a\r" and "b".
void split_lines(const char *text, Generic_String_List *list) {
  if (!list) return;
  list->clear();
  split_with(text, list, '\n', {is_line_feed, true, SKIP_EMPTY, false});
}

// Leading and doubled separators leave no trace: "/usr//lib" gives usr and lib.
void split_path(const char *text, Generic_String_List *list) {
  if (!list) return;
  list->clear();
  split_with(text, list, '\\', {is_path_separator, false, SKIP_EMPTY, false});
}

// The result is the caller's own list, not a new one, so it must not be released twice.
Generic_String_List *make_word_list(Generic_String_List *list, const char *text) {
  if (!list) return nullptr;
  list->clear();
  split_with(text, list, ' ', {is_not_word_character, true, SKIP_EMPTY, false});
  return list;
}

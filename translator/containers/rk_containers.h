// rk_containers: the translator's container classes.
//
// Block buffers, sets, linked lists and owned strings of ints, unsigned ints,
// shorts, floats and texts, two trees built on them, and string lists with the
// routines that split texts into them. Changing operations
// return 1 or 0; reads out of range give -1, 0 or null; dumps go to standard
// output. Texts are copied in and owned by the container.
#pragma once

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Block buffers: a chain of fixed blocks, value i in block i / N at slot i % N.
// ---------------------------------------------------------------------------

template <typename T, unsigned N>
struct Generic_Block {
  T slots[N];
  Generic_Block *next;
};

// Int block buffer with N slots per block; the Med and Big buffers below.
template <unsigned N>
class Generic_Int_Block_Buffer {
 public:
  enum { BLOCK_SIZE = N };
  Generic_Int_Block_Buffer();
  ~Generic_Int_Block_Buffer();
  Generic_Int_Block_Buffer(const Generic_Int_Block_Buffer &) = delete;
  Generic_Int_Block_Buffer &operator=(const Generic_Int_Block_Buffer &) = delete;

  int getValue(unsigned index) const; // -1 out of range
  int addValue(int value);
  int setValue(unsigned index, int value);
  int contains(int value) const;
  int countOf(int value) const;
  int removeLast();
  void clear();
  int *toArray() const;
  void addFromText(const char *text);
  unsigned getCount() const { return count; }
  void locate(unsigned index, unsigned *block, unsigned *slot) const;
  void noOp() {}

  unsigned count;
  Generic_Block<int, N> *first;
  Generic_Block<int, N> *last;

 protected:
  void printAs(const char *name) const;
};

class Generic_Int_Med_Buffer : public Generic_Int_Block_Buffer<250> {
 public:
  void print() const;
};

// The process-wide instance, alive from start-up to exit.
extern Generic_Int_Med_Buffer generic_int_med_buffer;

class Generic_Int_Big_Buffer : public Generic_Int_Block_Buffer<1000> {
 public:
  void print() const;
};

class Generic_Char_Big_Buffer {
 public:
  enum { BLOCK_SIZE = 1000 };
  Generic_Char_Big_Buffer();
  ~Generic_Char_Big_Buffer();
  Generic_Char_Big_Buffer(const Generic_Char_Big_Buffer &) = delete;
  Generic_Char_Big_Buffer &operator=(const Generic_Char_Big_Buffer &) = delete;

  const char *getItem(unsigned index) const;
  int addItem(const char *text);
  int setItem(unsigned index, const char *text);
  int removeLast();
  void clear();
  void print() const;
  unsigned getCount() const { return count; }
  // Exchange sort, byte-wise unsigned: flag 0 descending, else ascending.
  void sort(int flag);
  // As sort, comparing only the first length bytes of each text.
  void sortPrefix(unsigned length, int flag);
  void locate(unsigned index, unsigned *block, unsigned *slot) const;
  void noOp() {}

  unsigned count;
  Generic_Block<char *, BLOCK_SIZE> *first;
  Generic_Block<char *, BLOCK_SIZE> *last;
};

// ---------------------------------------------------------------------------
// Floats in blocks of a set size; -1 marks an unset entry.
// ---------------------------------------------------------------------------

class ListBlock {
 public:
  explicit ListBlock(int size);
  ~ListBlock();
  ListBlock(const ListBlock &) = delete;
  ListBlock &operator=(const ListBlock &) = delete;
  int isFull() const { return full; }
  void setFull(int flag) { full = flag; }

  float *values;
  ListBlock *next;
  int full;
};

class Generic_Float_Buffer {
 public:
  Generic_Float_Buffer();
  explicit Generic_Float_Buffer(int block_size);
  explicit Generic_Float_Buffer(const char *text);
  ~Generic_Float_Buffer();
  Generic_Float_Buffer(const Generic_Float_Buffer &) = delete;
  Generic_Float_Buffer &operator=(const Generic_Float_Buffer &) = delete;

  int addValue(float value);
  float getValue(unsigned index) const;
  int clear();
  float *toArray() const;
  void addFromText(const char *text);
  void print() const;
  unsigned getCount() const { return count; }
  void noOp() {}

  unsigned count;
  int blockSize;
  ListBlock *first;
};

// ---------------------------------------------------------------------------
// Sets
// ---------------------------------------------------------------------------

struct Generic_UInt_Block {
  uint32_t values[1000];
  int fill;
  Generic_UInt_Block *next;
};

class Generic_UInt_List {
 public:
  enum { BLOCK_SIZE = 1000 };
  Generic_UInt_List();
  ~Generic_UInt_List();
  Generic_UInt_List(const Generic_UInt_List &) = delete;
  Generic_UInt_List &operator=(const Generic_UInt_List &) = delete;

  int addTo(uint32_t value, int keep_count = 0);
  int contains(uint32_t value) const;
  uint32_t getValue(unsigned index) const;
  int indexOf(uint32_t value) const;
  int remove(uint32_t value);
  unsigned getCount() const { return count; }
  uint32_t getMin() const { return minValue; }
  uint32_t getMax() const { return maxValue; }
  int getFirstBlockFlag() const { return firstBlockFlag; }
  void print() const;
  void updateRange();
  void findLastBlock();
  void noOp() {}

  uint32_t maxValue;
  uint32_t minValue;
  int firstBlockFlag;
  unsigned count;
  Generic_UInt_Block *first;
  Generic_UInt_Block *last;
};

struct Generic_Char_Block {
  char *slots[20];
  Generic_Char_Block *next;
};

class Generic_Char_List {
 public:
  enum { BLOCK_SIZE = 20 };
  Generic_Char_List();
  ~Generic_Char_List();
  Generic_Char_List(const Generic_Char_List &) = delete;
  Generic_Char_List &operator=(const Generic_Char_List &) = delete;

  int addTo(const char *text);
  int contains(const char *text) const;
  const char *getItem(unsigned index) const; // counts held texts only
  int indexOf(const char *text) const;       // slot position, holes included
  int remove(const char *text);
  int clear();
  unsigned getCount() const { return count; }
  void print() const;
  void noOp() {}

  unsigned count;
  Generic_Char_Block *first;
};

// ---------------------------------------------------------------------------
// Linked lists
// ---------------------------------------------------------------------------

struct Generic_Int_Node {
  int value;
  Generic_Int_Node *next;
};

class Generic_Int_List {
 public:
  Generic_Int_List();
  explicit Generic_Int_List(const char *text);
  ~Generic_Int_List();
  Generic_Int_List(const Generic_Int_List &) = delete;
  Generic_Int_List &operator=(const Generic_Int_List &) = delete;

  int addValue(int value);
  int pushFront(int value);
  int getValue(unsigned index) const;
  int setValue(unsigned index, int value);
  int contains(int value) const;
  int countOf(int value) const;
  int popFront();
  int removeLast();
  void clear();
  int *toArray() const;
  void addFromText(const char *text);
  void print() const;
  int getCount() const { return count; }
  void noOp() {}

  int count;
  Generic_Int_Node *first;
  Generic_Int_Node *last;
};

struct Generic_Short_Node {
  int16_t value;
  Generic_Short_Node *next;
};

// The count is kept in 32 bits so that more than 32,767 values never wrap it.
class Generic_Short_Buffer {
 public:
  Generic_Short_Buffer();
  ~Generic_Short_Buffer();
  Generic_Short_Buffer(const Generic_Short_Buffer &) = delete;
  Generic_Short_Buffer &operator=(const Generic_Short_Buffer &) = delete;

  int addValue(int16_t value);
  int pushFront(int16_t value);
  int getValue(unsigned index) const;
  int countOf(int16_t value) const;
  int popFront();
  int removeLast();
  int clear();
  void print() const;
  unsigned getCount() const { return count; }
  void noOp() {}

  unsigned count;
  Generic_Short_Node *first;
  Generic_Short_Node *last;
};

// ---------------------------------------------------------------------------
// Owned string
// ---------------------------------------------------------------------------

class Generic_String {
 public:
  Generic_String();
  explicit Generic_String(const char *text);
  ~Generic_String();
  Generic_String(const Generic_String &) = delete;
  Generic_String &operator=(const Generic_String &) = delete;

  void assign(const Generic_String &other);
  void assign(const char *text);
  void append(const char *text);
  void appendNumber(int number);
  void format(const char *format, ...) __attribute__((format(printf, 2, 3)));
  static int compare(const Generic_String &a, const Generic_String &b);
  const char *text() const { return data; }
  const char *getText() const { return data; }
  unsigned length() const { return size ? size - 1 : 0; }
  int isEmpty() const { return size == 0; }
  void toLower();
  int truncate(unsigned n);
  void clear();
  void noOp() {}

  char *data;
  unsigned size; // length + 1, or 0 without text
};

// ---------------------------------------------------------------------------
// Text-to-text map: a binary search tree ordered byte-wise on the keys, kept
// height-balanced so that no walk goes deeper than the tree's height.
// ---------------------------------------------------------------------------

class Generic_CharChar_Node {
 public:
  Generic_CharChar_Node() = default;
  Generic_CharChar_Node(const Generic_CharChar_Node &) = delete;
  Generic_CharChar_Node &operator=(const Generic_CharChar_Node &) = delete;

  int fill(const char *new_key, const char *new_value);
  int replaceValue(const char *new_value);
  void freeValue();
  void freeKeyValue();
  const char *getKey() const { return key; }
  const char *getValue() const { return value; }
  Generic_CharChar_Node *getLeft() const { return left; }
  Generic_CharChar_Node *getRight() const { return right; }
  void setLeft(Generic_CharChar_Node *node);
  void setRight(Generic_CharChar_Node *node);
  int unused() const { return 0; }

  char *key = nullptr;
  char *value = nullptr;
  Generic_CharChar_Node *left = nullptr;
  Generic_CharChar_Node *right = nullptr;
  Generic_CharChar_Node *parent = nullptr;
  int height = 1;
};

class Generic_CharChar_Hash {
 public:
  Generic_CharChar_Hash();
  ~Generic_CharChar_Hash();
  Generic_CharChar_Hash(const Generic_CharChar_Hash &) = delete;
  Generic_CharChar_Hash &operator=(const Generic_CharChar_Hash &) = delete;

  int addToHash(const char *key, const char *value);
  const char *getValue(const char *key);
  int modifyValue(const char *key, const char *value);
  int removeKey(const char *key);
  void getKeys(Generic_Char_List *list) const;
  const char *getKey(const char *value) const;
  int getCount() const { return count; }
  // mode 0: the node to fill for an insertion (null when the key holds a value);
  // mode 1: the node holding the key (null when absent).
  Generic_CharChar_Node *findLeafNode(const char *key, int mode);
  void deleteTree(Generic_CharChar_Node *node);
  Generic_CharChar_Node *getRoot() const { return root; }
  void setVerbose(int flag) { verbose = flag; }

  Generic_CharChar_Node *root;
  int count;
  int verbose;

 private:
  void rebalanceFrom(Generic_CharChar_Node *node);
  void discardEmptyLeaf(Generic_CharChar_Node *node);
};

// ---------------------------------------------------------------------------
// Tree of int values addressed by paths of values.
// ---------------------------------------------------------------------------

struct Generic_Int_Tree_Node;

struct Generic_Int_Tree_Entry {
  Generic_Int_Tree_Entry *next;
  Generic_Int_Tree_Node *node;
};

struct Generic_Int_Tree_Node {
  int value;
  int childCount;
  Generic_Int_Tree_Entry *children;
};

class Generic_Int_Tree {
 public:
  Generic_Int_Tree();
  ~Generic_Int_Tree();
  Generic_Int_Tree(const Generic_Int_Tree &) = delete;
  Generic_Int_Tree &operator=(const Generic_Int_Tree &) = delete;

  void addChild(const Generic_Int_List *path, int value);
  int findPath(int value, Generic_Int_List *list) const;
  int getChildren(const Generic_Int_List *path, Generic_Int_List *list) const;
  int setValue(const Generic_Int_List *path, int value);
  void clearChildren(const Generic_Int_List *path);
  int isDescendant(int a, int b) const;
  Generic_Int_Tree_Node *findNode(const Generic_Int_List *path) const;
  void print() const;
  void noOpA() {}
  void noOpB() {}

  Generic_Int_Tree_Node *root;
};

// ---------------------------------------------------------------------------
// String lists
// ---------------------------------------------------------------------------

struct Generic_String_Node {
  char *text;
  Generic_String_Node *next;
};

class Generic_String_List {
 public:
  Generic_String_List();
  ~Generic_String_List();
  Generic_String_List(const Generic_String_List &) = delete;
  Generic_String_List &operator=(const Generic_String_List &) = delete;

  void reset(); // forgets the items without freeing them
  void clear();
  int addItem(const char *text);
  int addFirst(const char *text);
  const char *getItem(int index) const;
  int setItem(int index, const char *text);
  int indexOf(const char *text) const;
  int removeFirst();
  int removeLast();
  int getCount() const { return count; }
  void print() const;
  void sortAlpha(int ascending);
  void sortNumeric(int descending);
  // Joined texts are retained: valid until the next call of the same join.
  const char *join(const char *separator) const;
  const char *joinPlain(const char *separator) const;
  const char *joinQuotingBlanks(const char *separator) const;

  int count;
  Generic_String_Node *head;
  Generic_String_Node *tail;
};

void split_string_to_list(const char *text, Generic_String_List *list, char separator);
void split_keep_empty(const char *text, Generic_String_List *list, char separator);
void split_append_keep_empty(const char *text, Generic_String_List *list, char separator);
void split_append_keep_empty_all(const char *text, Generic_String_List *list, char separator);
void split_words_quoted(const char *text, Generic_String_List *list);
void split_lines(const char *text, Generic_String_List *list);
void split_path(const char *text, Generic_String_List *list);
Generic_String_List *make_word_list(Generic_String_List *list, const char *text);

// ---------------------------------------------------------------------------
// The translator's progress file: the shell opens and closes it (null when not
// open); the tree dump writes to it when it is open.
// ---------------------------------------------------------------------------

extern FILE *progress_file;

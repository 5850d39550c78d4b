// Reading a request file into its component tree with the kit's XML token
// reader. Unexpected content is reported and skipped; only a broken
// structure (wrong root, missing "reqinfo" or "model", content after the
// request), a read error or a nesting deeper than KDPL_DEPTH_LIMIT fails.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikdpl.h"
#include "kfu.h"
#include "kpg.h"

namespace {

// Numbering starts at 1 because the vocabulary's closing entry has id 0. A new word needs an entry
// here and one with its spelling in vocabulary.
enum Word {
  W_REQUEST = 1,
  W_GENERATORINFO,
  W_REQINFO,
  W_USER,
  W_PRTY,
  W_VARSPEC,
  W_MODEL,
  W_REQACTION,
  W_NAME,
  W_SRC,
  W_LOCATION,
  W_ID,
  W_STATE,
  W_NUMBER,
  W_PARTID,
  W_DST,
  W_PARAMETER,
  W_TYPE,
  W_CADNAME,
  W_COMPONENT,
  W_DWG,
  W_REFERENCE,
  W_REPLACE,
};

kfuToken vocabulary[] = {
    {W_REQUEST, 0, "request"},
    {W_GENERATORINFO, 0, "generatorinfo"},
    {W_REQINFO, 0, "reqinfo"},
    {W_USER, 0, "user"},
    {W_PRTY, 0, "prty"},
    {W_VARSPEC, 0, "varspec"},
    {W_MODEL, 0, "model"},
    {W_REQACTION, 0, "reqaction"},
    {W_NAME, 0, "name"},
    {W_SRC, 0, "src"},
    {W_LOCATION, 0, "location"},
    {W_ID, 0, "id"},
    {W_STATE, 0, "state"},
    {W_NUMBER, 0, "number"},
    {W_PARTID, 0, "partid"},
    {W_DST, 0, "dst"},
    {W_PARAMETER, 0, "parameter"},
    {W_TYPE, 0, "type"},
    {W_CADNAME, 0, "cadname"},
    {W_COMPONENT, 0, "component"},
    {W_DWG, 0, "dwg"},
    {W_REFERENCE, 0, "reference"},
    {W_REPLACE, 0, "replace"},
    {0, 0, ""},
};

// The index is the action's bit number, so the order must match the KDPL_ACTION values: "DWG" at
// index 4 becomes 1u << 4, or 0x10.
const char *const kActionTable[] = {
    "UPLOAD", "QXLENS", "IGES",         "VRML",        "DWG",       "DXF",        "STEP", "ACIS",
    "MIRQE",  "CATIA",  "CATIA_DIRECT", "CATIAFACETS", "SLA_ASCII", "SLA_BINARY", "VDA",  "TIFF"};

struct Reader {
  kdplRequest *request;
  kfuFile *file;
};

int next(Reader &r) { return kfuXmlNextToken(r.file); }
int line(const Reader &r) { return static_cast<int>(r.file->line); }
// Inside an element the end of the file is as much a failure as a read error. readRequest tests
// for KFU_XML_EOF itself at the point where it is due.
bool failed(int kind) { return kind == KFU_XML_EOF || kind == KFU_XML_ERROR; }
void setText(char **slot, const char *text) {
  // Copying before freeing keeps this right even if text points into the old value. A repeated
  // attribute replaces the earlier text without leaking it.
  char *copy = kpgStrdup(text);
  std::free(*slot);
  *slot = copy;
}

// Reports the current token (with what was expected, when known).
void unexpected(Reader &r, int expectedKind = 0, int expectedId = 0) {
  kfuXmlError(r.file, expectedKind, expectedId);
}

// After an unexpected start tag: to its closing tag, nested elements and
// all, counted rather than recursed into. 0, or -1 at the end of the file.
int skipElement(Reader &r) {
  int word = r.file->tokenId;
  for (long depth = 1;;) {
    int kind = next(r);
    if (failed(kind)) return -1;
    if (kind == KFU_XML_START) depth++;
    // The depth drops on end tags alone, as the first test short-circuits. For an element with one
    // nested child it goes 1, 2, 1, 0, and the loop ends at the outer closing tag.
    if (kind != KFU_XML_END || --depth > 0) continue;
    // A closing tag of another name at depth 0 is reported but still taken as the end, so reading
    // goes on after it.
    if (r.file->tokenId != word) unexpected(r, KFU_XML_END, word);
    return 0;
  }
}

// An unexpected token: reported, and skipped whole when it starts an element.
int reportAndSkip(Reader &r, int kind) {
  unexpected(r);
  return kind == KFU_XML_START ? skipElement(r) : 0;
}

// ---- reqaction ---------------------------------------------------------------

void addAction(kdplComponent *node, const char *name) {
  for (int bit = 15; bit >= 0; bit--)
    if (std::strcmp(kActionTable[bit], name) == 0) {
      node->actions |= 1u << bit;
      return;
    }
  kpgWarning(1, "Unknown reqaction \"%s\"\n", name);
}

int readAction(Reader &r, kdplComponent *node) {
  for (;;) {
    int kind = next(r);
    if (failed(kind)) return -1;
    if (kind == KFU_XML_ATTRIBUTE && r.file->tokenId == W_NAME) {
      addAction(node, r.file->token);
    } else if (kind == KFU_XML_START || kind == KFU_XML_TEXT) {
      kpgWarning(2, "Skipping token <%s>\n", r.file->token);
      if (kind == KFU_XML_START && skipElement(r) < 0) return -1;
    } else if (kind == KFU_XML_END && r.file->tokenId == W_REQACTION) {
      r.request->actionMask |= node->actions;
      return 0;
    } else {
      unexpected(r, kind == KFU_XML_END ? KFU_XML_END : 0, W_REQACTION);
    }
  }
}

// ---- locations -----------------------------------------------------------------

int readLocation(Reader &r, char **target) {
  // Both names are held until the closing tag, so the order of the attributes does not matter. If
  // they repeat, the first name counts, but the last cadname.
  std::string name, cadname;
  bool haveName = false, haveCadname = false;
  for (;;) {
    int kind = next(r);
    if (failed(kind)) return -1;
    int word = r.file->tokenId;
    if (kind == KFU_XML_ATTRIBUTE && word == W_NAME) {
      if (!haveName) name = r.file->token;
      haveName = true;
    } else if (kind == KFU_XML_ATTRIBUTE && word == W_CADNAME) {
      cadname = r.file->token;
      haveCadname = true;
    } else if (kind == KFU_XML_ATTRIBUTE &&
               (word == W_ID || word == W_NUMBER || word == W_PARTID)) {
      continue;
    } else if (kind == KFU_XML_END && word == W_LOCATION) {
      // cadname wins over name: with name "A" and cadname "B" the target becomes "B". With
      // neither, the target keeps what it had.
      if (haveCadname || haveName) setText(target, haveCadname ? cadname.c_str() : name.c_str());
      return 0;
    } else if (reportAndSkip(r, kind) < 0) {
      return -1;
    }
  }
}

// "src" or "dst": the location inside names the component's side.
int readSide(Reader &r, int closing, char **target) {
  for (;;) {
    int kind = next(r);
    if (failed(kind)) return -1;
    int word = r.file->tokenId;
    if (kind == KFU_XML_START && word == W_LOCATION) {
      if (readLocation(r, target) < 0) return -1;
    } else if (kind == KFU_XML_END && word == closing) {
      return 0;
    } else if (reportAndSkip(r, kind) < 0) {
      return -1;
    }
  }
}

// ---- parameters ------------------------------------------------------------------

int typeOf(const char *text) {
  // The prefix is 10 characters long and must match exactly; the rest is compared without regard
  // to case. "java.lang.Integer" leaves "Integer", which gives KDPL_INT.
  const char *name = std::strncmp(text, "java.lang.", 10) == 0 ? text + 10 : text;
  if (kpgStricmp(name, "boolean") == 0) return KDPL_BOOL;
  if (kpgStricmp(name, "double") == 0) return KDPL_DOUBLE;
  if (kpgStricmp(name, "int") == 0 || kpgStricmp(name, "integer") == 0 ||
      kpgStricmp(name, "long") == 0)
    return KDPL_INT;
  if (kpgStricmp(name, "string") == 0) return KDPL_STRING;
  return KDPL_UNSET;
}

int32_t intOf(const char *text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  // Long values share the 32-bit KDPL_INT, so the value is clamped rather than wrapped:
  // "3000000000" becomes 2147483647. Text that does not start with a number gives 0.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void setValue(Reader &r, kdplParameter *p) {
  const char *text = r.file->token;
  // The type has to be set before the text arrives, which holds for XML since attributes sit in
  // the start tag. Without a type the text is reported and dropped.
  switch (p->type) {
    case KDPL_BOOL:
      if (std::strcmp(text, "true") == 0)
        p->value.b = 1;
      else if (std::strcmp(text, "false") == 0)
        p->value.b = 0;
      else
        kpgError(KDPL_ERROR_BOOLEAN, 1, "Unknown boolean value \"%s\"\n", text);
      break;
    case KDPL_DOUBLE:
      p->value.d = std::strtod(text, nullptr);
      break;
    case KDPL_INT:
      p->value.i = intOf(text);
      break;
    case KDPL_STRING: {
      // Element text keeps its entities: a string value is decoded here.
      std::string decoded(std::strlen(text) + 1, '\0');
      // The buffer has room for the undecoded text and its terminator, enough since an entity is
      // longer than the character it stands for. c_str() then ends the copy at the terminator,
      // without the unused tail.
      kfuXmlDecodeString(text, decoded.data(), static_cast<int>(decoded.size()));
      setText(&p->value.s, decoded.c_str());
      break;
    }
    default:
      kpgError(KDPL_ERROR_NO_TYPE, 1,
               "Data type for <parameter> has not been set in file %s line %d\n", r.file->path,
               line(r));
  }
}

void setType(Reader &r, kdplParameter *p) {
  int type = typeOf(r.file->token);
  if (type == KDPL_UNSET)
    kpgError(KDPL_ERROR_TYPE, 1,
             "Unknown <parameter> parameter data type \"%s\" in file %s line %d\n", r.file->token,
             r.file->path, line(r));
  // The owned string must be freed while value.s is still the active member; after the reset below
  // the pointer would be lost.
  if (p->type == KDPL_STRING && type != KDPL_STRING) {
    std::free(p->value.s);
    p->value.s = nullptr;
  }
  // Zeroing on a change of type makes value.s null, so the setText in setValue does not free the
  // bytes of a number as a pointer.
  if (p->type != type) p->value = {};
  p->type = type;
}

// At the closing tag: a parameter with a name and a type joins the node.
void finishParameter(Reader &r, kdplComponent *node, kdplParameter *p, std::string *name) {
  // p->name is already set when cadname was given, so name is the fallback.
  if (!p->name && name) p->name = kpgStrdup(name->c_str());
  if (p->name && p->type != KDPL_UNSET) {
    // From here the node owns p; on the other path it is freed below. Either way readParameter
    // must not touch it again.
    ikdplComponentAddParameter(node, p);
    return;
  }
  kpgError(KDPL_ERROR_MISSING, 1, "Data missing for <parameter> in file %s line %d\n", r.file->path,
           line(r));
  kdplParameterFree(p);
}

int readParameter(Reader &r, kdplComponent *node) {
  kdplParameter *p = kdplParameterCreate();
  std::string name;
  bool haveName = false;
  for (;;) {
    int kind = next(r);
    if (failed(kind)) {
      // p has not joined the node yet, so kdplRequestFree would not reach it and it has to be
      // freed here.
      kdplParameterFree(p);
      return -1;
    }
    int word = r.file->tokenId;
    if (kind == KFU_XML_ATTRIBUTE && word == W_NAME) {
      name = r.file->token;
      haveName = true;
    } else if (kind == KFU_XML_ATTRIBUTE && word == W_CADNAME) {
      setText(&p->name, r.file->token);
    } else if (kind == KFU_XML_ATTRIBUTE && word == W_GENERATORINFO) {
      setText(&p->generatorInfo, r.file->token);
    } else if (kind == KFU_XML_ATTRIBUTE && word == W_TYPE) {
      setType(r, p);
    } else if (kind == KFU_XML_TEXT) {
      setValue(r, p);
    } else if (kind == KFU_XML_END && word == W_PARAMETER) {
      finishParameter(r, node, p, haveName ? &name : nullptr);
      return 0;
    } else if (reportAndSkip(r, kind) < 0) {
      kdplParameterFree(p);
      return -1;
    }
  }
}

// ---- components ------------------------------------------------------------------

void appendId(kdplComponent *node, const char *id, int state) {
  // Room is added 16 entries at a time, when idCount is 0, 16, 32 and so on; the first realloc
  // must get null pointers to allocate afresh. The capacity is not stored, so changing idCount
  // elsewhere would break the test.
  if (node->idCount % 16 == 0) {
    size_t size = static_cast<size_t>(node->idCount) + 16;
    node->ids = static_cast<char **>(std::realloc(node->ids, size * sizeof(char *)));
    node->idStates = static_cast<int *>(std::realloc(node->idStates, size * sizeof(int)));
  }
  node->ids[node->idCount] = kpgStrdup(id);
  node->idStates[node->idCount++] = state;
}

int stateOf(const char *text) {
  for (int state = KDPL_STATE_NORMAL; state <= KDPL_STATE_DELETE; state++)
    if (std::strcmp(kdplComponentStateName(state), text) == 0) return state;
  kpgWarning(1, "Unknown component state \"%s\"\n", text);
  return KDPL_STATE_NORMAL;
}

int readId(Reader &r, kdplComponent *node) {
  int state = KDPL_STATE_NORMAL;
  std::string id;
  for (;;) {
    int kind = next(r);
    if (failed(kind)) return -1;
    int word = r.file->tokenId;
    if (kind == KFU_XML_ATTRIBUTE && word == W_STATE) {
      state = stateOf(r.file->token);
    } else if (kind == KFU_XML_TEXT) {
      id = r.file->token;
    } else if (kind == KFU_XML_END && word == W_ID) {
      // Appending at the closing tag lets state and text arrive in either order and leaves no
      // half-read id after a failure. An element without text adds an empty id.
      appendId(node, id.c_str(), state);
      return 0;
    } else if (reportAndSkip(r, kind) < 0) {
      return -1;
    }
  }
}

int readContent(Reader &r, kdplComponent *node, int closing, int depth);

int tooDeep(Reader &r) {
  return kpgError(KDPL_ERROR_DEPTH, 1, "Request nested deeper than %d levels in file %s line %d\n",
                  KDPL_DEPTH_LIMIT, r.file->path, line(r));
}

int readComponent(Reader &r, kdplComponent *node, int depth) {
  for (;;) {
    int kind = next(r);
    if (failed(kind)) return -1;
    int word = r.file->tokenId;
    if (kind == KFU_XML_START && word == W_ID) {
      if (readId(r, node) < 0) return -1;
    } else if (kind == KFU_XML_START && word == W_MODEL) {
      // The model inside a component describes the same node, so it is read into node and depth
      // stays as it is.
      if (readContent(r, node, W_MODEL, depth) < 0) return -1;
    } else if (kind == KFU_XML_END && word == W_COMPONENT) {
      return 0;
    } else if (reportAndSkip(r, kind) < 0) {
      return -1;
    }
  }
}

// A child element of the current node: a component, drawing, reference or
// the replacement, read one level deeper.
int readChild(Reader &r, kdplComponent *node, int word, int depth) {
  // Checked before the child is created, so nothing needs freeing. The root's content has depth 0;
  // a child found at depth 255 is still read, one found at 256 is refused.
  if (depth >= KDPL_DEPTH_LIMIT) return tooDeep(r);
  kdplComponent *child = kdplComponentCreate();
  if (word == W_REPLACE) {
    child->kind = KDPL_REPLACE;
    // A later replacement supersedes an earlier one. The old node goes first, since
    // ikdplComponentFree also unlinks it from its parent.
    ikdplComponentFree(r.request, node->replace);
    node->replace = child;
    child->parent = node;
  } else {
    child->kind = word == W_COMPONENT ? KDPL_COMPONENT
                  : word == W_DWG     ? KDPL_DRAWING
                                      : KDPL_REFERENCE;
    // The child is attached before its content is read, so after a failure kdplRequestFree finds
    // it through the root.
    ikdplComponentAddChild(node, child);
  }
  // current follows the node being read and is put back on failure too, as the result is returned
  // after the restore.
  kdplComponent *outer = r.request->current;
  r.request->current = child;
  int result = word == W_COMPONENT ? readComponent(r, child, depth + 1)
                                   : readContent(r, child, word, depth + 1);
  r.request->current = outer;
  return result;
}

int readContent(Reader &r, kdplComponent *node, int closing, int depth) {
  for (;;) {
    int kind = next(r);
    if (failed(kind)) return -1;
    int word = r.file->tokenId;
    int result = 0;
    if (kind == KFU_XML_ATTRIBUTE && word == W_GENERATORINFO) {
      setText(&node->generatorInfo, r.file->token);
    } else if (kind == KFU_XML_END) {
      // The closing word differs by caller: model, dwg, reference or replace. Any other end tag is
      // reported and the loop goes on.
      if (word == closing) return 0;
      unexpected(r, KFU_XML_END, closing);
    } else if (kind != KFU_XML_START) {
      unexpected(r);
    } else if (word == W_REQACTION) {
      result = readAction(r, node);
    } else if (word == W_SRC || word == W_DST) {
      result = readSide(r, word, word == W_SRC ? &node->source : &node->destination);
    } else if (word == W_PARAMETER) {
      result = readParameter(r, node);
    } else if (word == W_COMPONENT || word == W_DWG || word == W_REFERENCE || word == W_REPLACE) {
      result = readChild(r, node, word, depth);
    } else {
      result = reportAndSkip(r, kind);
    }
    if (result < 0) return -1;
  }
}

// The request's frame: the root, its one attribute, "reqinfo", "model" and
// the end of the file. 0, or -1 after the report.
int readRequest(Reader &r) {
  // kdplRequestRead has already taken the request's start tag, so the first token expected here is
  // its attribute or the start of reqinfo.
  int kind = next(r);
  if (kind == KFU_XML_ATTRIBUTE && r.file->tokenId == W_GENERATORINFO) {
    setText(&r.request->generatorInfo, r.file->token);
    kind = next(r);
  }
  if (kind != KFU_XML_START || r.file->tokenId != W_REQINFO)
    return unexpected(r, KFU_XML_START, W_REQINFO), -1;
  if (skipElement(r) < 0) return unexpected(r, KFU_XML_END, W_REQINFO), -1;
  kind = next(r);
  if (kind != KFU_XML_START || r.file->tokenId != W_MODEL)
    return unexpected(r, KFU_XML_START, W_MODEL), -1;
  if (readContent(r, r.request->root, W_MODEL, 0) < 0) return -1;
  kind = next(r);
  if (kind != KFU_XML_END || r.file->tokenId != W_REQUEST)
    return unexpected(r, KFU_XML_END, W_REQUEST), -1;
  if (next(r) != KFU_XML_EOF) return unexpected(r), -1;
  return 0;
}

} // namespace

kdplRequest *kdplRequestRead(const char *path) {
  if (!path || !*path) return nullptr;
  kfuFile *file = kfuXmlOpen(path, nullptr, KFU_READ, vocabulary);
  if (!file) return nullptr;
  if (kfuXmlNextToken(file) != KFU_XML_START || file->tokenId != W_REQUEST) {
    kfuXmlError(file, KFU_XML_START, W_REQUEST);
    kfuFileClose(file);
    return nullptr;
  }
  auto *request = static_cast<kdplRequest *>(std::calloc(1, sizeof(kdplRequest)));
  request->root = kdplComponentCreate();
  request->current = request->root;
  // From here the request owns the file: a failed read frees the request, and kdplRequestFree
  // closes the file. Before this point it is closed by hand.
  request->reader = file;
  Reader r{request, file};
  if (readRequest(r) < 0) {
    kdplRequestFree(request);
    return nullptr;
  }
  if (ikdplModule != 0 && kpgMonitorOn(ikdplModule, KDPL_MONITOR_TREE)) {
    kpgMonitorPrint(ikdplModule, "kdpl Tree for [%s]\n\n", path);
    kpgPrintString(ikdplRequestText(request).c_str());
  }
  kfuFileClose(file);
  // Cleared so that kdplRequestFree does not close the file a second time.
  request->reader = nullptr;
  request->current = request->root;
  return request;
}

void kdplRequestFree(kdplRequest *request) {
  if (!request) return;
  if (request->reader) kfuFileClose(request->reader);
  // This covers a half-read request too, since readChild hangs each node in the tree before
  // reading its content. The job's texts are borrowed and stay with their owner.
  ikdplComponentFree(request, request->root);
  std::free(request->generatorInfo);
  std::free(request);
}

// Job side files applied to the finished structure: attribute files that add
// property groups to components, component filter files that hide them, and
// the file list that an update file gives a command line without inputs.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"
#include "kvf.h"

namespace {

// Label for the warnings only: a null component and one without an id both show as "TOP".
const char *shownId(const kvfAssembly *assembly) {
  return assembly && assembly->id ? assembly->id : "TOP";
}

// The unexpected-token report of the reader; -1.
int unexpected(kfuFile *reader) {
  kfuXmlError(reader, 0, 0);
  return -1;
}

// Reads to the closing tag of word at depth 0 (a start tag of the word opens
// one more level): 0, or -1 at the end of the file or after a read error.
int skipTo(kfuFile *reader, int word, int depth) {
  // depth counts the elements of this word still open inside the one being left. From depth 0, a
  // nested start raises it to 1, the nested end brings it back to 0, and the next end returns.
  // Tokens of other words pass without effect, so the skipped content is not checked.
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    if (kind == KFU_XML_EOF || kind == KFU_XML_ERROR) return -1;
    if (reader->tokenId != word) continue;
    if (kind == KFU_XML_START) depth++;
    if (kind == KFU_XML_END && depth-- == 0) return 0;
  }
}

// The rest of an element that names no component: to the closing "comp" of
// the element being read.
int skipComponent(kfuFile *reader, int depth) {
  if (skipTo(reader, IKVCON_W_COMP, depth) == 0) return 0;
  kpgError(13064, 1, "Could not skip Component, reached end of file\n");
  return -1;
}

// The warning for a "comp" or "propertygroup" inside a "comp" without "id".
int skipNamelessComponent(kfuFile *reader, bool nested) {
  kpgWarning(1,
             "Got Component token without ID right before [%s] token at line [%d]. Skipping...\n",
             kfuXmlTokenName(reader), static_cast<int>(reader->line));
  // A "comp" start tag has already been consumed here, so two closing tags must go by: its own and
  // that of the nameless element around it. A "propertygroup" adds no "comp" level and starts at
  // 0.
  return skipComponent(reader, nested ? 1 : 0) == 0 ? 0 : -1;
}

// One "property": its name and value up to the closing tag, added to the
// group; -1 when either is missing (the whole file then fails).
int readProperty(kvfFile *file, kfuFile *reader, kvfAssembly *assembly, kvfPropertyGroup *group) {
  char *name = nullptr, *value = nullptr;
  int kind;
  // The loop leaves kind and tokenId at the first token that is not a name or value attribute. An
  // unknown attribute also stops it, and then fails the closing-tag test below.
  while ((kind = kfuXmlNextToken(reader)) == KFU_XML_ATTRIBUTE) {
    char **slot = reader->tokenId == IKVCON_W_NAME    ? &name
                  : reader->tokenId == IKVCON_W_VALUE ? &value
                                                      : nullptr;
    if (!slot) break;
    // A repeated attribute replaces the earlier text, which is released first. Both strings belong
    // to this function and are freed at its end on success and failure alike.
    std::free(*slot);
    *slot = ikvconPathCopy(reader->token);
  }
  int result = 0;
  if (kind != KFU_XML_END || reader->tokenId != IKVCON_W_PROPERTY) {
    result = unexpected(reader);
  } else if (name && value) {
    kvfPropertyGroupAddValue(file, group, name, value);
  } else {
    if (name)
      kpgWarning(1, "Got Property token [%s] without Value in PropertyGroup [%s] for comp [%s]\n",
                 name, group->name ? group->name : "", shownId(assembly));
    else
      kpgWarning(1, "Got Property token without Name in PropertyGroup [%s] for comp [%s]\n",
                 group->name ? group->name : "", shownId(assembly));
    result = unexpected(reader);
  }
  std::free(name);
  std::free(value);
  return result;
}

// A group that the assembly does not hold yet.
bool isNew(const kvfPropertyGroup *group) { return group && !group->owner; }

// Frees the group only while no component owns it; a group already held by the assembly is merely
// let go. The caller's pointer is cleared through the reference, so a second call does nothing.
void dropNew(kvfPropertyGroup *&group) {
  if (isNew(group)) kvfPropertyGroupFree(group);
  group = nullptr;
}

// One level of the filter reader.
struct FilterLevel {
  // Becomes null after an unknown id. Levels nested below inherit the null, find no children and
  // change nothing.
  kvfAssembly *assembly;
  bool self = true;
  bool child = true;
};

} // namespace

// Searches one sibling list, not the levels below it. Case is ignored, the first of several equal
// ids wins, and nodes without an id are passed over.
kvfAssembly *kvconXmlFindComponent(kvfAssembly *first, const char *id) {
  for (kvfAssembly *node = first; node && id; node = node->next)
    if (node->id && kpgStricmp(node->id, id) == 0) return node;
  return nullptr;
}

// Compares with the reader's current token, so it must be called while the id attribute is still
// that token.
kvfAssembly *kvconXmlFindChild(kvfAssembly *assembly, kfuFile *reader) {
  if (!assembly || !reader) return nullptr;
  kvfAssembly *first = assembly->firstChild;
  // A component without children of its own uses those of its instance. These are the instance's
  // own nodes, so whatever is later set on them is shared by everything that reaches them through
  // it.
  if (!first && assembly->instance) first = assembly->instance->firstChild;
  return kvconXmlFindComponent(first, reader->token);
}

int kvconXmlSkipElement(kfuFile *reader) {
  if (!reader) return -1;
  // openTagId is taken before reading moves on. The element's start tag is already behind the
  // reader, hence depth 0.
  return skipTo(reader, reader->openTagId, 0);
}

// Expects the group's start tag to have been read and consumes everything through its closing tag.
// A new group is attached only at that closing tag, so a failure leaves no partial new group on
// the component; values added to a group it already held stay.
int kvconXmlReadPropertyGroup(kvfFile *file, kfuFile *reader, kvfAssembly *assembly) {
  kvfPropertyGroup *group = nullptr;
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_NAME) {
      // A second name attribute abandons the group chosen by the first.
      dropNew(group);
      char *name = ikvconPathCopy(reader->token);
      group = kvfAssemblyGetPropertyGroup(assembly, name);
      std::free(name);
    } else if (kind == KFU_XML_START && id == IKVCON_W_PROPERTY && !group) {
      kpgWarning(1, "Got Property token on un-named PropertyGroup for comp [%s]. Skipping...\n",
                 shownId(assembly));
      if (skipTo(reader, IKVCON_W_PROPERTYGROUP, 0) == 0) return 0;
      return kpgError(13065, 1, "Could not skip PropertyGroup, reached end of file\n");
    } else if (kind == KFU_XML_START && id == IKVCON_W_PROPERTY) {
      if (readProperty(file, reader, assembly, group) < 0) {
        dropNew(group);
        return -1;
      }
    } else if (kind == KFU_XML_END && id == IKVCON_W_PROPERTYGROUP) {
      // An empty new group is freed instead of attached. A group the component already held needs
      // no step here, since its values went in as they were read.
      if (group && group->properties.count == 0)
        dropNew(group);
      else if (isNew(group))
        kvfAssemblyAddPropertyGroup(assembly, group);
      return 0;
    } else {
      dropNew(group);
      return unexpected(reader);
    }
  }
}

// The component serves only to name the place in warnings and may be null; the group is required.
int kvconXmlReadProperty(kvfFile *file, kfuFile *reader, kvfAssembly **component,
                         kvfPropertyGroup *group) {
  if (!group) return -1;
  return readProperty(file, reader, component ? *component : nullptr, group);
}

int kvconXmlReadComponent(kvfFile *file, kfuFile *reader, kvfAssembly *parent) {
  kvfAssembly *matched = nullptr;
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_ID) {
      // Only direct children of the parent are candidates, so the file has to follow the structure
      // level by level.
      matched = kvconXmlFindChild(parent, reader);
      if (!matched) {
        kpgWarning(1, "Got Component Id [%s] which is not present. Skipping...\n", reader->token);
        return skipComponent(reader, 0) == 0 ? 0 : -1;
      }
    } else if (kind == KFU_XML_START && (id == IKVCON_W_COMP || id == IKVCON_W_PROPERTYGROUP)) {
      if (!matched) return skipNamelessComponent(reader, id == IKVCON_W_COMP);
      // Each call reads through its own closing tag, so the loop goes on with the next sibling. A
      // failure is passed up through all levels and ends the file.
      int result = id == IKVCON_W_COMP ? kvconXmlReadComponent(file, reader, matched)
                                       : kvconXmlReadPropertyGroup(file, reader, matched);
      if (result < 0) return -1;
    } else if (kind == KFU_XML_END && id == IKVCON_W_COMP) {
      return 0;
    } else {
      return unexpected(reader);
    }
  }
}

int kvconXmlReadProperties(kvfFile *file, kfuFile *reader) {
  kvfAssembly *top = file ? file->topComponent : nullptr;
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    if (kind == KFU_XML_END && id == IKVCON_W_QXS_PROPERTIES) return 0;
    if (kind != KFU_XML_START || id != IKVCON_W_COMP) return unexpected(reader);
    // The outermost "comp" stands for the top component, whatever its id.
    for (bool open = true; open;) {
      kind = kfuXmlNextToken(reader);
      id = reader->tokenId;
      if (kind == KFU_XML_START && id == IKVCON_W_COMP) {
        if (kvconXmlReadComponent(file, reader, top) < 0) return -1;
      } else if (kind == KFU_XML_START && id == IKVCON_W_PROPERTYGROUP) {
        if (kvconXmlReadPropertyGroup(file, reader, top) < 0) return -1;
      } else if (kind == KFU_XML_END && id == IKVCON_W_COMP) {
        // Back to the outer loop, where a further outermost "comp" is applied to the same top
        // component.
        open = false;
      } else if (kind != KFU_XML_ATTRIBUTE || id != IKVCON_W_ID) {
        return unexpected(reader);
      }
    }
  }
}

int kvconXmlAddAttributes(kvfFile *file, const char *path) {
  kfuFile *reader = file ? ikvconJobXmlOpen(path) : nullptr;
  if (!reader)
    return kpgError(13035, 1, "kvconXmlAddAttributes unable to parse XML file %s\n",
                    path ? path : "<NULL>");
  int result = 0;
  if (kfuXmlNextToken(reader) != KFU_XML_START) {
    kfuXmlError(reader, KFU_XML_START, IKVCON_W_QXS_PROPERTIES);
  } else if (reader->tokenId != IKVCON_W_QXS_PROPERTIES) {
    result =
        kpgError(13035, 1, "First token is not start of qxs_properties in XML file %s\n", path);
  } else {
    // A failure midway does not undo groups attached before it.
    result = kvconXmlReadProperties(file, reader);
  }
  kfuFileClose(reader);
  return result;
}

void kvconXmlSetVisibility(kvfFile *file, kvfAssembly *assembly, int self, int child) {
  if (!assembly) return;
  if (self) {
    // Clears just this bit; other bits in hidden keep their values.
    assembly->hidden &= static_cast<uint8_t>(~KVF_HIDE_SELF);
  } else if (file && assembly == file->topComponent) {
    // The top component cannot be hidden: it loses its own geometry instead.
    std::free(assembly->shapeFileName);
    assembly->shapeFileName = nullptr;
    assembly->shape = nullptr;
  } else {
    assembly->hidden |= KVF_HIDE_SELF;
  }
  // Children of a hidden component keep their flags. With self 0 and child 1, an ordinary
  // component is hidden and its children stay untouched, while a top component whose own bit is
  // clear loses its geometry and still has its children shown.
  if (assembly->hidden & KVF_HIDE_SELF) return;
  kvfAssembly *first = assembly->firstChild;
  if (!first && assembly->instance) first = assembly->instance->firstChild;
  // Reaches direct children only; deeper levels keep their flags.
  for (kvfAssembly *node = first; node; node = node->next) {
    if (child)
      node->hidden &= static_cast<uint8_t>(~KVF_HIDE_SELF);
    else
      node->hidden |= KVF_HIDE_SELF;
  }
}

// The levels are kept on a stack of their own: the nesting of a filter file
// is the file's, not the structure's.
int kvconXmlFilterComponent(kvfAssembly *assembly, kvfFile *file, kfuFile *reader) {
  // The bottom level stands for the outermost element, whose start tag the caller has already
  // read.
  std::vector<FilterLevel> levels{FilterLevel{assembly}};
  for (int kind; (kind = kfuXmlNextToken(reader)) != KFU_XML_EOF;) {
    // Fetched anew for each token, because push_back and pop_back below can invalidate a reference
    // into the vector.
    FilterLevel &level = levels.back();
    int id = reader->tokenId;
    if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_ID) {
      // A new level starts with its parent's component, so the id is looked up among that
      // component's children. An element without an id keeps acting on the inherited component.
      kvfAssembly *found = kvconXmlFindChild(level.assembly, reader);
      if (!found) kpgWarning(2, "Got Component with Invalid Id [%s] \n", reader->token);
      level.assembly = found;
    } else if (kind == KFU_XML_START && id == IKVCON_W_COMPONENT) {
      levels.push_back(FilterLevel{level.assembly});
    } else if (kind == KFU_XML_END && id == IKVCON_W_COMPONENT) {
      // The last level is never popped, so levels.back() stays valid.
      if (levels.size() == 1) return 0;
      levels.pop_back();
    } else if (kind == KFU_XML_ATTRIBUTE && (id == IKVCON_W_SELF || id == IKVCON_W_CHILD)) {
      (id == IKVCON_W_SELF ? level.self : level.child) = kpgStricmp(reader->token, "true") == 0;
    } else if (kind == KFU_XML_START && id == IKVCON_W_VISIBLE) {
      // An attribute left out counts as true, and nothing carries over from an earlier "visible"
      // of the same component. With only self given as "false", the component is hidden and child
      // stays true.
      level.self = level.child = true;
    } else if (kind == KFU_XML_END && id == IKVCON_W_VISIBLE) {
      // Applied at the closing tag, when both attributes have been read.
      kvconXmlSetVisibility(file, level.assembly, level.self, level.child);
    } else if (kind == KFU_XML_ERROR) {
      kfuXmlError(reader, 0, 0);
      return 0;
    } else {
      // Other unexpected tokens are reported and passed over, unlike in the attribute files, where
      // they end the reading.
      kfuXmlError(reader, 0, 0);
    }
  }
  return 0;
}

int kvconXmlFilterComp(kvfFile *file, const char *path) {
  kfuFile *reader = file ? ikvconJobXmlOpen(path) : nullptr;
  if (!reader)
    return kpgError(13046, 1, "kvconXmlFilterComp unable to parse XML file %s\n",
                    path ? path : "<NULL>");
  if (kfuXmlNextToken(reader) != KFU_XML_START)
    kfuXmlError(reader, KFU_XML_START, IKVCON_W_COMPONENT);
  else
    kvconXmlFilterComponent(file->topComponent, file, reader);
  kfuFileClose(reader);
  return 0;
}

int kvconXmlReadFileList(int *count, char ***list, const char *path) {
  kfuFile *reader = ikvconJobXmlOpen(path);
  if (!reader)
    return kpgError(13046, 1, "kvconXmlReadFileList unable to parse XML file %s\n",
                    path ? path : "<NULL>");
  char *directory = nullptr;
  // Listed names are combined with the directory of the list file itself.
  kpgFileNameSplit(path, &directory, nullptr, nullptr);
  if (kfuXmlNextToken(reader) != KFU_XML_START) {
    kfuXmlError(reader, KFU_XML_START, 0);
  } else {
    // Nesting is ignored: a non-empty filename attribute counts in whatever element it appears.
    for (int kind; (kind = kfuXmlNextToken(reader)) != KFU_XML_EOF;) {
      if (kind != KFU_XML_ATTRIBUTE || reader->tokenId != IKVCON_W_FILENAME || !reader->token[0])
        continue;
      char *name = kpgFileNameCreate(directory, reader->token, nullptr);
      // Names of files that do not exist are dropped without a message. Without count or list,
      // nothing is collected.
      if (kpgFileExists(name) && count && list) kpgFileListAddWildcard(name, list, count);
      std::free(name);
    }
  }
  std::free(directory);
  kfuFileClose(reader);
  return 0;
}

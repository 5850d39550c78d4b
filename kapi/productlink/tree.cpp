// The component tree of a request: nodes and parameters, their links, the
// walks of the visitors and the release of a tree. Walks and releases keep
// their own stacks, so a tree of any depth never exhausts the process stack.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ikdpl.h"
#include "kpg.h"

namespace {

// Each table is indexed by the number itself, so the order of entries matters: inserting one in
// the middle renames every later value.
const char *const kKinds[] = {"Component", "Drawing", "Reference", "Replace"};
const char *const kStates[] = {"normal", "suppress", "delete"};
const char *const kTypes[] = {"<UNSET>", "bool", "double", "int", "string"};
const char *const kActions[] = {
    "UPLOAD", "QXLENS", "IGES",         "VRML",        "DWG",       "DXF",        "STEP", "ACIS",
    "MIRQE",  "CATIA",  "CATIA_DIRECT", "CATIAFACETS", "SLA_ASCII", "SLA_BINARY", "VDA",  "TIFF"};

// The table's length is deduced from the array, so a new entry needs no count changed elsewhere.
// With the three entries of kStates, index 2 gives "delete", while 3 and -1 both give "<UNKNOWN>".
template <size_t N>
const char *nameIn(const char *const (&table)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : "<UNKNOWN>";
}

// Frees one record and what it owns, but not its children or replacement, whose links are lost
// here unless the caller has saved them. The parameter loop ends because kdplParameterFree unlinks
// each parameter from this node, which moves node->parameters on to the next.
void freeOwn(kdplComponent *node) {
  while (node->parameters) kdplParameterFree(node->parameters);
  for (int i = 0; i < node->idCount; i++) std::free(node->ids[i]);
  std::free(node->ids);
  std::free(node->idStates);
  std::free(node->source);
  std::free(node->destination);
  std::free(node->generatorInfo);
  std::free(node);
}

// Looks at direct children only, never deeper. A visitor returns 1 to go on; any other result ends
// the walk and is passed back. A null visitor or component gives -1.
int visitChildrenOfKind(void *user, kdplComponent *component, kdplVisitor visitor, void *userData,
                        int kind, const char *what) {
  if (!visitor || !component) return -1;
  IKDPL_MONITOR(KDPL_MONITOR_VISIT, "Visiting %ss of component %s\n", what,
                ikdplComponentName(component));
  // The next link is read after the visitor returns, so the visitor must leave the child in place:
  // unlinking clears that link and would end the walk early.
  for (kdplComponent *child = component->children; child; child = child->next) {
    if (child->kind != kind) continue;
    IKDPL_MONITOR(KDPL_MONITOR_VISIT, "Visiting Component %s %s\n",
                  kind == KDPL_DRAWING ? "drawing" : "reference", ikdplComponentName(child));
    int result = visitor(user, child, userData);
    if (result != 1) return result;
  }
  return 1;
}

bool hasChildOfKind(const kdplComponent *component, int kind) {
  for (const kdplComponent *child = component ? component->children : nullptr; child;
       child = child->next)
    if (child->kind == kind) return true;
  return false;
}

} // namespace

const char *kdplComponentKindName(int kind) { return nameIn(kKinds, kind); }
const char *kdplComponentStateName(int state) { return nameIn(kStates, state); }
const char *kdplParameterTypeName(int type) { return nameIn(kTypes, type); }
const char *kdplActionName(int bit) { return nameIn(kActions, bit); }

const char *ikdplComponentName(const kdplComponent *component) {
  return component && component->source ? component->source : "<UNNAMED>";
}

// Zeroed memory matters: a null parent is what marks a component as not linked anywhere.
kdplComponent *kdplComponentCreate(void) {
  return static_cast<kdplComponent *>(std::calloc(1, sizeof(kdplComponent)));
}

// Detaches the component together with its own subtree, which stays intact. A component without a
// parent is left as it is, and the result is 0 either way.
int kdplComponentUnlink(kdplComponent *component) {
  if (!component || !component->parent) return 0;
  kdplComponent *parent = component->parent;
  // A replacement hangs in its own slot and not in the child list, so that slot is tested first.
  if (parent->replace == component) {
    parent->replace = nullptr;
  } else {
    // The walk holds the address of the pointer that leads to each child, so the first child needs
    // no special case. Removing B from A, B, C stops at A's next link and sets it to C.
    for (kdplComponent **link = &parent->children; *link; link = &(*link)->next)
      if (*link == component) {
        *link = component->next;
        break;
      }
  }
  component->parent = nullptr;
  // A stale next link would drag the former siblings along when the component is appended to
  // another list.
  component->next = nullptr;
  return 0;
}

// Appends at the end, so children keep the order in which they were added. The child leaves its
// old parent first; adding it again to the same parent therefore moves it to the end.
void ikdplComponentAddChild(kdplComponent *parent, kdplComponent *child) {
  if (!parent || !child) return;
  kdplComponentUnlink(child);
  kdplComponent **link = &parent->children;
  while (*link) link = &(*link)->next;
  *link = child;
  child->parent = parent;
}

void ikdplComponentAddParameter(kdplComponent *component, kdplParameter *parameter) {
  if (!component || !parameter) return;
  kdplParameterUnlink(parameter);
  kdplParameter **link = &component->parameters;
  while (*link) link = &(*link)->next;
  *link = parameter;
  // The owner set here is how kdplParameterUnlink finds the list to search.
  parameter->owner = component;
}

void ikdplComponentFree(kdplRequest *request, kdplComponent *component) {
  if (!component) return;
  // Must come first, since it needs the parent link and keeps the surviving parent from pointing
  // at freed memory.
  kdplComponentUnlink(component);
  if (request && request->current == component) request->current = nullptr;
  // Every node below is collected before its parent's record goes.
  std::vector<kdplComponent *> work{component};
  // For a node with children A and B and replacement R, the node is freed once all three are on
  // the stack, then R, B and A follow. Their parent links dangle by then, but nothing here reads
  // them.
  while (!work.empty()) {
    kdplComponent *node = work.back();
    work.pop_back();
    for (kdplComponent *child = node->children; child; child = child->next) work.push_back(child);
    if (node->replace) work.push_back(node->replace);
    freeOwn(node);
  }
}

// Walks first, its later siblings and everything below them. The result is 1 when the walk
// completes, also for a null first, or else the visitor's result that stopped it. With root above
// A and B, and A1 below A, pre-order gives root, A, A1, B and post-order gives A1, A, B, root.
int ikdplComponentVisitComponents(kdplRequest *request, kdplComponent *first, kdplVisitor visitor,
                                  int preOrder, int replace, void *userData) {
  if (!visitor) return -1;
  IKDPL_MONITOR(KDPL_MONITOR_WALK, "ikdplComponentVisitComponents called [%s]\n",
                ikdplComponentName(first));
  // One entry per level: the next sibling to take there, and the node taken
  // whose children that level walks (visited after them in post-order).
  struct Level {
    kdplComponent *next;
    kdplComponent *owner;
  };
  // The outermost level has no owner, so nothing is visited when it runs out.
  std::vector<Level> levels{{first, nullptr}};
  while (!levels.empty()) {
    Level &level = levels.back();
    if (!level.next) {
      // Copied out because pop_back ends the life of the entry that level refers to.
      kdplComponent *owner = level.owner;
      levels.pop_back();
      if (owner && !preOrder) {
        IKDPL_MONITOR(KDPL_MONITOR_VISIT, "Visiting Component %s\n", ikdplComponentName(owner));
        int result = visitor(request, owner, userData);
        if (result != 1) return result;
      }
      continue;
    }
    kdplComponent *node = level.next;
    // Advanced before the visit and before push_back, which may move the entries. A post-order
    // visitor may therefore free the component it is given; a pre-order one may not, because its
    // children are read afterwards.
    level.next = node->next;
    // The replacement stands in for the node and its children are walked instead of the node's.
    // Siblings still come from the node itself, and a replacement's own replacement is not
    // followed.
    kdplComponent *taken = replace && node->replace ? node->replace : node;
    if (preOrder) {
      IKDPL_MONITOR(KDPL_MONITOR_VISIT, "Visiting Component %s\n", ikdplComponentName(taken));
      int result = visitor(request, taken, userData);
      if (result != 1) return result;
    }
    levels.push_back({taken->children, taken});
  }
  return 1;
}

// Walks the tree with replacements applied, the root included; the request reaches the visitor as
// its first argument.
int kdplRequestVisitDstComponents(kdplRequest *request, kdplVisitor visitor, int preOrder,
                                  void *userData) {
  if (!request || !visitor) return -1;
  IKDPL_MONITOR(KDPL_MONITOR_VISIT, "Visiting Components of file %s\n",
                request->input ? request->input : "<NULL>");
  return ikdplComponentVisitComponents(request, request->root, visitor, preOrder, 1, userData);
}

// Walks the components as they stand, ignoring replacements.
int kdplRequestVisitSrcComponents(kdplRequest *request, kdplVisitor visitor, int preOrder,
                                  void *userData) {
  if (!request || !visitor) return -1;
  IKDPL_MONITOR(KDPL_MONITOR_VISIT, "Visiting Components of file %s\n",
                request->input ? request->input : "<NULL>");
  return ikdplComponentVisitComponents(request, request->root, visitor, preOrder, 0, userData);
}

// Starts at the children, so the component itself is not visited. The request is only handed on to
// the visitor and is not checked.
int kdplComponentVisitDstComponents(kdplRequest *request, kdplComponent *component,
                                    kdplVisitor visitor, int preOrder, void *userData) {
  if (!component || !visitor) return -1;
  IKDPL_MONITOR(KDPL_MONITOR_VISIT, "Visiting Dst Components of component %s\n",
                ikdplComponentName(component));
  return ikdplComponentVisitComponents(request, component->children, visitor, preOrder, 1,
                                       userData);
}

int kdplComponentVisitSrcComponents(kdplRequest *request, kdplComponent *component,
                                    kdplVisitor visitor, int preOrder, void *userData) {
  if (!component || !visitor) return -1;
  IKDPL_MONITOR(KDPL_MONITOR_VISIT, "Visiting Src Components of component %s\n",
                ikdplComponentName(component));
  return ikdplComponentVisitComponents(request, component->children, visitor, preOrder, 0,
                                       userData);
}

int kdplComponentVisitDrawings(void *user, kdplComponent *component, kdplVisitor visitor,
                               void *userData) {
  return visitChildrenOfKind(user, component, visitor, userData, KDPL_DRAWING, "Drawing");
}

int kdplComponentVisitReferences(void *user, kdplComponent *component, kdplVisitor visitor,
                                 void *userData) {
  return visitChildrenOfKind(user, component, visitor, userData, KDPL_REFERENCE, "Reference");
}

bool kdplComponentHasDrawings(const kdplComponent *component) {
  return hasChildOfKind(component, KDPL_DRAWING);
}
bool kdplComponentHasReferences(const kdplComponent *component) {
  return hasChildOfKind(component, KDPL_REFERENCE);
}

// ---- parameters --------------------------------------------------------------

kdplParameter *kdplParameterCreate(void) {
  return static_cast<kdplParameter *>(std::calloc(1, sizeof(kdplParameter)));
}

// The struct assignment first shares the original's pointers; each owned string is then duplicated
// so that both parameters can be freed independently. The copy belongs to no component.
kdplParameter *kdplParameterCopy(const kdplParameter *parameter) {
  if (!parameter) return nullptr;
  kdplParameter *copy = kdplParameterCreate();
  *copy = *parameter;
  copy->next = nullptr;
  copy->owner = nullptr;
  copy->name = kpgStrdup(parameter->name);
  copy->generatorInfo = kpgStrdup(parameter->generatorInfo);
  if (parameter->type == KDPL_STRING) copy->value.s = kpgStrdup(parameter->value.s);
  return copy;
}

int kdplParameterUnlink(kdplParameter *parameter) {
  if (!parameter || !parameter->owner) return 0;
  for (kdplParameter **link = &parameter->owner->parameters; *link; link = &(*link)->next)
    if (*link == parameter) {
      *link = parameter->next;
      break;
    }
  parameter->owner = nullptr;
  parameter->next = nullptr;
  return 0;
}

void kdplParameterFree(kdplParameter *parameter) {
  if (!parameter) return;
  kdplParameterUnlink(parameter);
  std::free(parameter->name);
  std::free(parameter->generatorInfo);
  // The type decides whether value.s is freed, so it must still match the stored value at this
  // point.
  if (parameter->type == KDPL_STRING) std::free(parameter->value.s);
  std::free(parameter);
}

// Gives 0 for equal and 1 for different, with no ordering, so it cannot serve for sorting. The
// types must match before a value is compared; generatorInfo does not count.
int kdplParameterCmp(const kdplParameter *a, const kdplParameter *b) {
  if (!a || !b || a->type != b->type || kpgStrcmp(a->name, b->name) != 0) {
    IKDPL_MONITOR(KDPL_MONITOR_WALK, "kdplParameterCmp != names\n");
    return 1;
  }
  bool differ = false;
  switch (a->type) {
    case KDPL_BOOL:
      differ = a->value.b != b->value.b;
      break;
    case KDPL_INT:
      differ = a->value.i != b->value.i;
      break;
    case KDPL_DOUBLE:
      // The tolerance is absolute: 1.0 equals 1.0000005 but not 1.00001. The negated test makes
      // NaN differ from everything, itself included.
      differ = !(std::fabs(a->value.d - b->value.d) <= 1e-6);
      break;
    case KDPL_STRING:
      differ = kpgStrcmp(a->value.s, b->value.s) != 0;
      break;
    // Other types have no value to compare, so equal type and name suffice.
    default:
      break;
  }
  IKDPL_MONITOR(KDPL_MONITOR_WALK,
                differ ? "kdplParameterCmp != value\n" : "kdplParameterCmp ==\n");
  return differ ? 1 : 0;
}

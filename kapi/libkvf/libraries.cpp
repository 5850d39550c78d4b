// Library assemblies: merging one output-file object into another (sources,
// appearances, views and libraries, place holders matched with their
// definitions), re-rooting a whole tree into one shape, and ordering the
// libraries so that each comes after the libraries it instantiates, with
// circular dependencies reported and cut.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "ikvf.h"
#include "kapp.h"
#include "kot.h"

namespace {

// Every node of the lists from `first`, children before following siblings.
std::vector<kvfAssembly *> treeNodes(kvfAssembly *first) {
  // The nodes are gathered before the caller sees any of them, so the caller may change fields
  // while it loops. Instances are not followed, and a null first gives an empty list.
  std::vector<kvfAssembly *> nodes, stack;
  for (kvfAssembly *n = first; n; n = n->next) stack.push_back(n);
  // The stack is popped from its back, so the siblings are reversed here, as the children are
  // below, to come out in list order. For A (children A1, A2) and B the result is A, A1, A2, B.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    kvfAssembly *n = stack.back();
    stack.pop_back();
    nodes.push_back(n);
    std::vector<kvfAssembly *> children;
    for (kvfAssembly *c = n->firstChild; c; c = c->next) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return nodes;
}

// Climbs the parent links. A node counts as part of its own subtree, and a null node or a null top
// gives false.
bool inSubtree(const kvfAssembly *node, const kvfAssembly *top) {
  for (; node; node = node->parent)
    if (node == top) return true;
  return false;
}

// Every instance in the trees that names `from` (or, with whole, anything
// below it) is pointed at `to`.
void redirect(kvfAssembly *first, kvfAssembly *from, kvfAssembly *to, bool whole) {
  // The test uses parent links of the old target, so redirecting must happen before that subtree
  // is unlinked or freed.
  for (kvfAssembly *n : treeNodes(first))
    if (n->instance && (n->instance == from || (whole && inSubtree(n->instance, from))))
      n->instance = to;
}

// Follows the copy link of an appearance still owned by the old file. The shared kappWireframe and
// appearances of other owners stay as they are. Where copy is null the reference becomes null.
void fix(kappAppearance *&appearance, const kappFile *old) {
  if (appearance && appearance != &kappWireframe && appearance->owner == old)
    appearance = appearance->copy;
}

// Covers the appearance slots of one node only: its children and the target of its instance are
// not entered, so callers pass every node in turn.
void fixNode(kvfFile *file, kvfAssembly *node, kappFile *old) {
  fix(node->appearanceOverride, old);
  for (kvfInstanceAppearanceOverride *o = node->instanceOverrides; o; o = o->next)
    fix(o->appearance, old);
  for (kvfFaceAppearanceOverride *o = node->faceOverrides; o; o = o->next) fix(o->appearance, old);
  fix(node->defaultAppearance, old);
  if (node->shape) kvfShapeFixAppearances(node->shape, old);
  // The author-state references are updated unless the mergeCombStateAppearanceFixup setting turns
  // this off.
  if (node->authorStateRefs && ikvfInt(file, "mergeCombStateAppearanceFixup", 1))
    ikvfAuthorStatesFixAppearances(node);
}

// Moves the records of one kind from O into T; a record equal to one of T is
// replaced in every appearance of O by T's one and freed.
template <typename R, typename Slots>
void mergeRecords(kappFile *target, R *first, R *(*add)(kappFile *, R *), void (*release)(R *),
                  kappFile *other, Slots slots) {
  for (R *r = first; r;) {
    // Read before the add, which may relink the record into the target's list.
    R *next = r->next;
    R *kept = add(target, r);
    if (kept != r) {
      // Only appearances still listed in the other file are repaired, so records must be merged
      // before the appearances themselves move to the target.
      for (kappAppearance *a = other->appearanceFirst; a; a = a->next) slots(a, r, kept);
      release(r);
    }
    r = next;
  }
}

// What stays the same during one flattening walk. With consume set, the source gives up its
// viewables and shapes instead of having them copied.
struct Walk {
  kvfFile *file;
  kvfAssembly *holder;
  bool consume;
};

// The one shape that collects all flattened geometry. It is created on first use, so a tree
// without loaded shapes leaves the top component without one.
kvfShape *holderShape(Walk &walk) {
  kvfAssembly *top = walk.file->topComponent;
  if (!top->shape) kvfAssemblyCreateShape(top);
  return top->shape;
}

void copyTree(Walk &walk, const double *transform, kappAppearance *appearance, kvfAssembly *node,
              int depth);

void copyChildren(Walk &walk, const double *transform, kappAppearance *appearance,
                  kvfAssembly *node, int depth) {
  for (kvfAssembly *child = node->firstChild; child; child = child->next) {
    double combined[16];
    // The product places the child in the coordinates of the flattened result. Each child starts
    // again from its parent's transform, so siblings do not affect each other.
    kglTransformMultiply(combined, child->transform, transform);
    copyTree(walk, combined, appearance, child, depth + 1);
  }
}

// Attaches the viewables of a visited node to the top component. A copy carries over only the
// kind, file name and name.
void moveViewables(Walk &walk, kvfAssembly *node) {
  kvfAssembly *top = walk.file->topComponent;
  for (kvfViewable *v = node->viewables; v;) {
    // Adding a viewable to the top component may change its next link, so the link is read first.
    kvfViewable *next = v->next;
    if (walk.consume) {
      kvfAssemblyAddViewable(top, v);
    } else {
      kvfViewable *copy = kvfViewableCreate(v->kind);
      kvfViewableSetFileName(copy, v->fileName);
      kvfViewableSetName(copy, v->name);
      kvfAssemblyAddViewable(top, copy);
    }
    v = next;
  }
}

// The transform passed in already places this node: copyChildren has multiplied in the node's own
// one. The steps taken here must match those of countUses, since the use counts are counted down
// during this walk.
void copyTree(Walk &walk, const double *transform, kappAppearance *inherited, kvfAssembly *node,
              int depth) {
  // Depth grows through children and instances alike, so a chain of instances that leads back to
  // itself also ends here, with a warning.
  if (depth > KVF_TREE_DEPTH_LIMIT) {
    kpgWarning(1, "Assembly [%s] is nested too deep: not flattened\n", ikvfShow(node->name));
    return;
  }
  // The override nearest to the geometry wins: a node's own one replaces what it inherits and
  // passes on down to its instance and children.
  kappAppearance *appearance = node->appearanceOverride ? node->appearanceOverride : inherited;
  if (node->shape) {
    kvfShape *target = holderShape(walk);
    if (appearance) kvfShapeSetAppearance(node->shape, appearance);
    kvfAssemblyShapeRestoreOrder(node);
    kvfShapeMerge(target, node->shape, transform, appearance, 1);
    // A shape reached through several instances has to survive until its last visit. With a count
    // of 2 the first visit lowers it to 1 and keeps the shape; the second finds 1 and frees it.
    if (walk.consume && node->writerIndex-- == 1) {
      kvfShapeFree(node->shape);
      node->shape = nullptr;
    }
  } else if (node->shapeFileName) {
    // There is no loaded geometry to merge, only a file name, so the node becomes a separate child
    // of the top component that keeps the accumulated transform and appearance.
    kvfAssembly *leaf = kvfAssemblyCreate();
    kvfAssemblySetName(leaf, node->name);
    kvfAssemblySetShapeFileName(leaf, node->shapeFileName);
    leaf->appearanceOverride = appearance;
    std::memcpy(leaf->transform, transform, sizeof leaf->transform);
    kvfAssemblyAddChild(walk.file->topComponent, leaf);
  }
  moveViewables(walk, node);
  // The instance target gets the same transform as the node, because the node's placement is
  // already in it. The target's own transform is not applied.
  if (node->instance) copyTree(walk, transform, appearance, node->instance, depth + 1);
  copyChildren(walk, transform, appearance, node, depth);
}

// Adds one for each time copyTree will reach the node, using the same depth limit and the same
// steps. A node instanced three times ends at 3. A change to either walk needs the same change in
// the other.
void countUses(kvfAssembly *node, int depth) {
  if (depth > KVF_TREE_DEPTH_LIMIT) return;
  node->writerIndex++;
  if (node->instance) countUses(node->instance, depth + 1);
  for (kvfAssembly *c = node->firstChild; c; c = c->next) countUses(c, depth + 1);
}

// Moves every node of the unordered part [*from, end of list) that has no
// dependency left to just before *from; false when none moved.
template <typename Test>
bool orderPass(kvfAssembly *&head, kvfAssembly *&tail, kvfAssembly **&unordered, Test dependent) {
  // The two groups are collected before any relinking, because the loops below overwrite the next
  // links. Both keep their relative order.
  std::vector<kvfAssembly *> free, rest;
  for (kvfAssembly *n = *unordered; n; n = n->next) (dependent(n) ? rest : free).push_back(n);
  if (free.empty()) return false;
  // This is the address of a link, not of a node. In the first pass it is the list head itself, so
  // writing through it also updates the head.
  kvfAssembly **place = unordered;
  for (kvfAssembly *n : free) {
    // With its pending flag gone, a placed node no longer holds back the nodes that depend on it,
    // which is what lets the next pass place them.
    n->flags &= ~(KVF_ASSEMBLY_ORDER_PENDING | KVF_ASSEMBLY_ORDER_WORK);
    IKVF_MONITOR(KVF_MONITOR_REORDER, "Added %p [%s]\n", static_cast<void *>(n), ikvfShow(n->name));
    *place = n;
    place = &n->next;
  }
  kvfAssembly **restStart = place;
  for (kvfAssembly *n : rest) {
    *place = n;
    place = &n->next;
  }
  *place = nullptr;
  // The unordered part now starts at the next link of the last placed node. If A and C are free in
  // the list A, B, C, it becomes A, C, B and this is the address of C's next.
  unordered = restStart;
  tail = nullptr;
  for (kvfAssembly *n = head; n; n = n->next) tail = n;
  return true;
}

// Orders one list (libraries, or the children of one library) in passes.
void orderList(kvfAssembly *&head, kvfAssembly *&tail, int cycleCode, int stuckCode,
               const char *cycleMessage, const char *removing) {
  // Nodes must arrive with KVF_ASSEMBLY_ORDER_PENDING set, since only pending nodes count as
  // dependencies. If A needs B and B needs C, the list A, B, C becomes C, A, B after one pass and
  // C, B, A after the second.
  kvfAssembly **unordered = &head;
  while (*unordered) {
    // Every node is tested before any is moved, so one pass decides from a single state of the
    // flags.
    for (kvfAssembly *n = *unordered; n; n = n->next) {
      IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Checking dependency of %p [%s]\n",
                   static_cast<void *>(n), ikvfShow(n->name));
      if (kvfFileTestAssemblyDependancy(n, n, 0))
        n->flags |= KVF_ASSEMBLY_ORDER_WORK;
      else
        n->flags &= ~KVF_ASSEMBLY_ORDER_WORK;
    }
    if (orderPass(head, tail, unordered,
                  [](kvfAssembly *n) { return (n->flags & KVF_ASSEMBLY_ORDER_WORK) != 0; }))
      continue;
    // No node could be placed, so each remaining one waits for another that is still pending. One
    // reference is cut and the test starts again; every round thus either shortens the unordered
    // part or removes an instance, which makes the loop end.
    kpgError(cycleCode, 1, "%s", cycleMessage);
    bool cut = false;
    for (kvfAssembly *n = *unordered; n && !cut; n = n->next) {
      // The removing text is used as a format and must take a pointer and then a string.
      IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, removing, static_cast<void *>(n), ikvfShow(n->name));
      cut = kvfFileTestAssemblyDependancy(n, n, 1) == 1;
    }
    if (!cut) {
      kpgError(stuckCode, 1, "Cannot remove the dependency!\n");
      // The flags are cleared although the order is unfinished, because a leftover pending flag
      // would count as a dependency when a later list is ordered.
      for (kvfAssembly *n = *unordered; n; n = n->next)
        n->flags &= ~(KVF_ASSEMBLY_ORDER_PENDING | KVF_ASSEMBLY_ORDER_WORK);
      return;
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Tree operations
// ---------------------------------------------------------------------------

void kvfFileAddLibrary(kvfFile *file, kvfAssembly *node) {
  // The new library goes to the front of the list. The last pointer changes only when the list was
  // empty.
  if (!file || !node) return;
  // Unlinking comes first, as the next link is still needed to take the node out of its old list.
  kvfAssemblyUnlink(node);
  node->next = file->libraryFirst;
  file->libraryFirst = node;
  if (!file->libraryLast) file->libraryLast = node;
  node->flags = (node->flags & ~KVF_ASSEMBLY_CHILD) | KVF_ASSEMBLY_LIBRARY;
  node->owner = file;
}

// Changes exact matches only; instances that name something below from are left alone. The walk
// also covers the siblings after first.
void kvfAssemblyRetargetInstances(kvfAssembly *first, kvfAssembly *from, kvfAssembly *to) {
  kvfAssemblyWalker walker;
  for (kvfAssembly *n = kvfAssemblyWalkStart(&walker, first); n; n = kvfAssemblyWalkNext(&walker))
    if (n->instance == from) n->instance = to;
}

// The walk covers the node, the siblings after it and everything below them. The parent is kept as
// the point where climbing ends, and is not itself visited.
kvfAssembly *kvfAssemblyWalkStart(kvfAssemblyWalker *walker, kvfAssembly *node) {
  walker->stop = node ? node->parent : nullptr;
  walker->current = node;
  return node;
}

// Goes down first, then to the next sibling, then up until an ancestor has one. It reads the links
// of the current node, so that node must still be linked and alive when the next one is asked for.
// No memory is allocated.
kvfAssembly *kvfAssemblyWalkNext(kvfAssemblyWalker *walker) {
  kvfAssembly *n = walker->current;
  if (!n) return nullptr;
  if (n->firstChild) return walker->current = n->firstChild;
  while (n && n != walker->stop) {
    if (n->next) return walker->current = n->next;
    n = n->parent;
  }
  return walker->current = nullptr;
}

// Needs the mergedInto links that kvfFileMerge sets. Nodes whose source has none keep it.
void kvfFileFixSourceReferences(kvfAssembly *first) {
  for (kvfAssembly *n : treeNodes(first)) {
    if (!n->source || !n->source->mergedInto) continue;
    IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Fix-up source reference %p %p to %p\n",
                 static_cast<void *>(n), static_cast<void *>(n->source),
                 static_cast<void *>(n->source->mergedInto));
    n->source = n->source->mergedInto;
  }
}

// The loop takes the first view until none is left, so it relies on kvfFileAddView removing the
// view from the other file's list.
void kvfFileMoveViews(kvfFile *target, kvfFile *other) {
  while (kvfView *view = other->views) kvfFileAddView(target, view);
}

// The writerIndex field serves as the use counter of the flattening walk. Counting only adds to
// it, so it has to be cleared first.
void kvfAssemblyClearUseCounts(kvfAssembly *first) {
  for (kvfAssembly *n : treeNodes(first)) n->writerIndex = 0;
}

void kvfAssemblyCountUses(kvfAssembly *node) {
  if (node) countUses(node, 0);
}

// ---------------------------------------------------------------------------
// Appearances
// ---------------------------------------------------------------------------

void kvfMeshGroupFixAppearances(kotGroup *group, kappFile *old) {
  for (kotLodGroup *g = group ? group->lodGroups : nullptr; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next) fix(o->appearance, old);
}

// Handles both forms of geometry a shape can hold: the mesh objects at every level of detail, and
// the bodies with their faces, edge lists, markups and datums.
void kvfShapeFixAppearances(kvfShape *shape, kappFile *old) {
  if (!shape) return;
  kvfMeshGroupFixAppearances(shape->meshGroup, old);
  for (kglBody *body = shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next) {
        for (kglFace *f = shell->faces; f; f = f->next) fix(f->appearance, old);
        for (kglEdgeList *l = shell->edgeLists; l; l = l->next) fix(l->appearance, old);
        for (kglMarkup *m = shell->markups; m; m = m->next) {
          for (int i = 0; i < m->leaderCount; i++) {
            fix(m->leaders[i].appearance, old);
            fix(m->leaders[i].pointAppearance, old);
          }
          for (kglMarkupText *t = m->texts; t; t = t->next) fix(t->appearance, old);
        }
        for (kglDatumPoint *d = shell->datumPoints; d; d = d->next) fix(d->appearance, old);
        for (kglDatumAxis *d = shell->datumAxes; d; d = d->next) fix(d->appearance, old);
        for (kglDatumCsys *d = shell->datumCsys; d; d = d->next) fix(d->appearance, old);
      }
}

// Visits the trees of the libraries only. A caller whose root tree also refers to old appearances
// has to fix that tree itself, as kvfFileMergeAppearances does.
void kvfFileFixAppearances(kvfFile *file, kvfFile *oldFile) {
  if (!file || !oldFile) return;
  kappFile *old = oldFile->appearances;
  for (kvfAssembly *n : treeNodes(file->libraryFirst)) fixNode(file, n, old);
}

// Textures, lookups and materials go first, because their merge repairs the slots of appearances
// that are still in the other file's list. The loop further down empties that list.
void kvfFileMergeAppearances(kvfFile *target, kvfFile *other) {
  kappFile *t = target->appearances, *o = other->appearances;
  if (!t || !o) return;
  mergeRecords<kappTexture>(t, o->textureFirst, kappFileAddTexture, kappTextureFree, o,
                            [](kappAppearance *a, kappTexture *from, kappTexture *to) {
                              for (kappTexture **slot : {&a->diffuseTexture, &a->opacityTexture,
                                                         &a->environmentTexture, &a->bumpTexture})
                                if (*slot == from) *slot = to;
                            });
  mergeRecords<kappTextureLookup>(
      t, o->lookupFirst, kappFileAddTextureLookup, kappTextureLookupFree, o,
      [](kappAppearance *a, kappTextureLookup *from, kappTextureLookup *to) {
        if (a->lookup == from) a->lookup = to;
      });
  mergeRecords<kappMaterial>(t, o->materialFirst, kappFileAddMaterial, kappMaterialFree, o,
                             [](kappAppearance *a, kappMaterial *from, kappMaterial *to) {
                               if (a->material == from) a->material = to;
                             });
  // Replaced appearances are kept alive until all references have been moved, since fix reads
  // their owner and copy fields.
  std::vector<kappAppearance *> duplicates;
  for (kappAppearance *a = o->appearanceFirst; a;) {
    kappAppearance *next = a->next;
    kappAppearanceUnlink(a);
    kappAppearance *kept = kappFileAddAppearance(t, a);
    if (!kept) { // no name, or every suffix taken: kept as it is
      kappFileAppendAppearance(t, a);
      kept = a;
    }
    if (kept == a) {
      a->copy = nullptr;
    } else {
      // The owner is set back to the other file because fix recognises a replaced appearance by
      // it, and copy tells it which one to use instead.
      a->owner = o;
      a->copy = kept;
      duplicates.push_back(a);
    }
    a = next;
  }
  // The libraries, the root tree and the current appearance must all be redirected before the
  // duplicates are freed below.
  kvfFileFixAppearances(other, other);
  for (kvfAssembly *n : treeNodes(other->root)) fixNode(other, n, o);
  if (other->currentAppearance && other->currentAppearance->owner == o)
    other->currentAppearance = other->currentAppearance->copy;
  for (kappAppearance *a : duplicates) {
    a->owner = nullptr;
    kappAppearanceFree(a);
  }
}

// ---------------------------------------------------------------------------
// Merging and re-rooting
// ---------------------------------------------------------------------------

namespace {

// Looks at the top level of the list only and returns the first match, or null.
kvfAssembly *findBySource(kvfAssembly *first, const kvfSource *source) {
  for (kvfAssembly *n = first; n; n = n->next)
    if (n->source == source) return n;
  return nullptr;
}

// The other file brings the definition of a library that the target may know only as a place
// holder. The place holder is removed and its users are pointed at the definition; the library
// itself joins the target later, with the rest of the list.
void mergeDefinition(kvfFile *target, kvfFile *other, kvfAssembly *library) {
  IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Merging internal file %p %p %p %d [%s]\n",
               static_cast<void *>(library), static_cast<void *>(library->source),
               static_cast<void *>(library->source->mergedInto), library->source->kind,
               ikvfShow(library->name));
  kvfSource *merged = library->source->mergedInto;
  kvfAssembly *holder = nullptr;
  for (kvfAssembly *p = target->libraryFirst; p && !holder; p = p->next) {
    if (p->source == merged) {
      holder = p;
      IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Found base place holder %p %p [%s]\n",
                   static_cast<void *>(p), static_cast<void *>(p->source), ikvfShow(p->name));
    } else {
      IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "No match with %p %p\n", static_cast<void *>(p),
                   static_cast<void *>(p->source));
    }
  }
  if (!holder) {
    IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Failed to find bass place holder\n");
    // The target has no entry for this source, so nothing needs redirecting and the library simply
    // moves over.
    return;
  }
  // A holder with children is a definition too. This is reported, but the merge goes on and the
  // incoming copy replaces it.
  bool twoCopies = holder->firstChild != nullptr;
  if (twoCopies)
    kpgError(
        KVF_ERROR_TWO_LIBRARY_COPIES, 1,
        "kvfFileMerge - got two copies of the same library\nMerging file %s, library %s\n"
        "Into base    %s, library %s\n",
        ikvfShow(other->mainSource ? other->mainSource->path : nullptr), ikvfShow(library->name),
        ikvfShow(target->mainSource ? target->mainSource->path : nullptr), ikvfShow(holder->name));
  // The holder's own copy goes with all its children: whatever pointed into
  // it, in the libraries or under the root, follows the new definition.
  kvfAssembly *definition = library->firstChild;
  redirect(target->libraryFirst, holder, definition, twoCopies);
  redirect(target->root, holder, definition, twoCopies);
  if (target->topLibrary == holder) target->topLibrary = library;
  // The top component may be the holder or lie below it, and would otherwise point into the tree
  // freed next.
  if (inSubtree(target->topComponent, holder)) target->topComponent = definition;
  kvfAssemblyUnlink(holder);
  // Keeps the freeing of the holder's tree from running on into the libraries that followed it.
  holder->next = nullptr;
  kvfAssemblyFreeTree(holder);
}

// The opposite case: the other file has only the place holder. If the target has an entry for the
// source, users in the other file are pointed there and the place holder is freed; otherwise it
// moves over unchanged.
void mergePlaceHolder(kvfFile *target, kvfFile *other, kvfAssembly *library) {
  IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Merging external file %p %p [%s]\n",
               static_cast<void *>(library), static_cast<void *>(library->source),
               ikvfShow(library->name));
  kvfAssembly *definition = findBySource(target->libraryFirst, library->source->mergedInto);
  if (!definition) return;
  IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Found definition in base %p %p [%s]\n",
               static_cast<void *>(definition), static_cast<void *>(definition->source),
               ikvfShow(definition->name));
  // Instances name a component inside a library, so the first child is used. When the target's
  // entry is itself a place holder, they name that entry.
  kvfAssembly *to = definition->firstChild ? definition->firstChild : definition;
  redirect(other->libraryFirst, library, to, false);
  redirect(other->root, library, to, false);
  if (other->topLibrary == library) other->topLibrary = nullptr;
  kvfAssemblyFree(library);
}

} // namespace

// On return the other file has been freed and must not be used again. Only the early return, for a
// null argument or a file merged with itself, leaves it alive.
void kvfFileMerge(kvfFile *target, kvfFile *other) {
  if (!target || !other || target == other) return;
  IKVF_MONITOR(KVF_MONITOR_LIBRARY, "Merging [%s] into [%s]\n",
               ikvfShow(other->topComponent ? other->topComponent->name : nullptr),
               ikvfShow(target->topComponent ? target->topComponent->name : nullptr));
  // Sources come first: the mergedInto links set here are what matches place holders with
  // definitions and what later corrects the moved nodes.
  for (kvfSource *s = other->sources; s; s = s->next) {
    s->mergedInto = s->kind == KVF_SOURCE_EXTERNAL
                        ? kvfFileAddExternalReference(target, s->path, s->outputName)
                        : kvfFileGetCreateSource(target, s->kind, s->path, s->workspace, s->part,
                                                 s->form, s->outputName, 1);
    IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Source %p %d [%s] merged to %p %d\n",
                 static_cast<void *>(s), s->kind, ikvfShow(s->path),
                 static_cast<void *>(s->mergedInto), s->mergedInto ? s->mergedInto->kind : 0);
  }
  kvfFileMergeAppearances(target, other);
  kvfFileMoveViews(target, other);
  for (kvfAssembly *library = other->libraryFirst; library;) {
    // Merging a place holder can free the library, so its successor is read beforehand.
    kvfAssembly *next = library->next;
    if (library->source && library->source->mergedInto) {
      if (library->firstChild)
        mergeDefinition(target, other, library);
      else
        mergePlaceHolder(target, other, library);
    }
    library = next;
  }
  // Read after the loop, because place holders may have left the list. The other file then lets go
  // of everything that moves, so that freeing it does not reach nodes the target now owns.
  kvfAssembly *moved = other->libraryFirst, *movedLast = other->libraryLast;
  other->libraryFirst = other->libraryLast = nullptr;
  other->topLibrary = other->topComponent = nullptr;
  if (other->root) other->root->instance = nullptr;
  for (kvfAssembly *n = moved; n; n = n->next) n->owner = target;
  // Done before the lists are joined, so that only moved nodes are visited, and before the other
  // file is freed together with its sources.
  kvfFileFixSourceReferences(moved);
  if (moved) {
    // The moved libraries go in front: A, B merged into X, Y gives A, B, X, Y.
    movedLast->next = target->libraryFirst;
    target->libraryFirst = moved;
    if (!target->libraryLast) target->libraryLast = movedLast;
  }
  // The target keeps KVF_STATE_SOURCE_SIZE only if both files had it.
  if (!(other->stateFlags & KVF_STATE_SOURCE_SIZE)) target->stateFlags &= ~KVF_STATE_SOURCE_SIZE;
  kvfFileFree(other);
}

// The transform places the node in the result; the node's own transform is not added. With consume
// set, the use counts must have been prepared from this same node, or shapes would be freed too
// early or not at all.
void kvfFileCopyTreeIntoShape(kvfFile *file, const double *transform, kappAppearance *appearance,
                              kvfAssembly *node, kvfAssembly *holder, int consume) {
  if (!file || !node || !file->topComponent) return;
  Walk walk{file, holder, consume != 0};
  copyTree(walk, transform, appearance, node, 0);
}

// Builds a new file with one library holding one component, and flattens the old top component
// into it. With consume set the old file is freed after a successful build, so the caller must go
// on with the returned file; if the clone cannot be created, null is returned and the old file
// stays.
kvfFile *kvfFileCloneAsLibrary(kvfFile *file, int consume) {
  if (!file) return nullptr;
  // Counting starts at the top component because the flattening does too. Clearing covers both the
  // libraries and the root tree.
  if (consume) {
    kvfAssemblyClearUseCounts(file->libraryFirst);
    kvfAssemblyClearUseCounts(file->root);
    kvfAssemblyCountUses(file->topComponent);
  }
  kvfFile *clone = kvfFileCreate(file);
  if (!clone) return nullptr;
  kvfSource *main = file->mainSource;
  if (main)
    clone->mainSource = kvfFileGetCreateSource(clone, main->kind, main->path, main->workspace,
                                               main->part, main->form, main->outputName, 1);
  const char *name = file->topLibrary ? file->topLibrary->name : nullptr;
  kvfAssembly *library = kvfAssemblyCreate();
  kvfAssemblySetName(library, name);
  library->source = clone->mainSource;
  kvfFileAddLibrary(clone, library);
  clone->topLibrary = library;
  kvfAssembly *component = kvfAssemblyCreate();
  kvfAssemblySetName(component, file->topComponent ? file->topComponent->name : name);
  component->source = clone->mainSource;
  kvfAssemblyAddChild(library, component);
  clone->topComponent = component;
  clone->root = kvfAssemblyCreate();
  clone->root->owner = clone;
  kvfAssemblySetAssemblyInstance(clone->root, component);
  static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (file->topComponent)
    kvfFileCopyTreeIntoShape(clone, identity, nullptr, file->topComponent, nullptr, consume);
  // The flattened geometry and leaves can still name appearances of the old file, so they are
  // redirected before that file is freed.
  kvfFileFixAppearances(clone, file);
  if (consume) kvfFileFree(file);
  return clone;
}

// ---------------------------------------------------------------------------
// Ordering
// ---------------------------------------------------------------------------

int kvfFileTestAssemblyDependancy(kvfAssembly *library, kvfAssembly *node, int remove) {
  // Returns 1 at the first reference to something still pending and 0 when there is none. With
  // remove set, that one reference is cut, so a node with several needs several calls.
  std::vector<kvfAssembly *> stack{node};
  while (!stack.empty()) {
    kvfAssembly *n = stack.back();
    stack.pop_back();
    IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "kvfFileTestAssemblyDependancy checking %p [%s]\n",
                 static_cast<void *>(n), ikvfShow(n->name));
    kvfAssembly *target = n->instance;
    // A reference to the library itself is reported and cut even when remove is 0, since no order
    // could satisfy it. The search then goes on with the children.
    if (target == library) {
      kpgError(KVF_ERROR_OWN_DEPENDENCY, 1, "Circular dependency found in library files\n");
      IKVF_MONITOR(KVF_MONITOR_LIBRARY,
                   "kvfFileTestAssemblyDependancy removing own dependency on %p [%s]\n",
                   static_cast<void *>(library), ikvfShow(library->name));
      // The node loses the target that could have supplied a name, so an unnamed one takes the
      // name over first.
      if (!n->name) kvfAssemblySetName(n, library->name);
      n->instance = nullptr;
    } else if (target) {
      // When libraries are ordered, an instance usually names a component, and the dependency is
      // on the library holding it; a component of the same library is no dependency. When the
      // children of a library are ordered, the target itself is what counts.
      kvfAssembly *depends = target;
      if ((library->flags & KVF_ASSEMBLY_LIBRARY) && !(target->flags & KVF_ASSEMBLY_LIBRARY))
        depends = target->parent != library ? target->parent : nullptr;
      if (depends && (depends->flags & KVF_ASSEMBLY_ORDER_PENDING)) {
        if (remove) {
          IKVF_MONITOR(KVF_MONITOR_LIBRARY,
                       "kvfFileTestAssemblyDependancy removing dependency on %p [%s]\n",
                       static_cast<void *>(depends), ikvfShow(depends->name));
          if (!n->name) kvfAssemblySetName(n, target->name);
          n->instance = nullptr;
        } else {
          IKVF_MONITOR(KVF_MONITOR_DEPENDENCY,
                       "kvfFileTestAssemblyDependancy found dependency on %p [%s]\n",
                       static_cast<void *>(depends), ikvfShow(depends->name));
        }
        return 1;
      }
      // A node with an instance that does not block the order is finished here; its children are
      // not searched.
      continue;
    }
    std::vector<kvfAssembly *> children;
    for (kvfAssembly *c = n->firstChild; c; c = c->next) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return 0;
}

// Works in two stages: the libraries among themselves, then the children within each. Children
// start with their flags cleared and become pending only when their own library's turn comes, so
// references into other libraries do not hold them back.
void kvfFileSortLibraries(kvfFile *file) {
  if (!file) return;
  if (file->topLibrary && file->topComponent && file->topComponent->parent == file->topLibrary)
    kvfAssemblyAddChild(file->topLibrary, file->topComponent);
  for (kvfAssembly *library = file->libraryFirst; library;) {
    kvfAssembly *next = library->next;
    library->flags |= KVF_ASSEMBLY_ORDER_PENDING;
    for (kvfAssembly *c = library->firstChild; c; c = c->next)
      c->flags &= ~(KVF_ASSEMBLY_ORDER_PENDING | KVF_ASSEMBLY_ORDER_WORK);
    // A library without children but with a source is a place holder and stays. One with neither
    // is freed, after topLibrary has let go of it.
    if (!library->firstChild && !library->source) {
      IKVF_MONITOR(KVF_MONITOR_LIBRARY, "Freeing empty library %p [%s]\n",
                   static_cast<void *>(library), ikvfShow(library->name));
      if (file->topLibrary == library) file->topLibrary = nullptr;
      kvfAssemblyFree(library);
    }
    library = next;
  }
  orderList(file->libraryFirst, file->libraryLast, KVF_ERROR_LIBRARY_CYCLE, KVF_ERROR_LIBRARY_STUCK,
            "Circular dependency found in library files\n", "Removing dependencies in %p [%s]\n");
  for (kvfAssembly *library = file->libraryFirst; library; library = library->next) {
    IKVF_MONITOR(KVF_MONITOR_DEPENDENCY, "Correcting Library %p [%s]\n",
                 static_cast<void *>(library), ikvfShow(library->name));
    for (kvfAssembly *c = library->firstChild; c; c = c->next)
      c->flags |= KVF_ASSEMBLY_ORDER_PENDING;
    orderList(library->firstChild, library->lastChild, KVF_ERROR_CHILD_CYCLE, KVF_ERROR_CHILD_STUCK,
              "Circular dependency found in library\n", "Removing dependency of %p [%s]\n");
  }
}

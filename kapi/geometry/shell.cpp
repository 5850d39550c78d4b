// Shells, which hold a shape's geometry lists, and the reversal of lists.
#include <cstddef>
#include <cstring>

#include "ikgl.h"
#include "kot.h"

namespace {

// Appends a member to one of the shell's appended lists.
template <typename T>
void append(kglShell *shell, T *&head, T *member, void (*unlink)(T *)) {
  // A member may still be on another shell's list; it has to leave that one before its links are
  // rewritten here.
  unlink(member);
  ikglListAppend(head, member);
  member->shell = shell;
}

// Appends a copy of every member of a list, in order.
template <typename T, typename Copy>
void copyInOrder(kglShell *shell, T *&head, const T *first, Copy copy) {
  // Finding the end once lets the loop extend the list without walking it again.
  T **tail = &head;
  while (*tail) tail = &(*tail)->next;
  for (const T *member = first; member; member = member->next) {
    T *c = copy(member);
    c->next = nullptr;
    c->shell = shell;
    *tail = c;
    tail = &c->next;
  }
}

// Destroys every member; each destroy takes its member off the list.
template <typename T>
void destroyAll(T *&head, void (*destroy)(T *), bool tickEach) {
  // Nothing here advances head: the loop ends because destroy unlinks its member, so a destroy
  // function that did not would be called on the same member again.
  while (head) {
    if (tickEach) ikglProgressTick();
    destroy(head);
  }
}

// Reverses a list of records of unknown type, whose link lies Offset bytes in. The next link is
// read before it is overwritten, so A, B, C becomes C, B, A; an empty list gives null. newFirst is
// written last and may be the variable that held first.
template <size_t Offset>
void reverse(void *first, void **newFirst) {
  auto link = [](void *record) {
    void *next;
    std::memcpy(&next, static_cast<char *>(record) + Offset, sizeof next);
    return next;
  };
  void *previous = nullptr;
  for (void *record = first; record;) {
    void *next = link(record);
    std::memcpy(static_cast<char *>(record) + Offset, &previous, sizeof previous);
    previous = record;
    record = next;
  }
  *newFirst = previous;
}

// kglListReverse2 writes at this offset without knowing the type, so a field added before next
// would be overwritten in its place; this stops the build instead.
static_assert(offsetof(kglBody, next) == sizeof(void *) &&
                  offsetof(kglFace, next) == sizeof(void *),
              "bodies and faces are linked through their second field");

} // namespace

kglShell *kglShellAlloc(void) { return ikglNew<kglShell>(); }

// Faces are prepended, so they stand in the opposite order of adding; kglListReverse2 can turn the
// list round.
void kglShellAddFace(kglShell *shell, kglFace *face) {
  kglFaceUnlink(face);
  ikglListPrepend(shell->faces, face);
  face->shell = shell;
}

void kglShellAddEdgeList(kglShell *shell, kglEdgeList *list) {
  kglEdgeListUnlink(list);
  ikglListPrepend(shell->edgeLists, list);
  list->shell = shell;
}

// Unlike faces and edge lists, wireframes, markups and datums keep the order in which they were
// added.
void kglShellAddWireframe(kglShell *shell, kglWireframe *wireframe) {
  append(shell, shell->wireframes, wireframe, kglWireframeUnlink);
}

void kglShellAddMarkup(kglShell *shell, kglMarkup *markup) {
  append(shell, shell->markups, markup, kglMarkupUnlink);
}

void kglShellAddDatumPoint(kglShell *shell, kglDatumPoint *datum) {
  append(shell, shell->datumPoints, datum, kglDatumPointUnlink);
}

void kglShellAddDatumAxis(kglShell *shell, kglDatumAxis *datum) {
  append(shell, shell->datumAxes, datum, kglDatumAxisUnlink);
}

void kglShellAddDatumCsys(kglShell *shell, kglDatumCsys *datum) {
  append(shell, shell->datumCsys, datum, kglDatumCsysUnlink);
}

kglShell *kglShellCopy(kotGroup *meshGroup, const kglShell *shell, const double *matrix) {
  kglShell *copy = kglShellAlloc();
  copy->key = shell->key;
  // Faces and edge lists come out in reverse, since they are read from the front and prepended: A,
  // B, C becomes C, B, A. The lists below keep their order.
  for (const kglFace *face = shell->faces; face; face = face->next) {
    kglFace *c = kglFaceCopy(meshGroup, face, matrix);
    ikglListPrepend(copy->faces, c);
    c->shell = copy;
  }
  for (const kglEdgeList *list = shell->edgeLists; list; list = list->next) {
    kglEdgeList *c = kglEdgeListCopy(meshGroup, list, matrix);
    ikglListPrepend(copy->edgeLists, c);
    c->shell = copy;
  }
  copyInOrder(copy, copy->wireframes, shell->wireframes,
              [&](const kglWireframe *w) { return kglWireframeCopy(meshGroup, w, matrix); });
  copyInOrder(copy, copy->markups, shell->markups,
              [&](const kglMarkup *m) { return kglMarkupCopy(meshGroup, m, matrix); });
  copyInOrder(copy, copy->datumPoints, shell->datumPoints,
              [&](const kglDatumPoint *d) { return kglDatumPointCopy(d, matrix); });
  copyInOrder(copy, copy->datumAxes, shell->datumAxes,
              [&](const kglDatumAxis *d) { return kglDatumAxisCopy(d, matrix); });
  copyInOrder(copy, copy->datumCsys, shell->datumCsys,
              [&](const kglDatumCsys *d) { return kglDatumCsysCopy(d, matrix); });
  return copy;
}

// Faces and edges may have no mesh yet, so each is tested. Wireframes, markups and datums are left
// unchanged.
void kglShellSetAppearance(kglShell *shell, kappAppearance *appearance) {
  for (kglFace *face = shell->faces; face; face = face->next) {
    face->appearance = appearance;
    if (face->mesh) kotLodGroupSetAppearance(face->mesh, appearance);
  }
  for (kglEdgeList *list = shell->edgeLists; list; list = list->next) {
    list->appearance = appearance;
    for (int i = 0; i < list->edgeCount; i++)
      if (list->edges[i]->mesh) kotLodGroupSetAppearance(list->edges[i]->mesh, appearance);
  }
}

void kglShellUnlink(kglShell *shell) {
  ikglUnlinkFrom(shell, &kglShell::region, &kglRegion::shells);
}

void kglShellDestroy(kglShell *shell) {
  // The shell leaves its region first, so that the region's list does not lead to a half-destroyed
  // shell. Its own memory goes last, because the members come off its lists while being destroyed.
  kglShellUnlink(shell);
  destroyAll(shell->faces, kglFaceDestroy, true);
  destroyAll(shell->edgeLists, kglEdgeListDestroy, true);
  destroyAll(shell->wireframes, kglWireframeDestroy, true);
  // From here on progress ticks once per list, not per member.
  ikglProgressTick();
  destroyAll(shell->markups, kglMarkupDestroy, false);
  ikglProgressTick();
  destroyAll(shell->datumPoints, kglDatumPointDestroy, false);
  ikglProgressTick();
  destroyAll(shell->datumAxes, kglDatumAxisDestroy, false);
  ikglProgressTick();
  destroyAll(shell->datumCsys, kglDatumCsysDestroy, false);
  ikglFree(shell);
}

// For records whose link is their first field.
void kglListReverse(void *first, void **newFirst) { reverse<0>(first, newFirst); }

void kglListReverse2(void *first, void **newFirst) { reverse<sizeof(void *)>(first, newFirst); }

// Views: named camera placements of the output-file object.
#include <cstdlib>

#include "ikvf.h"

// Manages views that sit in a file's singly linked list and point back to that file through owner.
// Adding a view unlinks it first and then appends it at the tail, so list order is the order of
// adding, and freeing unlinks before the memory goes.
kvfView *kvfViewCreate(void) {
  kvfView *view = ikvfNew<kvfView>();
  for (int i = 0; i < 4; i++) view->transform[5 * i] = 1;
  return view;
}

const char *kvfViewSetName(kvfView *view, const char *text) {
  ikvfSetString(&view->name, text);
  return view->name;
}

void kvfViewSetTransform(kvfFile *file, kvfView *view, const double matrix[16]) {
  for (int i = 0; i < 16; i++) view->transform[i] = matrix[i];
  // The scaling works on the view's own fresh copy, so the caller's matrix stays unchanged and
  // setting it again does not compound the scale.
  kvfFileScaleTransform(file, view->transform);
}

void kvfViewSetTransformFloat(kvfFile *file, kvfView *view, const float matrix[16]) {
  double m[16];
  for (int i = 0; i < 16; i++) m[i] = matrix[i];
  kvfViewSetTransform(file, view, m);
}

void kvfFileAddView(kvfFile *file, kvfView *view) {
  kvfViewUnlink(view);
  kvfView **tail = &file->views;
  while (*tail) tail = &(*tail)->next;
  *tail = view;
  view->owner = file;
}

void kvfViewUnlink(kvfView *view) {
  if (kvfFile *owner = view->owner) ikvfListRemove(owner->views, view);
  view->owner = nullptr;
  view->next = nullptr;
}

void kvfViewFree(kvfView *view) {
  if (!view) return;
  kvfViewUnlink(view);
  std::free(view->name);
  ikvfFree(view);
}

// Keeps the list order by writing through the tail link. It leaves owner->views alone, so storing
// the returned head there is up to the caller.
kvfView *kvfViewListCopy(const kvfView *first, kvfFile *owner) {
  kvfView *head = nullptr, **tail = &head;
  for (const kvfView *view = first; view; view = view->next) {
    kvfView *copy = kvfViewCreate();
    copy->name = kpgStrdup(view->name);
    for (int i = 0; i < 16; i++) copy->transform[i] = view->transform[i];
    copy->flags = view->flags;
    copy->owner = owner;
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

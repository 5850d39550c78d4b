// Shape preparation and writing per assembly: a shape's size sets the
// tessellation tolerance, texts are stroked, faces are checked and
// tessellated, edges get polylines, datums and annotations get their layers,
// what the output does not want is dropped, the entries are ordered, the
// level-of-detail preparation runs, and then every installed shape writer
// writes the shape, which is freed unless a writer keeps it.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ikvf.h"
#include "kapp.h"
#include "kmd.h"
#include "kot.h"
#include "kpg_copy.h"

namespace {

// Layers of floating and placement markups, by markup type.
const char *const markupLayers[] = {
    "qxDatumNote",
    "qxDatumBalloon",
    "qxDatumSetDatum",
    "qxDatumSymbol",
    "qxDatumSurfaceFinish",
    "qxDatumTolerance",
    "qxDatumDimension",
    "qxDatumFace",
    "qxDatumCurve",
    "qxDatumPoint",
    "qxDatumAxis",
    "qxDatumCsys",
    "qxDatumCosmetic",
    "qxDatumMachinedSurfaceFinish",
    "qxDatumUnmachinedSurfaceFinish",
    "qxDatumTarget",
};

void tick() { ikvfFrame().progressTick(); }

void setLayer(kpgAttributeList *attributes, const char *layer) {
  kpgAttributeListSetValue(attributes, kpgAttributeNameGetLayer(), layer);
}

// Calls f(body, shell) for every shell of every region of every entry.
template <typename F>
void eachShell(kvfShape *shape, F f) {
  for (kglBody *body = shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell;) {
        // The next shell is read before f runs, so f may destroy the shell it is given. The region
        // and the body have no such protection and must outlive the call.
        kglShell *next = shell->next;
        f(body, shell);
        shell = next;
      }
}

// Looks only at the first face of the first shell of the first region of each body; one such face
// with both a surface and a mesh decides for the whole shape. kvfFileOptimiseShape then leaves the
// tolerances as they are.
bool preTessellated(const kvfShape *shape) {
  for (const kglBody *body = shape->bodies; body; body = body->next) {
    const kglShell *shell = body->regions ? body->regions->shells : nullptr;
    const kglFace *face = shell ? shell->faces : nullptr;
    if (face && face->surface && face->mesh) return true;
  }
  return false;
}

// A face whose check fails keeps only its mesh when it has one; without a
// mesh it is destroyed. Either is named; the number destroyed is returned, as
// the shape then lacks faces of the model. The loops are prepared to the
// shape's point tolerance.
int checkFaces(kvfAssembly *assembly, kvfShape *shape, const kglTessSettings *tess) {
  int destroyed = 0;
  eachShell(shape, [&](kglBody *, kglShell *shell) {
    for (kglFace *face = shell->faces; face;) {
      kglFace *next = face->next;
      // A face without a surface is neither checked nor ticked; it goes on with the mesh it may
      // have.
      if (face->surface) {
        if (kglFaceCheck(face, tess) < 0) {
          const char *id = kpgAttributeListGetId(&face->attributes);
          if (face->mesh) {
            kpgWarning(1, "Face [%s] of Assembly [%s] failed its check: only its mesh is kept\n",
                       ikvfShow(id), ikvfShow(assembly->name));
            while (face->loops) kglLoopDestroy(face->loops);
            // Without its surface the face is passed over by the tessellation in prepareFaces, and
            // cleanShell keeps it only while tessellation is output and its mesh is not empty.
            kglFaceSetSurface(face, nullptr);
            kglFaceSetSecondarySurface(face, nullptr);
          } else {
            kpgWarning(1, "Face [%s] of Assembly [%s] failed its check and is left out\n",
                       ikvfShow(id), ikvfShow(assembly->name));
            kglFaceDestroy(face);
            // Only destroyed faces are counted; a face reduced to its mesh does not make the shape
            // fail.
            ++destroyed;
          }
        }
        tick();
      }
      face = next;
    }
  });
  return destroyed;
}

// Colours the objects of a datum face's mesh after its tessellation. It reads face->mesh, so a
// face that got no mesh passes through without effect.
void giveAppearances(kvfFile *file, kglFace *face) {
  for (kotLod *lod = face->mesh ? face->mesh->lods : nullptr; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o; o = o->next) {
      // Objects that already carry the shared wireframe appearance keep it. Of the others, line
      // objects take the face's own appearance before the datum curve one, while the rest take the
      // datum face appearance even when the face has its own.
      if (o->appearance == &kappWireframe) continue;
      if (o->lines)
        o->appearance = face->appearance ? face->appearance : kvfFileGetDatumCurveAppearance(file);
      else
        o->appearance = kvfFileGetDatumFaceAppearance(file);
    }
}

// A face whose tessellation fails keeps its analytic form (when that is
// written) but lacks its mesh: it is named and counted as a write error of
// the shape. The number of such faces.
int prepareFaces(kvfFile *file, kvfAssembly *assembly, kglShell *shell,
                 const kglTessSettings *tess) {
  uint32_t f = file->outputFlags;
  int unmeshed = 0;
  for (kglFace *face = shell->faces; face; face = face->next) {
    // The layer is set before the surface test, so that a datum face reduced to its mesh gets one
    // too. Kind 2 is cosmetic, any other kind except 0 is a datum face.
    if ((f & KVF_OUTPUT_QX_DATUM_LAYER) && face->datumKind)
      setLayer(&face->attributes, face->datumKind == 2 ? "qxDatumCosmetic" : "qxDatumFace");
    if (!face->surface) continue;
    // A mesh that came with the face is kept, and its objects keep their appearances, as
    // giveAppearances runs only for meshes made here.
    if ((f & KVF_OUTPUT_TESSELLATION) && !face->mesh) {
      kotLodGroup *mesh = nullptr;
      if (face->datumKind == 1) {
        mesh = kglFaceTessellate(ikvfMeshGroup(assembly->shape), face,
                                 (f & KVF_OUTPUT_DATUM_PLANE_FACE) ? 3 : 2, tess);
        giveAppearances(file, face);
      } else {
        mesh = kglFaceTessellate(ikvfMeshGroup(assembly->shape), face, 1, tess);
      }
      // The face stays in the list without its mesh. The count reaches kvfFileOptimiseShape
      // through prepareShell and turns its result into -1.
      if (!mesh) {
        kpgWarning(1, "Face [%s] of Assembly [%s] has no mesh: its tessellation failed\n",
                   ikvfShow(kpgAttributeListGetId(&face->attributes)), ikvfShow(assembly->name));
        ++unmeshed;
      }
    }
    // The range is taken from the loops only when the face has no default loop and the surface is
    // not already flagged as having such a range.
    if (!face->defaultLoop && !(face->surface->flags & KGL_SURFACE_RANGE_FROM_LOOPS))
      kglFaceSetSurfaceRangeFromLoops(face);
    tick();
  }
  return unmeshed;
}

// Leaders that cannot be stroked are missing from the shape: each such
// markup is named and counted as a write error of the shape.
int strokeLeaders(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                  const kglTessSettings *tess) {
  // Arrows alone are stroked only when the shape kind is above 10 and the markup carries the flag
  // 0x100000; otherwise the leaders are stroked to the tolerance. Only a negative result is a
  // failure, so 0 is fine.
  int stroked = file->shapeKind > 10 && (markup->flags & 0x100000)
                    ? kglMarkupStrokeArrows(markup)
                    : kglMarkupStrokeLeaders(markup, tess);
  if (stroked >= 0) return 0;
  kpgWarning(1, "Markup [%s] of Assembly [%s] is written without its leaders\n",
             ikvfShow(kpgAttributeListGetId(&markup->attributes)), ikvfShow(assembly->name));
  return 1;
}

// The number of markups whose leaders are missing.
int prepareMarkups(kvfFile *file, kvfAssembly *assembly, kglShell *shell,
                   const kglTessSettings *tess) {
  int failed = 0;
  for (kglMarkup *markup = shell->markups; markup; markup = markup->next) {
    // A markup with this flag gets neither a layer nor stroked leaders, whatever its drawing kind.
    if (markup->flags & 0x1000) continue;
    uint32_t draw = markup->flags & KGL_MARKUP_DRAW_MASK;
    // Markup layers are set whether or not KVF_OUTPUT_QX_DATUM_LAYER is on, unlike those of faces,
    // edge lists and datums. Only planar markups have their leaders stroked here.
    if (draw == KGL_MARKUP_PLANAR) {
      setLayer(&markup->attributes, "qxDatumAnnotation");
      if (markup->leaderCount > 0) failed += strokeLeaders(file, assembly, markup, tess);
    } else if (draw == KGL_MARKUP_SCREEN) {
      setLayer(&markup->attributes, "qxDatumScreen");
      kvfFileHideLayer(file, "qxDatumScreen", 0);
    } else if (draw == KGL_MARKUP_FLOATING || draw == KGL_MARKUP_PLACEMENT) {
      uint32_t type = markup->type;
      // The type indexes markupLayers, so the order of that table matters: type 6 gives
      // "qxDatumDimension". A type of 16 or more is past its end and leaves the markup's layer
      // unchanged.
      if (type < sizeof markupLayers / sizeof *markupLayers)
        setLayer(&markup->attributes, markupLayers[type]);
    }
  }
  if (shell->markups) tick();
  return failed;
}

// Datum points, axes and coordinate systems share one layer.
template <typename T>
void layerAll(T *first) {
  for (T *d = first; d; d = d->next) setLayer(&d->attributes, "qxDatumPoint");
  if (first) tick();
}

// The number of faces and markups that could not be prepared whole.
int prepareShell(kvfFile *file, kvfAssembly *assembly, kglBody *body, kglShell *shell,
                 const kglTessSettings *tess) {
  // Runs once for each shell, after checkFaces has removed the faces that cannot be used. Edge
  // lists, faces, wireframes and markups are prepared in turn; only faces and markups add to the
  // returned count.
  uint32_t f = file->outputFlags;
  for (kglEdgeList *list = shell->edgeLists; list; list = list->next) {
    // Edge lists get a datum layer only in bodies of type 2; bit 0 of the list's flags tells
    // cosmetic edges from datum curves.
    if ((f & KVF_OUTPUT_QX_DATUM_LAYER) && body->bodyType == 2)
      setLayer(&list->attributes, (list->flags & 1) ? "qxDatumCosmetic" : "qxDatumCurve");
    if (f & KVF_OUTPUT_TESSELLATION)
      for (int i = 0; i < list->edgeCount; i++)
        kglEdgeCreateMesh(ikvfMeshGroup(assembly->shape), list, list->edges[i], tess);
    tick();
  }
  int failed = prepareFaces(file, assembly, shell, tess);
  for (kglWireframe *wire = shell->wireframes; wire; wire = wire->next) {
    if (f & KVF_OUTPUT_TESSELLATION)
      for (int i = 0; i < wire->count; i++)
        kglEdgeCreateMesh(ikvfMeshGroup(assembly->shape), nullptr, wire->edges[i], tess);
    tick();
  }
  failed += prepareMarkups(file, assembly, shell, tess);
  // Returns early with the count, as only the datum layers remain to be set and they are wanted
  // only with this flag.
  if (!(f & KVF_OUTPUT_QX_DATUM_LAYER)) return failed;
  layerAll(shell->datumPoints);
  layerAll(shell->datumAxes);
  layerAll(shell->datumCsys);
  return failed;
}

// Gives the assembly a box from the mesh group when it has none. Each body places the group's two
// corners with its own matrix, so a group used by several bodies widens the box once per body.
void growBox(kvfAssembly *assembly) {
  kvfShape *shape = assembly->shape;
  kotGroup *group = shape->meshGroup;
  // The largest float in the first slot marks a box that was not filled in. An assembly box with
  // values is left alone, and an unset group box is not used, as its corners would be no real
  // points.
  if (assembly->box[0] != 3.4028235e38f || !group || group->box.min[0] == 3.4028235e38f) return;
  for (kglBody *body = shape->bodies; body; body = body->next)
    for (const float *corner : {group->box.min, group->box.max}) {
      float p[3];
      kmPointTransform(p, corner, body->matrix);
      for (int i = 0; i < 3; i++) {
        // Slots 0 to 2 hold the minimum and 3 to 5 the maximum. The two tests are independent,
        // because the first point has to set both ends: an x of 5 may become box[0] and box[3]
        // alike.
        if (p[i] < assembly->box[i]) assembly->box[i] = p[i];
        if (p[i] > assembly->box[i + 3]) assembly->box[i + 3] = p[i];
      }
    }
}

// An edge keeps its curve with analytic output and its polyline with
// tessellation; false when it keeps neither and is to go.
bool keepEdge(uint32_t f, kglEdge *edge) {
  if (!(f & KVF_OUTPUT_ANALYTICAL)) kglEdgeSetCurve(edge, nullptr);
  if (!(f & KVF_OUTPUT_TESSELLATION)) kglEdgeSetMesh(edge, nullptr);
  // A remaining curve is enough, and the mesh is then not pruned. Without a curve the mesh is
  // pruned first and the edge stays only if something is left of it. With neither output both are
  // gone and the answer is false.
  return edge->curve || (edge->mesh && !kvfLodGroupPrune(&edge->mesh));
}

// Drops the forms that the output does not want, then the wireframes, edge lists and faces left
// with nothing. It must run after tessellation, which needs the curves and surfaces removed here.
// Markups and datums are not touched.
void cleanShell(uint32_t f, kglShell *shell) {
  for (kglWireframe *wire = shell->wireframes; wire;) {
    kglWireframe *next = wire->next;
    if (f & KVF_OUTPUT_WIREFRAME) {
      // Counting down keeps the indices still to be visited valid when a removal closes the gap in
      // the array.
      for (int i = wire->count - 1; i >= 0; i--)
        if (!keepEdge(f, wire->edges[i])) kglWireframeRemoveEdge(wire, wire->edges[i]);
    }
    // Without wireframe output the whole wireframe goes, and its edges need no look beforehand.
    if (!(f & KVF_OUTPUT_WIREFRAME) || wire->count == 0) kglWireframeDestroy(wire);
    wire = next;
  }
  for (kglEdgeList *list = shell->edgeLists; list;) {
    kglEdgeList *next = list->next;
    for (int i = list->edgeCount - 1; i >= 0; i--)
      if (!keepEdge(f, list->edges[i])) kglEdgeListRemoveEdge(list, list->edges[i]);
    if (list->edgeCount == 0) kglEdgeListDestroy(list);
    list = next;
  }
  for (kglFace *face = shell->faces; face;) {
    kglFace *next = face->next;
    if (!(f & KVF_OUTPUT_ANALYTICAL)) {
      while (face->loops) kglLoopDestroy(face->loops);
      kglFaceSetSurface(face, nullptr);
      kglFaceSetSecondarySurface(face, nullptr);
    }
    if (!(f & KVF_OUTPUT_TESSELLATION)) kglFaceSetMesh(face, nullptr);
    // A face with a surface stays even without a mesh, which is how a face whose tessellation
    // failed survives in analytic output. Without a surface it needs a mesh that still holds
    // something after pruning.
    if (!face->surface && (!face->mesh || kvfLodGroupPrune(&face->mesh))) kglFaceDestroy(face);
    face = next;
  }
}

// Asked after cleanShell. A single markup or datum keeps the shell, even when all its faces and
// edges are gone.
bool shellEmpty(const kglShell *s) {
  return !s->wireframes && !s->edgeLists && !s->faces && !s->markups && !s->datumPoints &&
         !s->datumAxes && !s->datumCsys;
}

bool bodyMeshEmpty(kvfShape *shape, kglBody *body) {
  if (!body->lodGroup) return true;
  kotLodGroup *group = body->lodGroup;
  // Pruning may replace the group pointer, so it works on a local copy that is written back to the
  // body.
  bool empty = kvfLodGroupPrune(&group);
  body->lodGroup = group;
  (void)shape;
  return empty;
}

// Works from the inside out: shells are cleaned and dropped first, then regions left without
// shells, then bodies left without regions. The next pointer is read at each level before its
// element can be destroyed.
void cleanUp(kvfFile *file, kvfShape *shape) {
  uint32_t f = file->outputFlags;
  for (kglBody *body = shape->bodies; body;) {
    kglBody *nextBody = body->next;
    for (kglRegion *region = body->regions; region;) {
      kglRegion *nextRegion = region->next;
      for (kglShell *shell = region->shells; shell;) {
        kglShell *nextShell = shell->next;
        cleanShell(f, shell);
        if (shellEmpty(shell)) kglShellDestroy(shell);
        tick();
        shell = nextShell;
      }
      if (!region->shells) kglRegionDestroy(region);
      region = nextRegion;
    }
    // A body without regions is still kept when its own mesh group holds something. That group is
    // pruned only here, so a body with regions keeps it unpruned.
    if (!body->regions && bodyMeshEmpty(shape, body)) kglBodyDestroy(body);
    body = nextBody;
  }
}

// Entries of type 1 first, then type 0, then the rest, each in its order.
void orderEntries(kvfFile *file, kvfShape *shape) {
  // The order is collected first and the list relinked afterwards, as the passes themselves follow
  // the next pointers. Bodies of types 0, 1, 2, 1 come out as 1, 1, 0, 2.
  std::vector<kglBody *> order;
  for (int pass = 0; pass < 3; pass++)
    for (kglBody *body = shape->bodies; body; body = body->next) {
      int group = body->bodyType == 1 ? 0 : body->bodyType == 0 ? 1 : 2;
      if (group == pass) order.push_back(body);
    }
  for (size_t i = 0; i < order.size(); i++)
    order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
  shape->bodies = order.empty() ? nullptr : order.front();
  uint32_t f = file->outputFlags;
  for (kglBody *body = shape->bodies; body; body = body->next) {
    // Types change only after the ordering, which therefore follows the original types. The two
    // tests run in turn: with both flags set, a type 1 becomes 0 and then 1 again, and a type 0
    // becomes 1.
    if (body->bodyType == 1 && (f & KVF_OUTPUT_SIDED_2)) body->bodyType = 0;
    if (body->bodyType == 0 && (f & KVF_OUTPUT_SIDED_1)) body->bodyType = 1;
  }
}

// Any single property counts. kvfFileOptimiseShape uses this to keep a shape that has no bodies
// left but still has properties to write.
bool holdsMassProperties(const kvfShape *shape) {
  const kvfMassProperties &m = shape->massProperties;
  return m.material || m.hasArea || m.hasVolume || m.hasMass || m.hasDensity || m.hasCentre ||
         m.hasInertia;
}

// A missing path or unreadable file is reported, but the function returns nothing, so the shape is
// written without the notice and its result does not change. On success the text passes to the
// notice and the notice to the shape.
void attachCopyright(kvfShape *shape, const char *path) {
  char *text = path && *path ? kpgFileReadText(path, KPG_READ_EMPTY_NULL | KPG_READ_TEXT) : nullptr;
  if (!text) {
    kpgError(KVF_ERROR_COPYRIGHT_FILE, 1, "Failed to load copyright file [%s]\n", ikvfShow(path));
    return;
  }
  kvfCopyright *notice = kvfCopyrightCreate();
  notice->text = text;
  kvfShapeAddCopyright(shape, notice);
}

// True only when the HPGL drawing writer is the sole writer; writeShape then gives the assembly no
// shape file name.
bool plotterOnly(const kvfFile *file) {
  return file->shapeWriterCount == 1 && file->shapeWriters[0] == kvfHpglShapeDrawingWrite;
}

// The flag and the null pointer go together: no later call tries to write this assembly again, and
// nothing can reach the freed shape.
void dropShape(kvfAssembly *assembly) {
  kvfShapeFree(assembly->shape);
  assembly->shape = nullptr;
  assembly->flags |= KVF_ASSEMBLY_SHAPE_WRITTEN;
}

// Steps 2 to 8 of writing one shape: name, preparation, notices, writers.
int writeShape(kvfFile *file, kvfAssembly *assembly) {
  // A name that is already set is kept.
  if (!assembly->shapeFileName && file->shapeWriterCount > 0 && !plotterOnly(file)) {
    char *name = kvfFileShapeFileName(file, assembly, "???");
    kvfAssemblySetShapeFileName(assembly, name);
    std::free(name);
  }
  // With no writer there is nothing to prepare for, so the shape is dropped at once and this
  // counts as success.
  if (file->shapeWriterCount == 0) {
    dropShape(assembly);
    return 0;
  }
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Optimising shape for Assembly [%s]\n", ikvfShow(assembly->name));
  // A face left out by its check or without its mesh, a markup without its
  // leaders, or a preparation pass that could not run, fails the shape as a
  // writer's error does; what remains is still written.
  int result = 0;
  // Direct mode skips the preparation, so the writers get the shape as it was filled.
  if (!(file->modeFlags & KVF_MODE_DIRECT) && kvfFileOptimiseShape(file, assembly) < 0) {
    kpgWarning(1, "Shape of Assembly [%s] is not prepared completely\n", ikvfShow(assembly->name));
    result = -1;
  }
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing Shape for Assembly [%s] to file [%s]\n",
               ikvfShow(assembly->name), ikvfShow(assembly->shapeFileName));
  // The preparation frees a shape that has nothing left to write. The file name is cleared, as no
  // file will be made, and a failure noted above is still returned.
  if (!assembly->shape) {
    kvfAssemblySetShapeFileName(assembly, nullptr);
    assembly->flags |= KVF_ASSEMBLY_SHAPE_WRITTEN;
    return result;
  }
  if (file->copyrightFile) {
    IKVF_MONITOR(KVF_MONITOR_SHAPE, "Got file copyright file [%s]\n", file->copyrightFile);
    attachCopyright(assembly->shape, file->copyrightFile);
  }
  // The notice of the file and the global one do not exclude each other: with both set, the shape
  // gets two.
  const char *global = ikvfString(file, "copyrightFile");
  if (global && *global) {
    IKVF_MONITOR(KVF_MONITOR_SHAPE, "Got global copyright file [%s]\n", global);
    attachCopyright(assembly->shape, global);
  }
  bool keep = false;
  for (int i = 0; i < file->shapeWriterCount; i++) {
    // A writer returns -1 for an error and 1 to keep the shape. All writers run even after one
    // fails, and a single 1 keeps the shape for good, so its memory then stays with the assembly.
    int written = file->shapeWriters[i](file, assembly);
    if (written == -1) result = -1;
    if (written == 1) keep = true;
  }
  if (keep) {
    assembly->flags |= KVF_ASSEMBLY_SHAPE_WRITTEN;
    return result;
  }
  dropShape(assembly);
  return result;
}

} // namespace

// Writes one assembly's shape at most once. Missing arguments, no shape and a shape already
// written all return 0, just like success.
int kvfFileWriteShape(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly || !assembly->shape || (assembly->flags & KVF_ASSEMBLY_SHAPE_WRITTEN))
    return 0;
  return writeShape(file, assembly);
}

// Walks first, its following siblings and everything below them. A failed shape makes the result
// -1 but does not stop the walk.
int kvfFileWriteShapes(kvfFile *file, kvfAssembly *first) {
  // Each node, then its children, then its next sibling; without recursion,
  // as a tree may be as deep as the paths of a model make it.
  int result = 0;
  std::vector<kvfAssembly *> resume;
  for (kvfAssembly *node = first; node;) {
    if (node->shape && !(node->flags & KVF_ASSEMBLY_SHAPE_WRITTEN) && writeShape(file, node) < 0)
      result = -1;
    if (node->firstChild) {
      // The sibling is put aside before going down and taken up when a branch ends. For A with
      // children B and C and a sibling D, D is pushed at A, then B and C are visited, then D is
      // popped.
      if (node->next) resume.push_back(node->next);
      node = node->firstChild;
    } else if (node->next) {
      node = node->next;
    } else if (!resume.empty()) {
      node = resume.back();
      resume.pop_back();
    } else {
      node = nullptr;
    }
  }
  return result;
}

// Does nothing with single-shape output; otherwise it writes this node alone, without its
// children.
int kvfFileWriteAssemblyShape(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly || (file->outputFlags & KVF_OUTPUT_SINGLE_SHAPE) || !assembly->shape)
    return 0;
  return kvfFileWriteShape(file, assembly);
}

int kvfFileWriteAssemblyTree(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly || (file->outputFlags & KVF_OUTPUT_SINGLE_SHAPE)) return 0;
  int result = kvfFileWriteShape(file, assembly);
  // Starting at the first child keeps the assembly's own siblings out. The children are written
  // even when the assembly's shape failed, and either failure gives -1.
  return kvfFileWriteShapes(file, assembly->firstChild) < 0 ? -1 : result;
}

// Shapes are filled by prepending faces and edge lists; the writers want
// them in the order they were added.
void kvfAssemblyShapeRestoreOrder(kvfAssembly *assembly) {
  // The flag lets the reversal happen once, as a second one would bring back the wrong order. It
  // is set even when there is no shape, so call this only after the shape is filled.
  if (!assembly || (assembly->flags & KVF_ASSEMBLY_ORDER_RESTORED)) return;
  for (kglBody *body = assembly->shape ? assembly->shape->bodies : nullptr; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next) {
        void *first = nullptr;
        if (shell->faces) {
          kglListReverse2(shell->faces, &first);
          shell->faces = static_cast<kglFace *>(first);
        }
        if (shell->edgeLists) {
          kglListReverse(shell->edgeLists, &first);
          shell->edgeLists = static_cast<kglEdgeList *>(first);
        }
      }
  assembly->flags |= KVF_ASSEMBLY_ORDER_RESTORED;
}

// Prepares the shape in a fixed order: tolerances, checks, meshes, level of detail, then removal
// and ordering. Returns -1 when something was lost or a pass failed, but still finishes. It may
// free the shape, so callers must look at assembly->shape again afterwards.
int kvfFileOptimiseShape(kvfFile *file, kvfAssembly *assembly) {
  kvfShape *shape = assembly ? assembly->shape : nullptr;
  if (!file || !shape) return 0;
  uint32_t f = file->outputFlags;
  // A tolerance given in percent needs the size of the assembly, unless the size of the source is
  // already in use.
  if ((file->toleranceFlags & KVF_TOL_PERCENT) && !(file->stateFlags & KVF_STATE_SOURCE_SIZE))
    kvfAssemblyCalcSize(file, assembly);
  if (!preTessellated(shape)) {
    // Single-shape output sets the tolerances to 0 before the size is calculated, so that no value
    // from an earlier shape remains in the file's settings.
    if (f & KVF_OUTPUT_SINGLE_SHAPE) {
      kglSetTolerance(0);
      kglTessSettingsSetTolerance(&file->tessSettings, 0);
      kvfAssemblyCalcSize(file, assembly);
    }
    double *t = assembly->shapeTolerances;
    // Only unset slots are filled: a maximum edge length of 5 already stored in t[1] stays 5. Slot
    // 0 is not handled here.
    if (t[1] == KGL_NOT_SET) t[1] = file->tessSettings.maxEdgeLength;
    if (t[2] == KGL_NOT_SET) t[2] = file->tessSettings.maxEdgeAngle;
    if (t[3] == KGL_NOT_SET) t[3] = file->tessSettings.maxChordHeight;
  }
  // One value for all of the shape's curves and faces.
  const kglTessSettings tess = file->tessSettings;
  if (shape->meshGroup) kotGroupStrokeTexts(shape->meshGroup);
  kvfAssemblyShapeRestoreOrder(assembly);
  // The check comes before the meshing, so a face that fails it is not tessellated.
  int lost = checkFaces(assembly, shape, &tess);
  eachShell(shape, [&](kglBody *body, kglShell *shell) {
    lost += prepareShell(file, assembly, body, shell, &tess);
  });
  // Needs the mesh group, which may not exist until faces and edges have been meshed.
  growBox(assembly);
  // The level-of-detail pass runs whatever was lost before; two lost faces give -1 even when it
  // succeeds.
  int prepared = kvfFileOptimiseLods(file, assembly) < 0 || lost > 0 ? -1 : 0;
  cleanUp(file, shape);
  orderEntries(file, shape);
  if (f & KVF_OUTPUT_MASS_PROPS) kvfAssemblyCalcMassProps(file, assembly);
  // A shape without bodies survives only for mass properties that are both wanted and present. The
  // null pointer tells writeShape that there is nothing to write.
  if (!shape->bodies && !((f & KVF_OUTPUT_MASS_PROPS) && holdsMassProperties(shape))) {
    kvfShapeFree(shape);
    assembly->shape = nullptr;
  }
  return prepared;
}

// Finds the red datum curve appearance by name or makes it on first use. Returns null when the
// file has no appearance store.
kappAppearance *kvfFileGetDatumCurveAppearance(kvfFile *file) {
  if (!file || !file->appearances) return nullptr;
  if (kappAppearance *found = kappFileFindAppearance(file->appearances, "qxDatumCurve"))
    return found;
  const float red[3] = {1, 0, 0};
  kappAppearance *appearance = kappAppearanceCreate();
  kappAppearanceSetName(appearance, "qxDatumCurve");
  appearance->material = kappFileGetColourMaterial(file->appearances, red);
  kappAppearance *kept = kappFileAddAppearance(file->appearances, appearance);
  // The store may answer with another appearance than the one offered; the new one is then freed
  // and the stored one returned.
  if (kept != appearance) kappAppearanceFree(appearance);
  return kept;
}

// Works like the curve's counterpart, but with a material of opacity 0.25, a quarter opaque.
kappAppearance *kvfFileGetDatumFaceAppearance(kvfFile *file) {
  if (!file || !file->appearances) return nullptr;
  if (kappAppearance *found = kappFileFindAppearance(file->appearances, "qxDatumFace"))
    return found;
  kappMaterial *material = kappMaterialCreate();
  material->opacity = 0.25f;
  kappMaterial *shared = kappFileAddMaterial(file->appearances, material);
  if (shared != material) kappMaterialFree(material);
  kappAppearance *appearance = kappAppearanceCreate();
  kappAppearanceSetName(appearance, "qxDatumFace");
  // Must be the shared material, as the one created above may just have been freed.
  appearance->material = shared;
  kappAppearance *kept = kappFileAddAppearance(file->appearances, appearance);
  if (kept != appearance) kappAppearanceFree(appearance);
  return kept;
}

// Compares exactly, without a tolerance: -0.0 counts as zero, 1e-30 does not.
int kvfVectorIsZero(float x, float y, float z) { return x == 0 && y == 0 && z == 0; }

// The assembly geometry adders: the one door through which geometry enters a
// node's shape. Each brings coordinates into output space (combined scale and
// up-axis turn), stamps the output-file object's current selection on the
// record and links it into the body, region and shell the selection names.
#include <cstdlib>

#include "ikvf.h"
#include "kapp.h"
#include "kot.h"

namespace {

constexpr int kLodScope = 1;    // attributes that select the shape's body
constexpr int kEntityScope = 2; // attributes merged into every added record

const kpgAttributeList *entityAttributes(kvfFile *file) { return &file->scopes[kEntityScope]; }

// Fills in what the record lacks, so attributes the caller has already set on it win over the
// current entity attributes.
void addMissing(kvfFile *file, kpgAttributeList *attributes) {
  kpgAttributeListAddMissing(attributes, entityAttributes(file));
}

// Nodes start without a shape; going through here lets the adders work on a fresh node without a
// separate creation step.
kvfShape *shapeOf(kvfAssembly *node) {
  if (!node->shape) kvfAssemblyCreateShape(node);
  return node->shape;
}

// The surfaceless face of the current shell that holds loose mesh primitives
// of the current appearance and entity attributes.
kglFace *looseFace(kvfFile *file, kvfAssembly *node) {
  // The search stays inside the current shell, so a change of body, region or shell key starts new
  // loose faces even under the same appearance.
  kglShell *shell = kvfAssemblyGetShell(file, node);
  for (kglFace *face = shell->faces; face; face = face->next)
    if (!face->surface && face->appearance == file->currentAppearance &&
        kpgAttributeListCompare(&face->attributes, entityAttributes(file)) == 0)
      return face;
  kglFace *face = kglFaceAlloc();
  face->appearance = file->currentAppearance;
  // The attributes are copied rather than referenced, so later changes of the file's selection
  // leave this face, and the comparison above, as they were.
  kpgAttributeListCopy(&face->attributes, entityAttributes(file));
  kglShellAddFace(shell, face);
  return face;
}

// The group is made on first use and then known in two places: the face finds its own mesh through
// it, and the shape's mesh group lists it among all meshes. Setting face->mesh alone would leave
// the mesh out of the shape.
kotLodGroup *faceLodGroup(kvfAssembly *node, kglFace *face) {
  if (!face->mesh) {
    face->mesh = kotLodGroupCreate();
    kotGroupAddLodGroup(shapeOf(node)->meshGroup, face->mesh);
  }
  return face->mesh;
}

// Tells the line objects of a tessellated datum plane from the others, which are coloured
// differently in kvfAssemblyTessellateFace.
bool hasLines(const kotObject *object) { return object->lines != nullptr; }

} // namespace

// ---------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------

kvfShape *kvfAssemblyCreateShape(kvfAssembly *node) {
  // A node holds one shape: asking again keeps the one it has.
  if (!node->shape) node->shape = kvfShapeCreate();
  return node->shape;
}

// The body is chosen by the file's LOD kind and key together with the attributes of the LOD scope,
// and made when the shape has none that fits.
kglBody *kvfAssemblyGetShapeLod(kvfFile *file, kvfAssembly *node) {
  return kvfShapeGetCreateLod(shapeOf(node), file->lodKind, file->lodKey, &file->scopes[kLodScope]);
}

// Walks the selection down: the body from the LOD settings, the region from regionKey, the shell
// from shellKey. The record adders resolve their target here at the moment of adding, so the
// selection must be set before the call.
kglShell *kvfAssemblyGetShell(kvfFile *file, kvfAssembly *node) {
  kglBody *body = kvfAssemblyGetShapeLod(file, node);
  return kglRegionGetShell(kglBodyGetRegion(body, file->regionKey), file->shellKey);
}

// Edges carry no appearance of their own here; the list does. An edge therefore goes into a list
// whose appearance, attributes and line style all equal the current ones, and a change in one of
// the three opens a new list in the same shell.
kglEdgeList *kvfAssemblyGetEdgeList(kvfFile *file, kvfAssembly *node) {
  kglShell *shell = kvfAssemblyGetShell(file, node);
  for (kglEdgeList *list = shell->edgeLists; list; list = list->next)
    if (list->appearance == file->currentAppearance &&
        kpgAttributeListCompare(&list->attributes, entityAttributes(file)) == 0 &&
        kglEdgeLineStyleCompare(list->lineStyle, file->currentLineStyle) == 0)
      return list;
  kglEdgeList *list = kglEdgeListAlloc();
  list->appearance = file->currentAppearance;
  kglEdgeListSetLineStyle(list, file->currentLineStyle);
  kpgAttributeListCopy(&list->attributes, entityAttributes(file));
  kglShellAddEdgeList(shell, list);
  return list;
}

// A shell gets one wireframe from here, whatever the current appearance or line style: the first
// existing one is used again.
kglWireframe *kvfAssemblyGetWireframe(kvfFile *file, kvfAssembly *node) {
  kglShell *shell = kvfAssemblyGetShell(file, node);
  if (shell->wireframes) return shell->wireframes;
  kglWireframe *wireframe = kglWireframeAlloc();
  kglShellAddWireframe(shell, wireframe);
  return wireframe;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

namespace {

// A datum in output units with the current appearance and the missing entity
// attributes, appended to the current shell.
template <typename D>
void addDatum(kvfFile *file, kvfAssembly *node, D *datum, void (*toOutput)(kvfFile *, D *),
              void (*add)(kglShell *, D *)) {
  // The conversion changes the caller's record in place, so a record must pass through here once;
  // a second pass would scale and turn it again.
  toOutput(file, datum);
  datum->appearance = file->currentAppearance;
  addMissing(file, &datum->attributes);
  add(kvfAssemblyGetShell(file, node), datum);
}

} // namespace

void kvfAssemblyAddDatumPoint(kvfFile *file, kvfAssembly *node, kglDatumPoint *datum) {
  addDatum(file, node, datum, kvfFileTransformDatumPoint, kglShellAddDatumPoint);
}

// The axis is the datum here that also takes the current line style; the rest follows the common
// path of addDatum.
void kvfAssemblyAddDatumAxis(kvfFile *file, kvfAssembly *node, kglDatumAxis *datum) {
  kglDatumAxisSetLineStyle(datum, file->currentLineStyle);
  addDatum(file, node, datum, kvfFileTransformDatumAxis, kglShellAddDatumAxis);
}

void kvfAssemblyAddDatumCsys(kvfFile *file, kvfAssembly *node, kglDatumCsys *datum) {
  addDatum(file, node, datum, kvfFileTransformDatumCsys, kglShellAddDatumCsys);
}

// Takes the face in model space and converts it with what it holds at this moment, so the surface
// and loops must be attached first, as kvfAssemblyCreateFace does. The current appearance replaces
// one the face already had, while its own attributes are kept.
void kvfAssemblyAddFace(kvfFile *file, kvfAssembly *node, kglFace *face) {
  kvfFileTransformFace(file, face);
  face->appearance = file->currentAppearance;
  addMissing(file, &face->attributes);
  kglShellAddFace(kvfAssemblyGetShell(file, node), face);
}

kglFace *kvfAssemblyCreateFace(kvfFile *file, kvfAssembly *node, kglSurface *surface,
                               kglLoop *loops) {
  kglFace *face = kglFaceAlloc();
  kglFaceSetSurface(face, surface);
  while (loops) {
    // The successor is read before the loop is cut from the caller's chain, since adding it to the
    // face relinks it. The chain belongs to the face afterwards.
    kglLoop *next = loops->next;
    loops->next = nullptr;
    kglFaceAddLoop(face, loops);
    loops = next;
  }
  kvfAssemblyAddFace(file, node, face);
  return face;
}

// Sets a flag on the face and nothing else, so it works before or after the face is added; file
// and node are not used.
void kvfAssemblyMarkFaceWireframe(kvfFile *file, kvfAssembly *node, kglFace *face) {
  (void)file, (void)node;
  face->edgesToWireframe = 1;
}

// Unlike the datums, markup is not given the current appearance; it gets the conversion and the
// missing attributes.
void kvfAssemblyAddMarkup(kvfFile *file, kvfAssembly *node, kglMarkup *markup) {
  kvfFileTransformMarkup(file, markup);
  addMissing(file, &markup->attributes);
  kglShellAddMarkup(kvfAssemblyGetShell(file, node), markup);
}

// For edges drawn with appearance and line style, which come from the edge list chosen at this
// call. An edge without a curve is accepted and added unconverted.
void kvfAssemblyAddWireEdge(kvfFile *file, kvfAssembly *node, kglEdge *edge) {
  if (edge->curve) kvfFileTransformCurve(file, edge->curve);
  kglEdgeListAddEdge(kvfAssemblyGetEdgeList(file, node), edge);
}

// Differs from kvfAssemblyAddWireEdge in its target: the shell's wireframe, which does not
// separate edges by appearance, line style or attributes.
void kvfAssemblyAddEdge(kvfFile *file, kvfAssembly *node, kglEdge *edge) {
  if (edge->curve) kvfFileTransformCurve(file, edge->curve);
  kglWireframeAddEdge(kvfAssemblyGetWireframe(file, node), edge);
}

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------

kotObject *kvfAssemblyGetFaceMesh(kvfFile *file, kvfAssembly *node, kglFace *face) {
  // Near 0 and far -1 select the level used when the caller gives no range;
  // kvfAssemblyAddFaceMeshObject passes its own range in the same two places.
  kotLod *lod = kotLodGroupGetLod(faceLodGroup(node, face), 0, -1, nullptr);
  // Objects are kept apart by appearance and vertex format key, so switching either of them on the
  // file makes the next primitives go to another object of the same level.
  return kotLodGetObject(lod, file->currentAppearance, file->vertexFormatKey);
}

// The face is looked up afresh for each primitive, which is how a change of appearance, attributes
// or shell between two calls takes effect.
kotObject *kvfAssemblyGetMeshObject(kvfFile *file, kvfAssembly *node) {
  return kvfAssemblyGetFaceMesh(file, node, looseFace(file, node));
}

// Makes a new object on every call, even when the level already holds one with the same appearance
// and key; kvfAssemblyGetFaceMesh is the one that reuses.
kotObject *kvfAssemblyAddFaceMeshObject(kvfFile *file, kvfAssembly *node, kglFace *face,
                                        float nearValue, float farValue) {
  kotLod *lod = kotLodGroupGetLod(faceLodGroup(node, face), nearValue, farValue, nullptr);
  lod->nearValue = nearValue;
  lod->farValue = farValue;
  kotObject *object = kotObjectCreate();
  object->appearance = file->currentAppearance;
  object->key = file->vertexFormatKey;
  kotLodAddObject(lod, object);
  return object;
}

// -1 when the face could not be tessellated (the tessellation names it): the
// caller's shape then lacks that face's mesh.
int kvfAssemblyTessellateFace(kvfFile *file, kvfAssembly *node, kglFace *face) {
  // A face that already has a mesh counts as done, so repeated calls do no work. This includes a
  // mesh begun through kvfAssemblyGetFaceMesh.
  if (face->mesh) return 0;
  kvfShape *shape = shapeOf(node);
  if (face->datumKind != 1)
    return kglFaceTessellate(ikvfMeshGroup(shape), face, 1, &file->tessSettings) ? 0 : -1;
  // Datum planes are tessellated in mode 3 when the output asks for the plane's face and in mode 2
  // otherwise; ordinary faces use mode 1 above.
  int mode = (file->outputFlags & KVF_OUTPUT_DATUM_PLANE_FACE) ? 3 : 2;
  kotLodGroup *mesh = kglFaceTessellate(ikvfMeshGroup(shape), face, mode, &file->tessSettings);
  if (!mesh) return -1;
  for (kotLod *lod = mesh->lods; lod; lod = lod->next)
    for (kotObject *object = lod->objects; object; object = object->next) {
      // Objects without lines get the file's datum face appearance. Line objects keep the face's
      // own appearance and fall back to the datum curve one when the face has none.
      if (!hasLines(object))
        object->appearance = kvfFileGetDatumFaceAppearance(file);
      else
        object->appearance =
            face->appearance ? face->appearance : kvfFileGetDatumCurveAppearance(file);
    }
  return 0;
}

namespace {

// Position and normal in output space, in the caller's arrays' copies.
struct OutputVertex {
  float p[3];
  float n[3];
  // Points at n inside this same object, or stays null when no normal was given. A copy of the
  // struct would still point into the first one, so use it as a local and pass it on by its
  // members.
  const float *normal = nullptr;

  OutputVertex(kvfFile *file, const float position[3], const float *givenNormal) {
    for (int i = 0; i < 3; i++) p[i] = position[i];
    kvfFileTransformFloatPoint(file, p);
    if (!givenNormal) return;
    for (int i = 0; i < 3; i++) n[i] = givenNormal[i];
    // The normal gets the axis turn without the scale, since scaling would change its length.
    kvfFileAxisSwapFloatDirection(file, n);
    normal = n;
  }
};

} // namespace

kotVertex *kvfAssemblyAddVertex(kvfFile *file, kvfAssembly *node, int format,
                                const float position[3], const float *normal, const float *colour,
                                const float *uv) {
  OutputVertex v(file, position, normal);
  kotGroup *group = shapeOf(node)->meshGroup;
  // Outside direct mode the group's plain adder is enough. In direct mode the group may refuse the
  // vertex, and a loose one is then made from the same converted values, so the caller still has a
  // vertex to build with.
  if (!(file->modeFlags & KVF_MODE_DIRECT))
    return kotGroupAddVertex(group, format, v.p, v.normal, colour, uv);
  int refused = 0;
  kotVertex *vertex = kotGroupAddVertexChecked(group, format, v.p, v.normal, colour, uv, &refused);
  return refused ? kotVertexCreateLoose(group, format, v.p, v.normal, colour, uv) : vertex;
}

// Same conversion of position and normal as kvfAssemblyAddVertex; colour, uv and the extra vector
// are handed on as given.
kotVertex *kvfAssemblyAddVertexEx(kvfFile *file, kvfAssembly *node, int format,
                                  const float position[3], const float *normal, const float *colour,
                                  const float *uv, const float *vector) {
  OutputVertex v(file, position, normal);
  return kotGroupAddVertexEx(shapeOf(node)->meshGroup, format, v.p, v.normal, colour, uv, vector);
}

namespace {

// The loose mesh object, with the group its primitives are counted in.
kotObject *looseObject(kvfFile *file, kvfAssembly *node, kotGroup *&group) {
  kotObject *object = kvfAssemblyGetMeshObject(file, node);
  // Read after the object is fetched: that call creates the node's shape when it is missing, and
  // before it node->shape may be null.
  group = node->shape->meshGroup;
  return object;
}

} // namespace

// The vertices must come from kvfAssemblyAddVertex or its Ex form on the same node, because they
// are already in output space and counted in that node's mesh group. The result is 0, or -1 when
// the object did not take the triangle.
int kvfAssemblyAddTriangle(kvfFile *file, kvfAssembly *node, kotVertex *v0, kotVertex *v1,
                           kotVertex *v2) {
  kotGroup *group;
  kotObject *object = looseObject(file, node, group);
  return kotObjectAddTriangle(group, object, v0, v1, v2) ? 0 : -1;
}

int kvfAssemblyAddLine(kvfFile *file, kvfAssembly *node, kotVertex *v0, kotVertex *v1) {
  kotGroup *group;
  kotObject *object = looseObject(file, node, group);
  return kotObjectAddLine(group, object, v0, v1) ? 0 : -1;
}

int kvfAssemblyAddPoint(kvfFile *file, kvfAssembly *node, kotVertex *vertex) {
  kotGroup *group;
  kotObject *object = looseObject(file, node, group);
  return kotObjectAddPoint(group, object, vertex) ? 0 : -1;
}

// The adder gives no result to pass on, so polylines, fans and strips report 0.
int kvfAssemblyAddPolyline(kvfFile *file, kvfAssembly *node, int count, kotVertex **vertices) {
  kotGroup *group;
  kotObject *object = looseObject(file, node, group);
  kotObjectAddPolyline(group, object, count, vertices);
  return 0;
}

int kvfAssemblyAddFan(kvfFile *file, kvfAssembly *node, int count, kotVertex **vertices) {
  kotGroup *group;
  kotObject *object = looseObject(file, node, group);
  kotObjectAddFan(group, object, count, vertices);
  return 0;
}

int kvfAssemblyAddStrip(kvfFile *file, kvfAssembly *node, int count, kotVertex **vertices) {
  kotGroup *group;
  kotObject *object = looseObject(file, node, group);
  kotObjectAddStrip(group, object, count, vertices);
  return 0;
}

// Hands back the triangulation's own result, not the 0 or -1 of the neighbouring adders. The
// points and the normal go to it unconverted.
int kvfAssemblyAddPolygon(kvfFile *file, kvfAssembly *node, int flags, int count,
                          kotVertex **vertices, const double (*points)[2], const double *normal) {
  kotGroup *group;
  kotObject *object = looseObject(file, node, group);
  return kotGroupTriangulatePolygon(group, flags, object, count, vertices, points, normal, nullptr);
}

void kvfAssemblyAddText(kvfFile *file, kvfAssembly *node, kotVertex *anchor, const float xAxis[3],
                        const float yAxis[3], const char *text) {
  float x[3] = {xAxis[0], xAxis[1], xAxis[2]}, y[3] = {yAxis[0], yAxis[1], yAxis[2]};
  // The axes go through the point conversion, not the direction one, so that their lengths take
  // the scale along with the turn. The local copies keep the caller's arrays unchanged. The anchor
  // is a finished vertex and is not converted again.
  kvfFileTransformFloatPoint(file, x);
  kvfFileTransformFloatPoint(file, y);
  kotGroup *group;
  kotObject *object = looseObject(file, node, group);
  kotObjectAddText(group, object, anchor, x, y, text);
}

void kvfAssemblyMergeChildShapes(kvfFile *file, kvfAssembly *node, int flags) {
  if (!file || !node) return;
  // A node without children that is an instance stands for its library node, so the merge then
  // changes the shared node and shows in its other instances too.
  if (!node->firstChild && node->instance) node = node->instance;
  if (!node->firstChild) return;
  if (!kvfAssemblyIsMultiBody(node)) return;
  for (kvfAssembly *child = node->firstChild; child; child = child->next) {
    kvfAssembly *source = child->shape                                ? child
                          : child->instance && child->instance->shape ? child->instance
                                                                      : nullptr;
    if (source) {
      double m[16];
      kglTransformMultiply(m, node->transform, source->transform);
      if (!node->shape) {
        // A shape that still lies in a file is loaded first, so that the children are added to it;
        // an empty shape is made when there is no file name or loading left none.
        if (node->shapeFileName) kvfAssemblyLoadShape(file, node, flags);
        if (!node->shape) kvfAssemblyCreateShape(node);
      }
      kvfShapeMerge(node->shape, source->shape, m, nullptr, 1);
    }
    node->stateFlags |= KVF_ASSEMBLY_CHILDREN_MERGED;
  }
  // The shape now differs from what was written, so the mark is cleared.
  node->flags &= ~KVF_ASSEMBLY_SHAPE_WRITTEN;
}

// Removes objects without primitives, then levels without objects, then the group itself. Returns
// 1 when no group is left, with the caller's pointer set to null, and 0 when some level remains.
int kvfLodGroupPrune(kotLodGroup **place) {
  kotLodGroup *group = *place;
  if (!group) return 1;
  for (kotLod *lod = group->lods; lod;) {
    // The successor is saved first because the level may be deleted in this pass; the objects
    // below are walked in the same way.
    kotLod *nextLod = lod->next;
    for (kotObject *object = lod->objects; object;) {
      kotObject *next = object->next;
      // One kind of primitive is enough to keep the object, so an object holding a single text
      // stays.
      if (!object->triangles && !object->lines && !object->points && !object->texts)
        kotObjectDelete(object);
      object = next;
    }
    if (!lod->objects) kotLodDelete(lod);
    lod = nextLod;
  }
  if (group->lods) return 0;
  kotLodGroupDelete(group);
  *place = nullptr;
  return 1;
}

// The least of the geometry model's text dump that the edge mesh and face
// check traces need: a line saying that the dump is not built yet.
#include "ikgl.h"

void kglEdgeDumpBlock(const kglEdge *edge, int indent) {
  kpgPrint("%*sEdge %d: the text dump is not built yet\n", indent, "", edge ? edge->id : 0);
}

void kglFaceDump(const kglFace *face, int indent) {
  kpgPrint("%*sFace %d: the text dump is not built yet\n", indent, "", face ? face->id : 0);
}

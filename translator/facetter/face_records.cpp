// The face and edge records of a solid's facetting data and the names of the
// attributes that carry them from the initialisation to the driver.
#include <cstdlib>

#include "rk_facetter.h"

// Turns attribute keys into their constant names, giving null for an unlisted key, and separately
// releases the face and edge arrays along with the buffers their records own.
const char *ogl_attribute_name(int key) {
  switch (key) {
    case BREP_SOL_OGL_DATA_HEADER:
      return "BREP_SOL_OGL_DATA_HEADER";
    case BREP_SOL_OGL_EDGE_LIST:
      return "BREP_SOL_OGL_EDGE_LIST";
    case BREP_FACE_OGL_NEDGES_LIST:
      return "BREP_FACE_OGL_NEDGES_LIST";
    case BREP_FACE_OGL_EDGE_LIST:
      return "BREP_FACE_OGL_EDGE_LIST";
    case BREP_EDGE_OGL_DATA:
      return "BREP_EDGE_OGL_DATA";
    case BREP_FACE_OGL_EDGE_CURVE_T:
      return "BREP_FACE_OGL_EDGE_CURVE_T";
    case BREP_FACE_OGL_EDGE_UV:
      return "BREP_FACE_OGL_EDGE_UV";
    case BREP_FACE_OGL_EDGE_TPT:
      return "BREP_FACE_OGL_EDGE_TPT";
    case BREP_FACE_OGL_EDGE_IPTS:
      return "BREP_FACE_OGL_EDGE_IPTS";
    default:
      return nullptr;
  }
}

// Either array may be null, which skips its loop; the counts must not exceed the records
// allocated.
void free_ogl_face_data(ogl_face_data *faces, ogl_edge_data *edges, int nfaces, int nedges) {
  for (int i = 0; edges && i < nedges; ++i) {
    std::free(edges[i].params);
    std::free(edges[i].point_ids);
    std::free(edges[i].uv);
  }
  for (int i = 0; faces && i < nfaces; ++i) {
    std::free(faces[i].loop_edges);
    std::free(faces[i].edges);
    // The uv arrays are read only when nuvals is positive, so a record with a zero count may leave
    // both pointers unset; the other pointers must be null or from malloc.
    if (faces[i].nuvals > 0) {
      std::free(faces[i].uvals);
      std::free(faces[i].vvals);
    }
  }
  // The record arrays go last because the loops read the member pointers out of them.
  std::free(edges);
  std::free(faces);
}

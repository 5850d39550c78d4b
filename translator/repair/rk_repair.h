// rk_repair: solid check and heal, face and edge repair, primitive solids and
// block copy and transform. So far it holds the curve services of the solid
// check (some of which the geometry kernel calls), the block passes that the
// entity-to-viewer writer runs (the explosion of the instance structure and
// the mirrored and scaled details among them), and the services of the
// writer's solid fix-up: face omission, the topology
// and geometric checks, face loop services, analysis attributes, face
// extraction with edge trimming, edge deletion and vertex merging, block
// copies, the face edge data with the loops on closed surfaces, the heal step
// (tolerance analysis and heal passes), and a least form of the face
// validation.
//
// Results: closure tests write their flag and range and return nothing; the
// iterations return 0 when they converged, non-zero otherwise;
// has_expand_node_attribute answers 1 or 0; the block passes return 0 when
// they did all their work and -1 when some of it was not done (each says
// what in the progress file).
//
// The declarations are in one header a topic (rk_repair_<topic>.h), each
// standing alone; this header includes them all.
#pragma once

// Installs the solid check's curve services in the geometry kernel; the
// program calls it once at start-up, before the kernel is used.
void rk_repair_install_kernel_calls(void);

// The declarations by topic.
#include "rk_repair_fit.h"
#include "rk_repair_face_loops.h"
#include "rk_repair_block.h"
#include "rk_repair_transform.h"
#include "rk_repair_curves.h"
#include "rk_repair_heal.h"
#include "rk_repair_edge_uv.h"
#include "rk_repair_structure.h"
#include "rk_repair_split_faces.h"

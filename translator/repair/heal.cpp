// The heal driver: up to three cycles of four passes over a solid, each
// repairing what the tolerance analysis marked (small edges, sliver faces,
// edge spikes, pinched faces), the analysis run again after every pass that
// tried a repair. With the removal of a face left without edges.
#include <vector>

#include "heal_internal.h"
#include "rk_shell.h"

using namespace heal;

namespace {

// Attribute keys under which the passes look up their measurements. Length and sliver width are
// single values, the edge widths one value per face entry, the last two 5 and 9 values.
constexpr int kLength = 5010, kSliver = 5025, kEdgeWidth = 5026, kCross = 5030, kNarrow = 5035;

// The first attribute of the key as at most n doubles: true with them.
bool read_doubles(gco_data *slots, int id, int key, int n, std::vector<double> &v, int *row) {
  // At least one element is kept, so that data() points at storage even when n is 0.
  v.assign(n > 0 ? n : 1, 0);
  int count = n;
  return find_attribute(slots, id, key, row) == 0 &&
         get_attribute_doubles(slots, id, *row, &count, v.data()) == 0;
}

// One state serves one pass. attempts counts failed repairs too and decides whether the analysis
// is run again; changed decides whether another cycle follows.
struct pass_state {
  int solid;
  double tol;
  int attempts = 0;
  bool changed = false;
};

int face_at(gco_block *block, int solid, int position) {
  return solid_face_at(solid_of(block, solid), position);
}

// A solid whose last face goes can lose its body during a repair, so the passes ask this before
// they touch its face list again.
bool solid_gone(gco_block *block, int solid) { return !block->slots[solid].body; }

// Pass 1: the edges shorter than tol, each from its first face.
void small_edge_pass(gco_block *block, pass_state &p) {
  // The face count is read afresh on each round because a repair can take faces out of the list.
  for (int i = 0; !solid_gone(block, p.solid) && i < solid_face_count(solid_of(block, p.solid));) {
    const int face = face_at(block, p.solid, i);
    bool face_gone = false;
    for (int k = 0;; ++k) {
      const gco_face *f = face_of(block, face);
      if (!f || k >= gco_face_entry_count(f)) break;
      const int edge = f->edgeptr[k];
      const gco_edge *e = edge > 0 ? edge_of(block, edge) : nullptr;
      std::vector<double> v;
      int row = -1;
      // An edge shared by two faces is tried only from faces[0], so it is not attempted twice in
      // one walk.
      if (!e || e->faces[0] != face || !read_doubles(block->slots, edge, kLength, 1, v, &row) ||
          !(v[0] < p.tol))
        continue;
      ++p.attempts;
      const int rc = remove_small_edge(block, edge, p.tol);
      if (rc != 0) {
        log_info("#AMSG00 Solid %d Face %d Small Edge remove FAILED (Error=%d)\n", p.solid, face,
                 rc);
        continue;
      }
      log_info("#AMSG00 Solid %d Face %d Small Edge REMOVED\n", p.solid, face);
      p.changed = true;
      if (!face_of(block, face)) {
        log_info("#AMSG00 Removal of small edge has led to removal of face\n");
        face_gone = true;
        break;
      }
      f = face_of(block, face);
      // When the removed edge's place is taken by the next one, k steps back so that this one is
      // not skipped: after a removal at 2, the former entry 3 is looked at as the new entry 2.
      if (k >= gco_face_entry_count(f) || f->edgeptr[k] != edge) --k;
    }
    if (solid_gone(block, p.solid)) return;
    // If the face has left the list, position i already holds its successor and i must stay. If
    // the face is gone but still listed there, i moves on, or the loop would not end.
    if (!face_gone || face_at(block, p.solid, i) == face) ++i;
  }
}

// Pass 2: the faces narrower than tol.
void sliver_pass(gco_block *block, pass_state &p) {
  for (int i = 0; !solid_gone(block, p.solid) && i < solid_face_count(solid_of(block, p.solid));) {
    const int face = face_at(block, p.solid, i);
    std::vector<double> v;
    int row = -1;
    // A negative width does not count as a measurement, and neither does one that is not a number,
    // since the comparisons are written to be false for it.
    if (!read_doubles(block->slots, face, kSliver, 1, v, &row) ||
        !(v[0] >= 0 && v[0] < 1.001 * p.tol)) {
      ++i;
      continue;
    }
    ++p.attempts;
    const int rc = remove_sliver_face(block, p.solid, face, p.tol);
    if (rc != 0) {
      log_info("#AMSG00 Error - Solid %d Sliver Face %d  NOT removed (Error=%d)\n", p.solid, face,
               rc);
      ++i;
      continue;
    }
    p.changed = true;
    if (!face_of(block, face)) {
      log_info("#AMSG00 Solid %d Sliver Face %d REMOVED\n", p.solid, face);
      continue; // the list has closed up
    }
    int key = 0, type = 0, count = 0;
    // The repair may have changed the face's attributes, so the row is deleted only if it still
    // holds the sliver key. This drops a width measured before the repair.
    if (get_attribute_info(block->slots, face, row, &key, &type, &count) == 0 && key == kSliver)
      delete_attribute(block->slots, face, row);
    log_info("#AMSG00 Solid %d Sliver Face %d DELETION FAILED\n", p.solid, face);
    ++i;
  }
}

// Pass 3: the faces with an edge-edge width below tol.
void spike_pass(gco_block *block, pass_state &p) {
  for (int i = 0; !solid_gone(block, p.solid) && i < solid_face_count(solid_of(block, p.solid));
       ++i) {
    const int face = face_at(block, p.solid, i);
    const gco_face *f = face_of(block, face);
    if (!f) continue;
    // The widths are matched to the entries by position, so n is the entry count before any
    // repair.
    const int n = gco_face_entry_count(f);
    std::vector<double> w;
    int row = -1;
    if (!read_doubles(block->slots, face, kEdgeWidth, n, w, &row)) continue;
    for (int k = 0; k < n; ++k) {
      f = face_of(block, face);
      if (!f || k >= gco_face_entry_count(f)) break;
      if (f->edgeptr[k] <= 0 || !(w[k] >= 0 && w[k] < 1.01 * p.tol)) continue;
      ++p.attempts;
      const int rc = fix_face_all_edge_edge_width(block, face, n, w.data(), p.tol);
      if (rc != 0) {
        log_error("#AMSG00 Error=%d from fix_face_all_edge_edge_width (face %d from solid %d)\n",
                  rc, face, p.solid);
        // A failed repair leaves the loop going, and the next narrow entry of the same face is
        // tried.
        continue;
      }
      p.changed = true;
      f = face_of(block, face);
      if (f && gco_face_entry_count(f) == 0) {
        if (delete_empty_face(block, face) != 0)
          log_error("#AMSG00 Error deleting face %d from solid %d\n", face, p.solid);
        else
          log_info("#AMSG00 Removal of spike edge has led to removal of face\n");
        if (!solid_gone(block, p.solid) && check_solid_topology(block, p.solid) != 0)
          log_error("#AMSG00 Error with solid toplology after deleting face %d from solid %d\n",
                    face, p.solid);
      }
      // After a success the widths no longer need to match the face's entries, so the rest of them
      // are left until the analysis has measured again.
      break;
    }
  }
}

// Pass 4: faces that cross themselves, then faces with a narrow place.
void pinch_pass(gco_block *block, pass_state &p) {
  int n = solid_face_count(solid_of(block, p.solid));
  bool fixed = false;
  for (int walk = 0; walk < 2; ++walk) {
    // Only a repair in the first walk makes the second count the faces anew; fixed is therefore
    // not set by the second walk.
    if (walk == 1 && fixed) n = solid_face_count(solid_of(block, p.solid));
    for (int i = 0; i < n && !solid_gone(block, p.solid); ++i) {
      const int face = face_at(block, p.solid, i);
      std::vector<double> v;
      int row = -1;
      // For a face that crosses itself the presence of the attribute is enough. A narrow place
      // counts only if its third value is below tol.
      const bool marked =
          walk == 0 ? read_doubles(block->slots, face, kCross, 5, v, &row)
                    : read_doubles(block->slots, face, kNarrow, 9, v, &row) && v[2] < p.tol;
      if (face < 0 || !marked) continue;
      ++p.attempts;
      const int rc = heal_face(block, face, p.tol);
      if (rc == 0) {
        log_info("#AMSG00 Solid %d Pinched Face %d FIXED\n", p.solid, face);
        p.changed = true;
        fixed = walk == 0 || fixed;
      } else {
        log_info(walk == 0 ? "#AMSG00 Solid %d Pinched Face %d NOT fixed (err=%d)\n"
                           : "#AMSG00 Solid %d Pinched Face %d NOT fixed (Error=%d)\n",
                 p.solid, face, rc);
      }
    }
  }
}

} // namespace

// Refuses with -1 unless the face has no domains and its first edge count, where there is one, is
// zero. The face is unlisted before it is deleted, and the solid is looked at last, when its list
// no longer holds the face.
int delete_empty_face(gco_block *block, int face) {
  const gco_face *f = face_of(block, face);
  if (!f || f->ndom > 0 || (f->nedges && f->nedges[0] > 0)) return -1;
  // Read now because it is still needed after the face has been deleted.
  const int solid = f->solid;
  log_info("INFO  : deleting face %d from solid %d\n", face, solid);
  if (gco_bsolid *s = solid_of(block, solid)) unlist_face(s, face);
  if (is_face_surface_type(live_entity_type(block, f->surfid)))
    delete_gco_entity(block->slots, f->surfid);
  delete_gco_entity(block->slots, face);
  delete_solid_if_empty(block, solid);
  return 0;
}

// Returns -1 if an analysis failed in any cycle, even when a later one succeeds. Repairs that fail
// do not affect the result; they are only logged.
int heal_solid(gco_block *block, double tol, int solid) {
  int result = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    bool changed = false;
    for (int fix_opt = 1; fix_opt <= 4; ++fix_opt) {
      log_debug("INFO : Processing fix_opt=%d loop\n", fix_opt);
      pass_state p{solid, tol};
      if (!solid_gone(block, solid) && solid_face_count(solid_of(block, solid)) > 0) {
        if (fix_opt == 1) small_edge_pass(block, p);
        if (fix_opt == 2) sliver_pass(block, p);
        if (fix_opt == 3) spike_pass(block, p);
        if (fix_opt == 4) pinch_pass(block, p);
      }
      changed = changed || p.changed;
      // The slot gets an empty body and the open brep type, so that later code finds an entity
      // there and not a null body.
      if (solid_gone(block, solid)) {
        log_info("#AMSG00 Removal of small features has led to deletion of solid\n");
        const int none = 0;
        block->slots[solid].body = create_bsolid(2400, 1, 1, &none, nullptr);
        if (block->slots[solid].body && block->slots[solid].header)
          block->slots[solid].header->type = GCO_OPEN_BREP;
        return result;
      }
      // Passes read measurements stored as attributes, so these are renewed before the next pass
      // whenever a repair was tried.
      if (p.attempts > 0 && solid_face_count(solid_of(block, solid)) > 0 &&
          check_viewer_tols(block, solid, tol, tol, tol) != 0) {
        log_error("Error in analysis for solid id %d\n", solid);
        result = -1;
        // Leaves only the passes of this cycle; a further cycle still follows if something was
        // changed.
        break;
      }
    }
    // A cycle that changed nothing would find the same marks again, so the remaining ones are
    // dropped.
    if (!changed) break;
  }
  return result;
}

// Least form of the annotation predicates and helpers: only what the stroke
// fonts use (the stroke-font test and the sorted, repeat-free code lists).
// The file that builds all of them replaces this one.
#include <algorithm>

#include "rk_shell.h"
#include "rk_stroke.h"

bool dim2_uses_stroke_font(const gco_dimension2 *dim2) {
  if (!dim2 || dim2->ntext <= 0 || !dim2->text) return false;
  for (int t = 0; t < dim2->ntext; ++t) {
    const Gco_char_block2 *block = dim2->text[t];
    for (int s = 0; block && block->stxt && s < block->nstxt; ++s) {
      const gco_dim2_stxt *stxt = block->stxt[s];
      if (stxt && stxt->params.font_id >= -5 && stxt->params.font_id <= -2) return true;
    }
  }
  return false;
}

// Ascending, like the bubble sort it stands for, but never quadratic: the
// needed-character lists carry every character of a block's annotations.
void sort_ints(int *list, int n) {
  if (list && n > 1) std::sort(list, list + n);
}

int remove_duplicate_ints(int *list, int &n) {
  if (!list || n <= 1) return 0;
  sort_ints(list, n);
  int kept = 1;
  for (int i = 1; i < n; ++i)
    if (list[i] != list[kept - 1]) list[kept++] = list[i];
  if (kept != n) log_debug("%d duplicate integers removed\n", n - kept);
  n = kept;
  return 0;
}

// Texture projection maps: the record with its defaults and the moves that
// place texture space over a mesh.
#include <cstdlib>

#include "ikot.h"
#include "kmd.h"

kotTextureMap *kotTextureMapCreate(void) {
  auto *map = static_cast<kotTextureMap *>(kpgCalloc(1, sizeof(kotTextureMap)));
  map->type = KOT_TEXTURE_PLANAR;
  map->unitU = map->unitV = 1;
  map->axisV = 2;
  for (int i = 0; i < 4; ++i) map->matrix[5 * i] = 1;
  map->wrapU = map->wrapV = 1;
  map->seamFix = 1;
  map->mirrorNegative = 1;
  map->scaleU = map->scaleV = 1;
  return map;
}

void kotTextureMapFree(kotTextureMap *map) { std::free(map); }

void kotTextureMapRotateX(kotTextureMap *map, float radians) {
  kmMatrixRotateX(map->matrix, radians);
}

void kotTextureMapRotateY(kotTextureMap *map, float radians) {
  kmMatrixRotateY(map->matrix, radians);
}

void kotTextureMapRotateZ(kotTextureMap *map, float radians) {
  kmMatrixRotateZ(map->matrix, radians);
}

// Every row, the translation included, scales by column.
void kotTextureMapScale(kotTextureMap *map, const float factors[3]) {
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 3; ++column) map->matrix[4 * row + column] *= factors[column];
}

void kotTextureMapTranslate(kotTextureMap *map, const float vector[3]) {
  kmMatrixTranslate(map->matrix, vector);
}

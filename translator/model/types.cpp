// The entity type table: kind word, body record, slot copy and the per-type
// free and copy of the body. A body record joins the dispatch by filling in
// its free and copy functions in its row.
#include "gco.h"

namespace {

void free_detail_body(void **body) { free_detail(reinterpret_cast<gco_detail **>(body)); }

void *copy_detail_body(void **body) { return copy_detail(reinterpret_cast<gco_detail **>(body)); }

constexpr gco_entity_type unsupported{nullptr, false, false, nullptr, nullptr};

// Rows: kind word, has a body, slot copy, body free, body copy.
constexpr gco_entity_type type_table[GCO_MAX_TYPE + 1] = {
    /* 0 */ {"redundant", false, false, nullptr, nullptr},
    /* 1 */ {"point", true, true, nullptr, nullptr},
    /* 2 */ {"conic", true, true, nullptr, nullptr},
    /* 3 */ {"string", true, true, nullptr, nullptr},
    /* 4 */ {"text", true, true, nullptr, nullptr},
    /* 5 */ unsupported,
    /* 6 */ {"pcurve", true, true, nullptr, nullptr},
    /* 7 */ {"psurface", true, true, nullptr, nullptr},
    /* 8 */ {"tcylinder", true, true, nullptr, nullptr},
    /* 9 */ {"srevolution", true, true, nullptr, nullptr},
    /* 10 */ {"rsurface", true, true, nullptr, nullptr},
    /* 11 */ {"dimension", true, false, nullptr, nullptr},
    /* 12 */ unsupported,
    /* 13 */ {"design", true, true, nullptr, nullptr},
    /* 14 */ {"drawing", true, false, nullptr, nullptr},
    /* 15 */ {"view", true, false, nullptr, nullptr},
    /* 16 */ {"espace", true, true, nullptr, nullptr},
    /* 17 */ unsupported,
    /* 18 */ unsupported,
    /* 19 */ unsupported,
    /* 20 */ unsupported,
    /* 21 */ unsupported,
    /* 22 */ {"plane", true, true, nullptr, nullptr},
    /* 23 */ {"vertex", true, true, nullptr, nullptr},
    /* 24 */ {"edge", true, true, nullptr, nullptr},
    /* 25 */ {"face", true, true, nullptr, nullptr},
    /* 26 */ {"brep", true, false, nullptr, nullptr},
    /* 27 */ {"brep", true, false, nullptr, nullptr},
    /* 28 */ {"fsol", true, true, nullptr, nullptr},
    /* 29 */ {"psol", true, true, nullptr, nullptr},
    /* 30 */ {"csol", true, false, nullptr, nullptr},
    /* 31 */ {"cylinder", true, true, nullptr, nullptr},
    /* 32 */ {"cone", true, true, nullptr, nullptr},
    /* 33 */ {"sphere", true, true, nullptr, nullptr},
    /* 34 */ {"torus", true, true, nullptr, nullptr},
    /* 35 */ {"detail", true, true, free_detail_body, copy_detail_body},
    /* 36 */ {"ditto", true, true, nullptr, nullptr},
    /* 37 */ {"dimension2", true, true, nullptr, nullptr},
    /* 38 */ {"xhatch", true, true, nullptr, nullptr},
    /* 39 */ {"cst", true, true, nullptr, nullptr},
    /* 40 */ {"constraint", true, true, nullptr, nullptr},
    /* 41 */ {"sketch", true, true, nullptr, nullptr},
    /* 42 */ {"expression", true, true, nullptr, nullptr},
    /* 43 */ unsupported,
    /* 44 */ {"comp_crv", true, true, nullptr, nullptr},
    // Groups are copied through set_detail_copy, never member by member.
    /* 45 */ {"group", true, true, free_detail_body, nullptr},
    /* 46 */ {"3d view", true, true, nullptr, nullptr},
    /* 47 */ {"fsol2", true, true, nullptr, nullptr},
    /* 48 */ {"material", true, true, nullptr, nullptr},
};

} // namespace

const gco_entity_type *gco_entity_type_info(int type) {
  if (type < 0 || type > GCO_MAX_TYPE || !type_table[type].kind) return nullptr;
  return &type_table[type];
}

const char *gco_entity_kind_word(int type) {
  const gco_entity_type *info = gco_entity_type_info(type);
  return info ? info->kind : "unsupported";
}

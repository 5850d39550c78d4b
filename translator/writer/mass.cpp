// Solid mass properties: the values that the CAD reader stored as attributes
// of a solid (and of the design entity when properties are grouped) go into
// the mass-property record of the node's shape, in metres and kilograms.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvf.h"
#include "writer_internal.h"

namespace {

// Density, volume, centre and material can each arrive under more than one key. Key 44444 is
// shared by several values, which are told apart by the attribute's name.
enum : int {
  KEY_MASS_PROPS = 80001,
  KEY_DENSITY = 80002,
  KEY_NAMED_VALUE = 44444,
  KEY_COG = 444448,
  KEY_INERTIA = 444449,
  KEY_SAM_TEXT = 84444,
  KEY_MATERIAL = 60000,
};

// What the attributes gave; a later value replaces an earlier one.
struct mass_values {
  // Each number starts at zero, so a value that no attribute gives stays zero.
  double volume = 0, area = 0, mass = 0, density = 0;
  double centre[3] = {0, 0, 0};
  double inertia[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // These flags tell a value that was given from a zero default. Area and centre have none, and an
  // empty material means none was found.
  bool has_volume = false, has_mass = false, has_density = false, has_inertia = false;
  std::string material;
};

bool named(const attribute &a, const char *name) { return strcmp(a.name, name) == 0; }

// Checks type and count before a caller indexes the values, so at_least must cover the highest
// index the caller reads, plus one.
bool doubles(const attribute &a, int at_least) {
  return a.value_type == 'd' && a.values && a.value_count >= at_least;
}

// Null means the attribute holds no text, so callers use the result as the test too. The pointer
// is into the attribute's own values.
const char *text(const attribute &a) {
  return a.value_type == 't' && a.values && a.value_count >= 1 ? a.values[0].t : nullptr;
}

// The density leading a "SAMDensity" text ("7850 kg/m3"); false when the
// text does not begin with a number.
bool sam_density(const char *value, double *density) {
  if (!value) return false;
  char digits[31];
  int n = 0;
  // Stops at 30 characters to leave room for the terminator. "7850 kg/m3" stops at the space and
  // gives 7850; a leading space or sign gives no digits and so false. The cast is needed because
  // isdigit is undefined for negative char values.
  while (n < 30 && value[n] && (isdigit(static_cast<unsigned char>(value[n])) || value[n] == '.')) {
    digits[n] = value[n];
    ++n;
  }
  if (n == 0) return false;
  digits[n] = '\0';
  *density = atof(digits);
  return true;
}

// The attributes that both passes read.
void read_common(const attribute &a, mass_values &m) {
  if (a.key == KEY_DENSITY && doubles(a, 1)) {
    m.density = a.values[0].d;
    m.has_density = true;
  } else if (a.key == KEY_COG && named(a, "COG M") && doubles(a, 3)) {
    for (int i = 0; i < 3; ++i) m.centre[i] = a.values[i].d;
  } else if (a.key == KEY_SAM_TEXT && named(a, "SAMDensity")) {
    // The parser writes its result only after finding a digit, so unreadable text leaves an
    // earlier density in place.
    if (sam_density(text(a), &m.density)) m.has_density = true;
  } else if (a.key == KEY_NAMED_VALUE && doubles(a, 1)) {
    double value = a.values[0].d;
    if (named(a, "MASS Kg")) {
      m.mass = value;
      m.has_mass = true;
    } else if (named(a, "INERTIA VOLUME M^3")) {
      // Named values are taken unscaled, unlike those of key 80001, and a zero here also counts as
      // given.
      m.volume = value;
      m.has_volume = true;
    } else if (named(a, "INERTIA WET AREA M^2")) {
      m.area = value;
    }
  }
}

// Key 80001: volume, area and centre in model units.
void read_model_values(const attribute &a, mass_values &m) {
  // With a unit factor of 1, d is 1000, so a volume of 2000000 becomes 0.002 and an area of
  // 2000000 becomes 2.
  const double d = 1000.0 / model_unit_factor; // model units per metre
  double volume = a.values[0].d, area = a.values[1].d;
  // A volume or area that is zero or negative is treated as not given and leaves the earlier value
  // alone.
  if (volume > 0) {
    m.volume = volume / (d * d * d);
    m.has_volume = true;
  }
  if (area > 0) {
    m.area = area / (d * d);
  }
  for (int i = 0; i < 3; ++i) {
    double c = a.values[2 + i].d;
    // Each coordinate is judged by itself: a zero keeps what an earlier attribute set for that
    // axis.
    if (c != 0) m.centre[i] = c / d;
  }
}

void read_solid(const attribute &a, mass_values &m) {
  // The count must be exactly 5, because read_model_values indexes volume, area and three
  // coordinates without checking again.
  if (a.key == KEY_MASS_PROPS && a.value_type == 'd' && a.values && a.value_count == 5) {
    read_model_values(a, m);
  } else if (a.key == KEY_MATERIAL && text(a)) {
    m.material = text(a);
  } else if (a.key == KEY_INERTIA && doubles(a, 9)) {
    log_debug("INERTIA TENSOR MATRIX g/mm2\n");
    for (int i = 0; i < 9; ++i) m.inertia[i] = a.values[i].d;
    m.has_inertia = true;
  } else if (a.key == KEY_NAMED_VALUE && named(a, "MATERIAL") && text(a)) {
    m.material = text(a);
  } else {
    // Whatever the branches above do not take is offered to the common reader, so the solid's own
    // density, centre and named values replace those of the first pass.
    read_common(a, m);
  }
}

// An entity that is not live, or has no attribute list, gives no calls, so callers need not test
// for either.
template <typename F>
void each_attribute(gco_data *slots, int id, F f) {
  if (!writer_is_live(slots, id)) return;
  const attribute_list *list = slots[id].attributes;
  for (int i = 0; list && i < list->count; ++i) f(list->items[i]);
}

// Creates the node's shape when it has none; null means that creation failed.
kvfMassProperties *shape_record(kvfAssembly *node) {
  kvfShape *shape = node->shape ? node->shape : kvfAssemblyCreateShape(node);
  return shape ? &shape->massProperties : nullptr;
}

// Without write_mass_props only a density (and its material) is kept.
void density_only(kvfAssembly *node, gco_data *slots, int solid) {
  log_info("Write mass props (material) NOT enabled - check for density\n");
  mass_values m;
  // Density counts here only under key 80002, and only the solid's own attributes are read.
  each_attribute(slots, solid, [&](const attribute &a) {
    if (a.key == KEY_DENSITY && doubles(a, 1)) {
      m.density = a.values[0].d;
      m.has_density = true;
    } else if ((a.key == KEY_NAMED_VALUE && named(a, "MATERIAL")) || a.key == KEY_MATERIAL) {
      if (text(a)) m.material = text(a);
    }
  });
  // Leaving before shape_record means that no shape is created for a solid without a density, even
  // if a material was found.
  if (!m.has_density) return;
  kvfMassProperties *record = shape_record(node);
  if (!record) return;
  log_info("density  %f\n", m.density);
  record->density = m.density;
  record->hasDensity = 1;
  if (!m.material.empty()) {
    log_info("material %s\n", m.material.c_str());
    kvfMassPropSetMaterial(record, m.material.c_str());
  }
}

// The tensor in the output file's units; the values were read in grams and
// millimetres.
void write_inertia(kvfFile *file, kvfMassProperties *record, const mass_values &m) {
  if (writer_options.no_inertia) {
    log_info("Inertia values not set - allow RodoZora to calculate\n");
    return;
  }
  if (!m.has_inertia) return;
  // Without a file the scale is taken as 1.
  double scale = file ? file->modelUnit : 1.0;
  double mass_factor = 1, length_factor = 1;
  int mass_unit = kvfMassUnitFromScale(scale), length_unit = kvfLengthUnitFromScale(scale);
  if (mass_unit == 4) {
    log_debug("Mass unit kg\n");
  } else if (mass_unit == 5) {
    log_debug("Mass unit g\n");
    mass_factor = 1000;
  } else {
    // An unexpected unit is only logged: its factor stays 1 and the tensor is still written.
    log_debug("Unexpected mass unit - %d\n", mass_unit);
  }
  if (length_unit == 4) {
    log_debug("Length unit m\n");
  } else if (length_unit == 7) {
    log_debug("Length unit mm\n");
    length_factor = 1000000;
  } else {
    log_debug("Unexpected length unit - %d\n", length_unit);
  }
  for (int i = 0; i < 9; ++i) {
    double value = m.inertia[i];
    // The zero test must come before the scaling. A value of 0.5 divided by 1000000 is 5e-7, which
    // would fall under the 1e-6 limit and be lost.
    if (!snap_to_zero(value)) value = value / mass_factor / length_factor / 1000000.0;
    record->inertia[i] = value;
  }
  for (int row = 0; row < 3; ++row)
    log_info("Inertia  %f %f %f\n", record->inertia[3 * row], record->inertia[3 * row + 1],
             record->inertia[3 * row + 2]);
  record->hasInertia = 1;
}

// The caller must have a mass and a record. Other values go out as gathered, and the inertia sets
// its own flag because it may be left out.
void write_record(kvfFile *file, kvfMassProperties *record, const mass_values &m) {
  log_info("material %s\n", m.material.c_str());
  kvfMassPropSetMaterial(record, m.material.c_str());
  log_info("area     %f\n", m.area);
  record->area = m.area;
  record->hasArea = 1;
  log_info("mass     %f\n", m.mass);
  record->mass = m.mass;
  record->hasMass = 1;
  log_info("vol      %f\n", m.volume);
  record->volume = m.volume;
  record->hasVolume = 1;
  log_info("density  %f\n", m.density);
  record->density = m.density;
  record->hasDensity = 1;
  log_info("CofG     %f %f %f\n", m.centre[0], m.centre[1], m.centre[2]);
  for (int i = 0; i < 3; ++i) record->centre[i] = m.centre[i];
  record->hasCentre = 1;
  write_inertia(file, record, m);
}

} // namespace

// Changes the caller's value in place and returns 1 when it did. Exactly 1e-6 is kept, while a NaN
// fails the comparison and becomes 0.
int snap_to_zero(double &value) {
  if (std::fabs(value) >= 1e-6) return 0;
  value = 0;
  return 1;
}

void add_mass_props_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int solid, int,
                       int design) {
  if (!node || !writer_is_live(slots, solid)) return;
  if (!writer_options.write_mass_props) {
    density_only(node, slots, solid);
    return;
  }
  log_info("Write mass props (material) enabled\n");
  mass_values m;
  // The order of the passes sets the precedence: values grouped on the design entity come first,
  // then the solid's own replace them. Without grouping both passes read the solid, and the second
  // repeats the common values.
  each_attribute(slots, writer_options.group_mprops ? design : solid,
                 [&](const attribute &a) { read_common(a, m); });
  each_attribute(slots, solid, [&](const attribute &a) { read_solid(a, m); });
  // A mass worked out from volume and density replaces a stored one: 0.002 times 7850 gives 15.7.
  // This must follow both passes, since either factor may come from either one.
  if (m.has_density && m.has_volume) {
    m.mass = m.volume * m.density;
    m.has_mass = true;
    log_info("calculated mass %f from vol and density\n", m.mass);
  }
  kvfMassProperties *record = shape_record(node);
  if (!record || !m.has_mass) return;
  write_record(file, record, m);
}

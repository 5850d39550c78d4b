// Entity colours: the COLOUR attribute and the conversion of a (system,
// value) pair into red, green and blue components between 0 and 1.
#include "gco.h"
#include "rk_shell.h"

namespace {

// Palette 0, indices 1 to 65, one letter per component: F 1.0, H 0.784,
// M 0.569, 0 0.0; 'g' marks the grey of index 4 and 'c' the cream of 27.
const char *const palette0[65] = {
    "FFF", "00F", "FFF", "ggg", "F00", "00F", "0F0", "F0F", "FF0", "0FF", "H00", "M00", "00H",
    "00M", "F0H", "F0M", "H0F", "H0H", "H0M", "M0F", "M0H", "M0M", "HF0", "MF0", "0FH", "0FM",
    "ccc", "FFM", "HFF", "HFH", "HFM", "MFF", "MFH", "MFM", "FHF", "FHH", "FHM", "FH0", "HHF",
    "HHH", "HHM", "HH0", "MHF", "MHH", "MHM", "MH0", "0HF", "0HH", "0HM", "0H0", "FMF", "FMH",
    "FMM", "FM0", "HMF", "HMH", "HMM", "HM0", "MMF", "MMH", "MM0", "0MF", "0MH", "0MM", "0M0",
};

// The position in the triple matters only for 'c', whose three components differ; every other
// letter gives the same value at each position.
double palette0_component(char letter, int which) {
  static const double cream[3] = {1.0, 0.96, 0.7};
  switch (letter) {
    case 'F':
      return 1.0;
    case 'H':
      return 0.784;
    case 'M':
      return 0.569;
    case 'g':
      return 0.7451;
    case 'c':
      return cream[which];
    default:
      return 0.0;
  }
}

// Indices start at 1, so entry i sits at i - 1. Index 13 is "00H" and gives 0, 0, 0.784; an index
// outside 1 to 65 gives black.
void palette0_colour(int i, double rgb[3]) {
  for (int k = 0; k < 3; ++k)
    rgb[k] = i >= 1 && i <= 65 ? palette0_component(palette0[i - 1][k], k) : 0.0;
}

// Indices 1 to 5 are fixed colours and 6 to 125 are ramps that brighten with the index. Index 6
// gives 1/30, 1/30, 1/15 and index 20 gives 0.5, 0.5, 1. Anything outside 1 to 125 keeps the zeros
// and is black.
void palette1_colour(int i, double rgb[3]) {
  static const double fixed[5][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  double r = 0, g = 0, b = 0;
  if (i >= 1 && i <= 5) {
    r = fixed[i - 1][0], g = fixed[i - 1][1], b = fixed[i - 1][2];
  } else if (i >= 6 && i <= 20) {
    r = g = (i - 5) / 30.0, b = (i - 5) / 15.0;
  } else if (i >= 21 && i <= 35) {
    r = (i - 20) / 15.0;
  } else if (i >= 36 && i <= 50) {
    g = (i - 35) / 15.0;
  } else if (i >= 51 && i <= 65) {
    b = (i - 50) / 15.0;
  } else if (i >= 66 && i <= 80) {
    r = g = (i - 65) / 15.0;
  } else if (i >= 81 && i <= 95) {
    r = b = (i - 80) / 15.0;
  } else if (i >= 96 && i <= 110) {
    g = (i - 95) / 30.0, b = (i - 95) / 15.0;
  } else if (i >= 111 && i <= 117) {
    // This ramp and the next use steps of their own: index 117 gives green 0.875 and blue 0.35,
    // and index 125 gives red and green 1/3 with blue 1.
    g = (i - 110) * 0.125, b = (i - 110) / 20.0;
  } else if (i >= 118 && i <= 125) {
    r = g = (i - 117) / 24.0, b = (i - 117) * 0.125;
  }
  rgb[0] = r, rgb[1] = g, rgb[2] = b;
}

} // namespace

int add_colour_attribute(gco_data *slots, int index, int system, int value) {
  int row;
  // An existing colour is never replaced; -2 tells the caller so, apart from -1 for other
  // failures.
  if (find_attribute(slots, index, GCO_KEY_COLOUR, &row) == 0) return -2;
  if (!slots || index < 0) return -1;
  const int values[2] = {system, value};
  // Form 1902 copies the two ints into slots of the new list, so the local array may go out of
  // scope.
  attribute_list *one = create_attributes(1902, 1, GCO_KEY_COLOUR, static_cast<int>(ATTR_UNKNOWN),
                                          "COLOUR", static_cast<int>('i'), 2, values);
  if (!one) return -1;
  const int rc = merge_entity_attributes(slots, index, one);
  // The one-record list belongs to this function and is freed whether or not the merge worked.
  free_attributes(&one);
  return rc;
}

int get_colour_attribute(gco_data *slots, int index, int *system, int *value) {
  if (index < 0) return -1;
  // The search starts at row -1 and goes on past records whose type is not 'i'. The first int
  // record decides: with fewer than two values the result is -1, and the outputs stay untouched.
  for (int row = -1; find_next_attribute(slots, index, GCO_KEY_COLOUR, &row) == 0;) {
    const attribute &a = slots[index].attributes->items[row];
    if (a.value_type != 'i') continue;
    if (a.value_count < 2) return -1;
    *system = a.values[0].i;
    *value = a.values[1].i;
    return 0;
  }
  return -1;
}

int convert_gco_colour(int system, int value, double *red, double *green, double *blue) {
  double rgb[3];
  switch (system) {
    case GCO_COLOUR_PALETTE0:
      palette0_colour(value, rgb);
      break;
    case GCO_COLOUR_PALETTE1:
      palette1_colour(value, rgb);
      break;
    case GCO_COLOUR_RGB: {
      int bytes[3];
      split_rgb_colour(value, bytes);
      for (int k = 0; k < 3; ++k) rgb[k] = bytes[k] / 255.0;
      break;
    }
    default:
      log_warn("Warning - colour system currently unsupported\n");
      log_warn("          colour will be ignored\n");
      // An unknown system returns before the outputs are written, so the caller's old values
      // remain.
      return -1;
  }
  *red = rgb[0];
  *green = rgb[1];
  *blue = rgb[2];
  // Value 0 is no palette index, so it returns -1 although the outputs were set to black. In the
  // RGB system 0 is a real black and returns 0.
  return system != GCO_COLOUR_RGB && value == 0 ? -1 : 0;
}

// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives 255, 128, 0. The
// masks drop the top byte, so a negative value also yields components from 0 to 255.
void split_rgb_colour(int packed, int rgb[3]) {
  rgb[0] = (packed >> 16) & 0xFF;
  rgb[1] = (packed >> 8) & 0xFF;
  rgb[2] = packed & 0xFF;
}

// The translator's CAD-system name table: the name of a one-character system
// code.
#include "rk_shell.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a one-character system code into a name by a linear scan of a constant table, and adds
// that name to the end of text the caller already holds. A code outside the table adds
// "Undefined". Nothing is allocated or kept between calls.
struct cad_name {
  char code;
  const char *name;
};

// One name per code; '+' stands for no system.
constexpr cad_name kNames[] = {
    {'+', ""},           {'0', "Iges"},       {'1', "CatiaV4"},     {'2', "Step"},
    {'3', "ProE"},       {'4', "Acis"},       {'5', "UG"},          {'6', "Parasolid"},
    {'7', "Inventor"},   {'8', "SolidWorks"}, {'9', "Vda"},         {'@', "Dxf"},
    {'A', "Stl"},        {'B', "Vrml"},       {'C', "Cadds"},       {'D', "Dwg"},
    {'E', "SolidEdge"},  {'F', "Femap"},      {'G', "Gerber"},      {'H', "Hpgl"},
    {'I', "Ideas"},      {'J', "Jt"},         {'K', "Kompas"},      {'L', "Lightwave"},
    {'M', "Medusa"},     {'N', "Nastran"},    {'O', "Obj"},         {'P', "Pdf"},
    {'Q', "Qif"},        {'R', "Rhino"},      {'S', "Sat"},         {'T', "ThinkDesign"},
    {'U', "U3d"},        {'V', "Vis"},        {'W', "Wavefront"},   {'X', "Xt"},
    {'Y', "Catia6"},     {'Z', "Zw3d"},       {'a', "GCO"},         {'b', "Quenby"},
    {'c', "Cgr"},        {'d', "Dxf2"},       {'e', "Euclid"},      {'f', "Fbx"},
    {'g', "Gltf"},       {'h', "Hsf"},        {'i', "DirectModel"}, {'j', "QuixLens"},
    {'k', "Keycreator"}, {'l', "Lwo"},        {'m', "TarV"},        {'n', "Nx"},
    {'o', "OneSpace"},   {'p', "Prc"},        {'q', "Quad"},        {'r', "Robcad"},
    {'s', "Stp"},        {'t', "Tiff"},       {'u', "Unisurf"},     {'v', "Vda2"},
    {'w', "Wrl"},        {'x', "X3d"},        {'y', "Catia5"},      {'z', "Zip"},
};

} // namespace

// Appends within the text's buffer of the given size, cutting the name short
// rather than writing past it.
static void append(char *text, size_t size, const char *name) {
  // The search for the terminator stops at size; a buffer without one counts as full and is left
  // untouched.
  const size_t used = strnlen(text, size);
  if (used + 1 >= size) return;
  const size_t room = size - used - 1;
  // One byte is held back for the terminator. With size 8 and "ab" present, room is 5, so
  // "Parasolid" is added as "Paras" and the terminator lands on the last byte.
  const size_t length = std::min(std::strlen(name), room);
  std::memcpy(text + used, name, length);
  text[used + length] = '\0';
}

// The text must already be a terminated string, if only an empty one, because the name is appended
// and not assigned.
void get_cad_system_name(char code, char *text, size_t size) {
  if (!text || size == 0) return;
  for (const cad_name &entry : kNames) {
    // Case counts: 'D' gives "Dwg" while 'd' gives "Dxf2".
    if (entry.code == code) {
      append(text, size, entry.name);
      return;
    }
  }
  append(text, size, "Undefined");
}

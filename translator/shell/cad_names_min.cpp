// The least of the translator's CAD-system name table that the entity file
// reader needs: the name of a one-character system code. The mask table print
// of the option table is not built here.
#include "rk_shell.h"

#include <cstring>

namespace {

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

void get_cad_system_name(char code, char *text) {
  for (const cad_name &entry : kNames) {
    if (entry.code == code) {
      std::strcat(text, entry.name);
      return;
    }
  }
  std::strcat(text, "Undefined");
}

// The appearance library file of the scene output: every texture map and
// every appearance of the conversion's appearance file, which the scene
// geometry files name as "<library>:<appearance>". Same encoding as the scene
// geometry file: binary ".bmf" or text ".vmf" (outputAsciiOL).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ikvf.h"
#include "kpg_filename.h"
#include "kvf_bgf.h"

namespace {

// An entry's position is its filter code, counted from 1: POINT_SAMPLED is 1,
// MIP_MAP_POINT_SAMPLED is 8. The binary form writes the code itself, so reordering the entries
// would make the two forms disagree.
const char *const kMinify[] = {
    "POINT_SAMPLED",    "BILINEAR",          "TRILINEAR",          "MIP_MAP_LINEAR",
    "MIP_MAP_BILINEAR", "MIP_MAP_TRILINEAR", "MIP_MAP_QUADLINEAR", "MIP_MAP_POINT_SAMPLED"};
const char *const kMagnify[] = {"POINT_SAMPLED", "BILINEAR", "TRILINEAR", "BICUBIC", "SHARPEN"};

// The keyword of a filter code: null for 0 (not set), "" for an unknown code
// after the error the form reports.
const char *filter(uint32_t code, bool minify, bool text) {
  if (code == 0) return nullptr;
  // These are the table sizes and must grow with the tables. Code 6 is MIP_MAP_TRILINEAR for
  // minify but unknown for magnify.
  uint32_t known = minify ? 8 : 5;
  if (code <= known) return (minify ? kMinify : kMagnify)[code - 1];
  kpgError(minify ? (text ? 11070 : 11067) : (text ? 11071 : 11068), 1,
           minify ? "Unknown minify type (%d)\n" : "Unknown magnify type (%d)\n",
           static_cast<int>(code));
  return "";
}

// The generated name of a texture: "<output>_texture_<position>".
std::string textureName(kvfBgfWriter *w, kappTexture *texture) {
  // Textures are matched by pointer and numbered from 1, so the third texture of output "car" is
  // car_texture_3. One not yet listed is appended, which gives it the same name on later calls.
  size_t i = 0;
  while (i < w->textures.size() && w->textures[i] != texture) ++i;
  if (i == w->textures.size()) w->textures.push_back(texture);
  return std::string(ikvfShow(w->file->baseName)) + "_texture_" + std::to_string(i + 1);
}

// Compares bit patterns, so only an exact match in all three channels counts, and -0 differs from
// 0.
bool equals(const float *colour, float value) {
  const float c[3] = {value, value, value};
  return std::memcmp(colour, c, sizeof c) == 0;
}

// Built with a count because appending the literal "\0" would add nothing.
std::string zeroEnded(const std::string &text) { return text + std::string(1, '\0'); }

std::string withByte(uint8_t byte, const std::string &text) {
  return std::string(1, static_cast<char>(byte)) + zeroEnded(text);
}

std::string floats(std::initializer_list<float> values) {
  std::string s;
  for (float v : values) ikvfBgfFloats(&s, 1, &v);
  return s;
}

// ---- binary form ---------------------------------------------------------------------------

std::string textureBinary(kvfBgfWriter *w, kappTexture *t) {
  std::string c;
  // Inner blocks are gathered in one string first, as the enclosing block is made from finished
  // content. Unset properties get no block.
  ikvfBgfBlock(&c, 0x2008, zeroEnded(textureName(w, t)));
  if (t->name) ikvfBgfBlock(&c, 0x0011, zeroEnded(t->name));
  const char *minify = filter(t->minify, true, false), *magnify = filter(t->magnify, false, false);
  // Unset (null) and unknown (empty) codes both leave the block out, so the code narrowed to a
  // byte here is at most 8.
  if (minify && *minify) ikvfBgfBlock(&c, 0x0012, std::string(1, static_cast<char>(t->minify)));
  if (magnify && *magnify) ikvfBgfBlock(&c, 0x0013, std::string(1, static_cast<char>(t->magnify)));
  if (t->clampU) ikvfBgfBlock(&c, 0x0015, std::string(1, '\1'));
  if (t->clampV) ikvfBgfBlock(&c, 0x0016, std::string(1, '\1'));
  if (t->detailMap) ikvfBgfBlock(&c, 0x0017, withByte(2, t->detailMap));
  std::string block;
  ikvfBgfBlock(&block, 0x0010, c);
  return block;
}

std::string materialBinary(kvfBgfWriter *w, kappAppearance *a) {
  std::string c;
  if (a->name) ikvfBgfBlock(&c, 0x2008, zeroEnded(a->name));
  // The generated name links a material to its texture block, so both must get it from
  // textureName; the texture's own name appears only inside that block.
  if (a->diffuseTexture) ikvfBgfBlock(&c, 0x0021, withByte(2, textureName(w, a->diffuseTexture)));
  if (a->environmentTexture)
    ikvfBgfBlock(&c, 0x0022, withByte(1, textureName(w, a->environmentTexture)));
  // Values equal to their default are left out: 1 for ambient, diffuse and opacity, 0 for specular
  // and emissive. Without a material there are no colour blocks at all.
  if (const kappMaterial *m = a->material) {
    if (!equals(m->ambient, 1))
      ikvfBgfBlock(&c, 0x0023, floats({m->ambient[0], m->ambient[1], m->ambient[2]}));
    if (!equals(m->diffuse, 1))
      ikvfBgfBlock(&c, 0x0024, floats({m->diffuse[0], m->diffuse[1], m->diffuse[2]}));
    // Shininess is the fourth float of this block, so a specular of 0 leaves it out too.
    if (!equals(m->specular, 0))
      ikvfBgfBlock(&c, 0x0025,
                   floats({m->specular[0], m->specular[1], m->specular[2], m->shininess}));
    if (!equals(m->emissive, 0))
      ikvfBgfBlock(&c, 0x0026, floats({m->emissive[0], m->emissive[1], m->emissive[2]}));
    // One opacity fills three channels: 0.5 is written as 0.5, 0.5, 0.5.
    if (!(m->opacity == 1)) ikvfBgfBlock(&c, 0x0027, floats({m->opacity, m->opacity, m->opacity}));
  }
  std::string block;
  ikvfBgfBlock(&block, 0x0020, c);
  return block;
}

int writeBinary(kvfBgfWriter *w) {
  // The signature goes straight to the stream; the rest is built in memory and written by one call
  // at the end.
  if (kfuFileWriteArray(w->stream, 8, 1, "KSN-BIZ2") < 0) return -1;
  std::string out;
  ikvfBgfHeaderWrite(w, &out);
  for (kappTexture *t = w->appearances->textureFirst; t; t = t->next) out += textureBinary(w, t);
  for (kappAppearance *a = w->appearances->appearanceFirst; a; a = a->next)
    out += materialBinary(w, a);
  // The explicit length keeps the two zero bytes, which would otherwise end the string after its
  // first byte.
  out += std::string("\x05\x00\x00", 3);
  return kfuFileWriteArray(w->stream, static_cast<int64_t>(out.size()), 1, out.data()) < 0 ? -1 : 0;
}

// ---- text form -----------------------------------------------------------------------------

void blockStart(kvfBgfWriter *w, const char *keyword, const std::string &name) {
  // Needs a matching blockEnd, which closes the brace opened here.
  ikvfVgfPrintf(w, "%s(NAME=\"%s\")\n", keyword, name.c_str());
  ikvfVgfOpen(w, '{');
  ikvfVgfPut(w, "\n");
}

void blockEnd(kvfBgfWriter *w) {
  ikvfVgfClose(w, '}');
  ikvfVgfPut(w, "\n");
}

void colourText(kvfBgfWriter *w, const char *keyword, const float *c, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? ", " : "") + ikvfBgfNumber(c[i]);
  ikvfVgfPrintf(w, "%s {%s}\n", keyword, s.c_str());
}

void textureText(kvfBgfWriter *w, kappTexture *t) {
  blockStart(w, "TEXTURE", textureName(w, t));
  if (t->name) ikvfVgfPrintf(w, "MAP {\"%s\"}\n", t->name);
  if (const char *k = filter(t->minify, true, true)) ikvfVgfPrintf(w, "MINIFY {%s}\n", k);
  if (const char *k = filter(t->magnify, false, true)) ikvfVgfPrintf(w, "MAGNIFY {%s}\n", k);
  if (t->clampU) ikvfVgfPut(w, "WRAP_U {CLAMP}\n");
  if (t->clampV) ikvfVgfPut(w, "WRAP_V {CLAMP}\n");
  if (t->detailMap) ikvfVgfPrintf(w, "DETAIL {MODULATE, \"%s\"}\n", t->detailMap);
  blockEnd(w);
}

void materialText(kvfBgfWriter *w, kappAppearance *a) {
  blockStart(w, "MATERIAL", a->name ? a->name : "");
  if (a->diffuseTexture)
    ikvfVgfPrintf(w, "TEXTURE {\"%s\"}\n", textureName(w, a->diffuseTexture).c_str());
  if (a->environmentTexture)
    ikvfVgfPrintf(w, "ENVIRONMENT {STANDARD, \"%s\"}\n",
                  textureName(w, a->environmentTexture).c_str());
  if (const kappMaterial *m = a->material) {
    if (!equals(m->ambient, 1)) colourText(w, "AMBIENT", m->ambient, 3);
    if (!equals(m->diffuse, 1)) colourText(w, "DIFFUSE", m->diffuse, 3);
    // colourText reads consecutive floats, and shininess is a separate member, so the four values
    // are put together first.
    float specular[4] = {m->specular[0], m->specular[1], m->specular[2], m->shininess};
    if (!equals(m->specular, 0)) colourText(w, "SPECULAR", specular, 4);
    if (!equals(m->emissive, 0)) colourText(w, "EMISSIVE", m->emissive, 3);
    float opacity[3] = {m->opacity, m->opacity, m->opacity};
    if (!(m->opacity == 1)) colourText(w, "OPACITY", opacity, 3);
  }
  blockEnd(w);
}

// Text goes out piece by piece, unlike the binary form. Results of single calls are not tested
// here; w->failed ends the loops and decides the return value.
int writeText(kvfBgfWriter *w) {
  ikvfVgfPut(w, "KSN-VIZ2\n");
  ikvfVgfHeaderWrite(w);
  for (kappTexture *t = w->appearances->textureFirst; t && !w->failed; t = t->next)
    textureText(w, t);
  for (kappAppearance *a = w->appearances->appearanceFirst; a && !w->failed; a = a->next)
    materialText(w, a);
  return w->failed ? -1 : 0;
}

} // namespace

// Returns 0 only when the file was opened, written and closed without failure, otherwise -1. Null
// arguments return -1 with no error reported.
int kvfBmfAppearanceWrite(kvfFile *file, kappFile *appearances) {
  if (!file || !appearances) return -1;
  kvfBgfWriter w;
  w.file = file;
  w.appearances = appearances;
  w.text = (file->outputFlags & KVF_OUTPUT_ASCII_OL) != 0;
  // Textures are numbered by their place in the file before any appearance names one.
  for (kappTexture *t = appearances->textureFirst; t; t = t->next) w.textures.push_back(t);
  char *joined =
      kpgFileNameCreateInSubDir(file->outputDir, file->subDirMode ? "material" : nullptr,
                                file->subDir, ikvfShow(file->baseName), w.text ? "vmf" : "bmf");
  char *path = joined ? ikvfInsideOrRefused(joined, file->outputDir, file->baseName) : nullptr;
  IKVF_MONITOR(KVF_MONITOR_WRITING, "Writing Appearance file for [%s] to bmf file [%s]\n",
               ikvfShow(file->baseName), ikvfShow(path));
  // Text output asks for the C locale, where decimals have a point; a decimal comma would be
  // confused with the commas colourText puts between numbers.
  w.stream = ikvfShapeFileOpen(path, w.text ? uint32_t{KFU_C_LOCALE} : 0u);
  if (!w.stream) {
    kpgError(w.text ? 11072 : 11069, 1, "Failed to open output file [%s]\n", ikvfShow(path));
    // The path is released on both ways out, after its last use in a message. It can be null here,
    // which std::free accepts.
    std::free(path);
    return -1;
  }
  int r = w.text ? writeText(&w) : writeBinary(&w);
  // Runs even after a failed write, so the stream is not left open. Buffered output may fail only
  // now, so a failed close turns a success into -1 before the error is reported.
  if (kfuFileClose(w.stream) < 0) r = -1;
  if (r < 0) kpgError(w.text ? 11072 : 11069, 1, "Failed to write output file [%s]\n", path);
  std::free(path);
  return r;
}

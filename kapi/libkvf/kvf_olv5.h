// kvf_olv5: the reader of the old binary OL files of versions 4 and 5 back
// into an assembly's shape (olv5_read.cpp: opening, the version 5 directory
// and sections, the token loop and the tokens that only change the reader's
// state; olv5_elements.cpp: the tokens that build curves, surfaces, faces,
// loops, meshes and datum points).
//
// Both versions are streams of one-byte tokens, each followed by its values
// in the byte order that the file's first byte chooses (0xFF little-endian,
// 0xFE big-endian). Version 4 is one stream; version 5 has a version element,
// a directory and zlib sections.
//
// Results: the entry points 0 or -1; kol5ReadToken and the element readers 1
// to go on, 0 at the end of the stream, -1 after a numbered error. Nothing
// read from the file sizes memory ahead of the data: arrays grow as their
// values arrive, so a count beyond the data ends in a read failure.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kvf_olread.h"

enum {
  KOL5_ERROR_READ = 11108,
  KOL5_ERROR_NURB_SURFACE = 11109,
  KOL5_ERROR_CURVE_ENDS = 11110,
  KOL5_ERROR_NURB_CURVE = 11111,
  KOL5_ERROR_NORMALS = 11112,
  KOL5_ERROR_SERVER = 11113,
  KOL5_ERROR_TOKEN = 11114,
  KOL5_ERROR_HAS_SHAPE = 11115,
  KOL5_ERROR_OPEN = 11116,
  KOL5_ERROR_ENDIAN = 11117,
  KOL5_ERROR_REOPEN = 11118,
  KOL5_ERROR_VERSION = 11119,
  KOL5_ERROR_DIRECTORY = 11120,
  KOL5_ERROR_ENTRY = 11121,
};

// Tokens with a name of their own.
enum : int {
  KOL5_SOLID = 1,
  KOL5_COLOR = 10,
  KOL5_LINE = 11,
  KOL5_ARC = 12,
  KOL5_ELLIPSE = 13,
  KOL5_MEASURE_UNIT = 19,
  KOL5_FACE_SET = 20,
  KOL5_VERTEX_ARRAY = 21,
  KOL5_NORMAL_ARRAY = 22,
  KOL5_POLYGON_ARRAY = 23,
  KOL5_END_FACE_SET = 24,
  KOL5_SERVER_ERROR = 25,
  KOL5_NURB_CURVE = 26,
  KOL5_END_NURB_CURVE = 27,
  KOL5_FACE = 28,
  KOL5_END_FACE = 29,
  KOL5_NURB_SURFACE = 30,
  KOL5_END_NURB_SURFACE = 31,
  KOL5_LOOP2D = 32,
  KOL5_END_LOOP2D = 33,
  KOL5_PLANE = 34,
  KOL5_TORUS = 38,
  KOL5_PS_NURBC = 39,
  KOL5_END_PS_NURBC = 40,
  KOL5_PS_STRING = 41,
  KOL5_END_PS_STRING = 42,
  KOL5_POLYLINE = 43,
  KOL5_END_POLYLINE = 44,
  KOL5_END_LINE = 45,
  KOL5_END_PLANE = 48,
  KOL5_OUTER_LOOP2D = 57,
  KOL5_CONTROL_POINTS = 69,
  KOL5_KNOTS = 75,
  KOL5_KNOTS_U = 76,
  KOL5_KNOTS_V = 77,
  KOL5_VERSION = 90,
  KOL5_DIRECTORY = 96,
  KOL5_STRIP = 101,
  KOL5_FAN = 102,
  KOL5_TRIANGLES = 103,
  KOL5_DATUM_POINT = 110,
  KOL5_END_MARKUP = 201,
  KOL5_LAST_TOKEN = 211,
};

struct kol5DirectoryEntry {
  int32_t firstStart, firstEnd, secondStart, secondEnd;
};

struct kol5Reader {
  kfuFile *handle;
  kvfFile *file;
  kvfAssembly *assembly;
  kvfShape *shape;
  const char *path;
  kglBody *body;
  kglRegion *region;
  kglShell *shell;
  kglFace *face;
  kglLoop *loop;
  kotGroup *meshGroup;
  kotLodGroup *faceMesh;             // the LOD group of the current facet set
  std::vector<kotLodGroup *> meshes; // those made by this read
  kappAppearance *faceSetAppearance;
  std::unordered_map<int32_t, kglFace *> faceTable; // version 5: one per directory entry
  kappAppearance *appearance;
  // The vertex arrays of the current facet set.
  std::vector<float> positions; // three per vertex
  std::vector<kotVertex *> vertices;
  int32_t vertexCount;
  int normalsRead; // "Normal_Array" since the last "Vertex_Array"
  std::vector<kol5DirectoryEntry> directory;
  float colour[3];
  int colourSet;
  int faceState; // 0 no face, 1 open, 2 it has a surface
  int version;
  int section;
  int scaling;
  float unit;
  int bodyType;
};

int kol5ShapeRead(kol5Reader *reader, kvfFile *file, kvfAssembly *assembly, const char *path);
int kol5ReadSection(kol5Reader *reader, int32_t start, int32_t end);
int kol5ReadToken(kol5Reader *reader);
int kol5SkipStrings(kol5Reader *reader, int n);
int kol5ShapeFileReadString(kol5Reader *reader, int size, char *buffer);
int kol5ReadFailure(kol5Reader *reader);
void kol5ReaderFree(kol5Reader *reader);
// The current colour's appearance, made when a colour was set since.
kappAppearance *kol5ResolveAppearance(kol5Reader *reader);

// Values: 0, or -1 after the read failure.
int kol5ReadInt(kol5Reader *reader, int32_t *out);
int kol5ReadFloats(kol5Reader *reader, int64_t count, float *out);
// count floats appended to out, read in blocks so that a count beyond the
// data fails at its end rather than sizing memory first.
int kol5ReadFloatList(kol5Reader *reader, int64_t count, std::vector<double> *out);
int kol5ReadByte(kol5Reader *reader, int *out);
// A multiplier of the unit while scaling is on, else 1.
double kol5Scale(const kol5Reader *reader);

// The token entries of the element readers (Part of the element file).
int kol5ReadLine(kol5Reader *reader);
int kol5ReadArc(kol5Reader *reader);
int kol5ReadEllipse(kol5Reader *reader);
int kol5ReadCurveNurb(kol5Reader *reader);
int kol5ReadPolyline(kol5Reader *reader);
int kol5ReadPlane(kol5Reader *reader);
int kol5ReadCylinder(kol5Reader *reader);
int kol5ReadCone(kol5Reader *reader);
int kol5ReadSphere(kol5Reader *reader);
int kol5ReadTorus(kol5Reader *reader);
int kol5ReadSurfaceNurb(kol5Reader *reader);
int kol5ReadPSNurbCurve(kol5Reader *reader);
int kol5ReadPSString(kol5Reader *reader);
int kol5ReadCurveEnd(kol5Reader *reader, kglCurve *curve, int endToken);
int kol5ReadSurfaceEnd(kol5Reader *reader, kglSurface *surface, int endToken);
int kol5ReadFace(kol5Reader *reader);
int kol5ReadEndFace(kol5Reader *reader);
int kol5ReadLoop(kol5Reader *reader, int outer);
int kol5ReadEndLoop(kol5Reader *reader);
int kol5ReadFaceSet(kol5Reader *reader);
int kol5ReadVertexArray(kol5Reader *reader);
int kol5ReadNormalArray(kol5Reader *reader);
int kol5ReadPolygonArray(kol5Reader *reader);
int kol5ReadTriangleList(kol5Reader *reader);
int kol5ReadRun(kol5Reader *reader, int fan);
int kol5ReadEndFaceSet(kol5Reader *reader);
int kol5ReadDatumPoint(kol5Reader *reader);
// The meshes made by the read turned to the file's order (the mesh adders put
// the newest first), so that they write out as they were read.
void kol5RestoreMeshOrder(kol5Reader *reader);

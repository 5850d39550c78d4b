// The kit's limits in one place: buffer sizes that bound a name or a path,
// and bounds on the work one input may cause. Each says why it has its
// value. The libraries' own names for them (KPG_PATH_SIZE, KGL_TESS_MAX_*,
// RK_PATH_MAX, ...) are defined from these, so a limit is changed here and
// nowhere else. Hostile input meets these bounds as a clear failure, never
// as a crash, a hang or memory exhausted.
#pragma once

// ---- names and paths ------------------------------------------------------------------
// The kit's file names and the output-file object's names: the path limit of
// the file systems its files are exchanged over (and of the name builders'
// fixed buffers); a longer name is cut or refused where it is built.
constexpr int KPG_LIMIT_PATH = 1024;
// A recipe's source lookup and a settings tree's node path join several
// names (a search root, sub-directories, a file name) and get twice that.
constexpr int KPG_LIMIT_JOINED_PATH = 2 * KPG_LIMIT_PATH;
// The translator takes its paths from command lines and job files that other
// programs write: the longest path the platform's long-path form allows.
constexpr int KPG_LIMIT_LONG_PATH = 32768;
// One token of the option and response-file readers: as long as a path, the
// longest thing such a token holds.
constexpr int KPG_LIMIT_TOKEN = KPG_LIMIT_PATH;
// One token of the text file readers (a word, a value or a line of an XML or
// recipe file): far above any real file's token, low enough that a file of
// one endless line ends the read instead of memory.
constexpr int KPG_LIMIT_FILE_TOKEN = 64 << 20;

// ---- nesting ----------------------------------------------------------------------------
// Response files that include response files, and settings files that
// include settings files: real set-ups nest a few deep; a file that includes
// itself stops here.
constexpr int KPG_LIMIT_INCLUDE_DEPTH = 32;
// The recursive search of a recipe's source path ending in "/...": deeper
// than any project tree, shallow enough that a directory link loop ends.
constexpr int KPG_LIMIT_SEARCH_DEPTH = 30;
// Instance chains of an assembly tree (and the writer's walks over them):
// real assemblies are a few dozen levels deep; deeper chains are cycles.
constexpr int KPG_LIMIT_TREE_DEPTH = 1000;
// Composite curves of composite curves, and details exploded inside details:
// a model nests them a few deep; the bound keeps a cycle off the stack.
constexpr int KPG_LIMIT_NESTING = 64;
// The pattern matcher's recursion and its steps for one match: far beyond
// any pattern a recipe or filter holds, so that a pathological pattern fails
// instead of exhausting the stack or the run time.
constexpr int KPG_LIMIT_MATCH_DEPTH = 6000;
constexpr long KPG_LIMIT_MATCH_STEPS = 20000000;

// ---- geometry -----------------------------------------------------------------------------
// Points of one curve tessellation (probes included) and lattice squares of
// one face: about a hundred times what a fine tessellation of a real face
// needs; a curve or face asking for more has values (or tolerances) no
// viewer can use, and fails.
constexpr int KPG_LIMIT_CURVE_POINTS = 250000;
constexpr int KPG_LIMIT_FACE_SQUARES = 250000;
// The surface evaluations of one face's refinement, each weighted by its
// cost (the product of the surface's orders, 16 for a bicubic patch): the
// tests of the squares bound's squares on a bicubic patch (seventeen points
// each). A surface of higher degree gets proportionally fewer squares.
constexpr long long KPG_LIMIT_FACE_SURFACE_WORK = 17LL * 16 * KPG_LIMIT_FACE_SQUARES;
// Triangles of one face: a lattice square makes two, a trimmed square along
// the boundary more; four a square leaves room for every real face.
constexpr int KPG_LIMIT_FACE_TRIANGLES = 4 * KPG_LIMIT_FACE_SQUARES;
// Pieces (samples, sections, spans) counted from a parameter span of one
// curve or face, as the translator's repair and projection passes count them:
// the points bound of a curve, for the same reason.
constexpr int KPG_LIMIT_SPAN_PIECES = KPG_LIMIT_CURVE_POINTS;
// An angle in radians beyond which a double no longer resolves a tenth of a
// micro-radian (its spacing is 2.2e-16 of its size): such an angle comes
// from damaged data and is refused where it would be measured.
constexpr double KPG_LIMIT_ANGLE = 1e9;
// NURBS orders: the basis routines work in fixed rows of this many values;
// real models stay below degree 10.
constexpr int KPG_LIMIT_NURBS_ORDER = 50;
// The degree of the translator's Bezier and B-spline fits: their scratch is
// sized for it; fitting is pointless beyond it.
constexpr int KPG_LIMIT_FIT_DEGREE = 24;
// Spans of one circular arc made a NURBS curve (three a half turn): a few
// thousand turns at most; a longer sweep is damaged data.
constexpr int KPG_LIMIT_ARC_SPANS = 16000;

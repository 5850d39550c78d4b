// The reader of OL versions 4 and 5: files built token by token here (no
// writer makes version 5; its directory, sections and face ids follow the
// reader's layout), and version 4 files the OL v4 writer makes from models,
// read back and written again.
#include <cmath>

#include "kgl_fixtures.h"
#include "knrb.h"
#include "kvf_olv4.h"
#include "kvf_olv5.h"
#include "ol_read_fixture.h"

namespace {

// A token stream of versions 4 and 5 (little-endian unless big).
struct Ol5Stream : OlBytes {
  // These overrides hide the base's appenders only to return the derived type, so a chain such as
  // token(...).i32(3) can go on with floats(), ints() or token(), which the base type does not
  // offer here.
  Ol5Stream &u8(int v) {
    OlBytes::u8(v);
    return *this;
  }
  Ol5Stream &i32(int64_t v) {
    OlBytes::i32(v);
    return *this;
  }
  Ol5Stream &f32(double v) {
    OlBytes::f32(v);
    return *this;
  }
  Ol5Stream &raw(const std::string &s) {
    OlBytes::raw(s);
    return *this;
  }
  // A token is one byte, so its values run from 0 to 255. Unlike the counts and indices written
  // through i32, it has no byte order.
  Ol5Stream &token(int t) {
    u8(t);
    return *this;
  }
  // Writes the values alone, without a count. Where the format wants one, the caller writes it
  // first, and it must agree with what follows: i32(3) goes with nine floats for three vertices.
  Ol5Stream &floats(std::initializer_list<double> values) {
    for (double v : values) f32(v);
    return *this;
  }
  Ol5Stream &ints(std::initializer_list<int64_t> values) {
    for (int64_t v : values) i32(v);
    return *this;
  }
  Ol5Stream &counted(const std::string &s) {
    text(s);
    return *this;
  }
  Ol5Stream &bytes(const std::string &s) {
    raw(s);
    return *this;
  }
  // A facet set of one triangle at the points given, normals up.
  Ol5Stream &triangle(double x0, double x1, double x2, bool v5 = false) {
    token(KOL5_FACE_SET);
    // Version 5 carries one more word after this token. A version 4 reader would take it for the
    // next tokens, so v5 has to match the kind of file being built.
    if (v5) i32(0);
    token(KOL5_VERTEX_ARRAY).i32(3);
    floats({x0, 0, 0, x1, 0, 0, x2, 1, 0});
    token(KOL5_NORMAL_ARRAY).i32(3);
    for (int i = 0; i < 3; ++i) floats({0, 0, 1});
    // One triangle with corners 1, 0, 2, which runs clockwise seen from above, against the
    // normals. The reader turns it to 1, 2, 0, so the first corner read back is the one at x1, not
    // x0. Tests that look at a first corner depend on this.
    token(KOL5_POLYGON_ARRAY).ints({1, 1, 0, 2});
    return token(KOL5_END_FACE_SET);
  }
};

// The byte order is set before the first value goes in, because values are appended as they are
// written and a later change would leave a mixed stream.
Ol5Stream stream(bool big = false) {
  Ol5Stream s;
  s.big = big;
  return s;
}

// A version 4 file: its order byte and the stream.
std::string v4File(const Ol5Stream &s) {
  return std::string(1, static_cast<char>(s.big ? 0xFE : 0xFF)) + s.data;
}

// A version 5 file: version element, directory, and the sections of each
// entry as zlib streams placed after the directory (entries from 50 on at the
// continuation, after the sections).
struct V5Builder {
  bool big = false;
  std::string version = "5.0";
  // Counted in 4-byte words. Six words are 8 leading bytes and two pairs of offsets, 24 bytes in
  // all. With 4 the second pair is left out (16 bytes), 5 is laid out like 6, and words beyond six
  // are filler.
  int32_t entrySize = 6;
  int64_t continuation = -1; // -1: where the builder puts the later entries
  // Each string is a plain token stream without an order byte; build() compresses it. An empty one
  // is written as offsets 0, 0.
  std::vector<std::pair<std::string, std::string>> entries; // first, second ("" none)

  // Lays the file out as header, up to 50 directory entries, compressed sections, then the
  // remaining entries. The entries hold absolute offsets of sections that come after them, so the
  // size of the directory is worked out first, the sections are compressed next, and the entries
  // are written last.
  std::string build() const {
    auto b = [&]() {
      Ol5Stream s;
      s.big = big;
      return s;
    };
    // The first block of the directory holds at most 50 entries. With 60 entries head is 50 and
    // the other ten go to the tail.
    size_t n = entries.size(), head = n < 50 ? n : 50;
    size_t entryBytes = 8 + (entrySize > 4 ? 16 : 8) + (entrySize > 6 ? 4 * (entrySize - 6) : 0);
    Ol5Stream h = b();
    h.u8(big ? 0xFE : 0xFF).token(KOL5_VERSION).counted(version).token(KOL5_DIRECTORY);
    h.raw(std::string(8, '\0'));
    // Where the first section will begin. The header so far is already in h; the 12 bytes are the
    // three words still to come (entry count, entry size, continuation), followed by the entries
    // of the first block.
    size_t start = h.size() + 12 + head * entryBytes;
    // Four numbers per entry, in order: start and end of the first section, then start and end of
    // the second. Entry i therefore begins at index 4 * i, and an absent section must still push
    // two zeros to keep that true.
    std::vector<int32_t> offsets;
    std::string sections;
    for (const auto &e : entries)
      for (const std::string *s : {&e.first, &e.second}) {
        if (s->empty()) {
          offsets.push_back(0), offsets.push_back(0);
          continue;
        }
        std::string z = kfutest::zlibOf(*s);
        offsets.push_back(static_cast<int32_t>(start + sections.size()));
        sections += z;
        // The end is the offset just past the section, taken after its bytes were appended. It
        // equals the start of the next section that is present.
        offsets.push_back(static_cast<int32_t>(start + sections.size()));
      }
    // By default the later entries follow straight after the last section, which is where the tail
    // is appended on return. A test may set another offset, and then the tail is still written
    // here but the header points elsewhere.
    int64_t later =
        continuation >= 0 ? continuation : static_cast<int64_t>(start + sections.size());
    h.ints({static_cast<int64_t>(n), entrySize, later});
    Ol5Stream tail = b();
    for (size_t i = 0; i < n; ++i) {
      Ol5Stream &e = i < 50 ? h : tail;
      e.raw(std::string(8, '\0')).ints({offsets[4 * i], offsets[4 * i + 1]});
      if (entrySize > 4) e.ints({offsets[4 * i + 2], offsets[4 * i + 3]});
      // Filler that is not zero, so a reader that took these words for offsets, or stepped by a
      // fixed 24 bytes, would not get through the directory unnoticed.
      if (entrySize > 6) e.raw(std::string(4 * (entrySize - 6), '\x55'));
    }
    return h.data + sections + tail.data;
  }
};

} // namespace

// Fixture for reading OL files built in memory. A test composes bytes, read4 or read5 writes them
// to a file and runs the reader of that version on a fresh assembly, and shellOf, facesOf and
// triangles take the result apart for comparison. The output flags on the shared file object steer
// what the reader takes in, so a test that clears one affects its later reads.
class OlV5Read : public OlReadTest {
 protected:
  // The flags are set after open(), since they belong to the file object the tests read through.
  void SetUp() override {
    OlReadTest::SetUp();
    open();
    file->outputFlags |= READ_ALL;
  }

  kvfAssembly *fresh() {
    kvfAssembly *a = kvfAssemblyCreate();
    loaded.push_back(a);
    return a;
  }

  // The read of a version 4 (or 5) file: its assembly, or null with the
  // result's error code in *code.
  kvfAssembly *read4(const std::string &bytes, int *code = nullptr, bool v5 = false) {
    kvfAssembly *a = fresh();
    std::string p = write(v5 ? "in5.ol" : "in4.ol", bytes);
    // The last error is process state. Clearing it here makes a code found afterwards belong to
    // this read and not to an earlier one.
    kpgErrorClearLast();
    int r = v5 ? kol5ShapeReadV5(file, a, p.c_str()) : kol5ShapeReadV4(file, a, p.c_str());
    // On success *code is 0 even if the reader recorded an error and went on. A test interested in
    // such an error has to ask kpgErrorGetLastCode() itself.
    if (code) *code = r == 0 ? 0 : kpgErrorGetLastCode();
    return r == 0 ? a : nullptr;
  }
  kvfAssembly *read5(const V5Builder &b, int *code = nullptr) {
    return read4(b.build(), code, true);
  }

  // Gives the first shell of the first region of the first body of that type, or null when the
  // assembly is null or has no such body. Shells beyond the first are not looked at. facesOf
  // accepts the null and returns an empty list, so the two can be nested without a check.
  static kglShell *shellOf(kvfAssembly *a, int bodyType = 1) {
    for (kglBody *b = a ? a->shape->bodies : nullptr; b; b = b->next)
      if (b->bodyType == bodyType && b->regions) return b->regions->shells;
    return nullptr;
  }
  static std::vector<kglFace *> facesOf(kglShell *s) {
    std::vector<kglFace *> out;
    for (kglFace *f = s ? s->faces : nullptr; f; f = f->next) out.push_back(f);
    return out;
  }
  // The corners of every triangle of a face's mesh.
  static std::vector<std::array<float, 9>> triangles(const kglFace *f) {
    // Walks each level of detail and each object in it, so a mesh with several levels would count
    // its triangles once per level. A corner v has its coordinates at 3 * v to 3 * v + 2. Corner
    // order is kept, which lets callers check the winding.
    std::vector<std::array<float, 9>> out;
    if (!f || !f->mesh) return out;
    for (kotLod *lod = f->mesh->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next)
        for (kotTriangle *t = o->triangles; t; t = t->next) {
          std::array<float, 9> c;
          for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k) c[3 * v + k] = t->vertices[v]->coord->position[k];
          out.push_back(c);
        }
    return out;
  }
};

// ---- frame ----------------------------------------------------------------------------------

TEST_F(OlV5Read, ByteOrderByte) {
  for (bool big : {false, true}) {
    kvfAssembly *a = read4(v4File(stream(big).triangle(1, 2, 3)));
    ASSERT_NE(a, nullptr) << big;
    auto faces = facesOf(shellOf(a));
    ASSERT_EQ(faces.size(), 1u);
    auto t = triangles(faces[0]);
    ASSERT_EQ(t.size(), 1u);
    // Indices 1, 0, 2 read back as 1, 2, 0: the writer's turn undone.
    std::array<float, 9> want = {2, 0, 0, 3, 1, 0, 1, 0, 0};
    EXPECT_EQ(t[0], want) << big;
  }
  int code;
  // 0x01 is neither of the two order bytes, and that is reported before the token after it
  // matters. An empty file has no order byte to judge and fails as one that cannot be opened.
  EXPECT_EQ(read4(std::string("\x01\x0a"), &code), nullptr);
  EXPECT_EQ(code, KOL5_ERROR_ENDIAN);
  EXPECT_EQ(read4("", &code), nullptr);
  EXPECT_EQ(code, KOL5_ERROR_OPEN);
}

TEST_F(OlV5Read, LoaderReadsKindsFourAndFiveAndGzip) {
  std::string v4 = v4File(stream().triangle(1, 2, 3));
  V5Builder b;
  b.entries = {{"", stream().triangle(1, 2, 3, true).data}};
  // The three forms are written under one name in turn, so the loader can tell them apart by
  // content alone: a version 4 stream, the same stream in gzip, and a version 5 directory.
  for (const std::string &bytes : {v4, kfutest::gzipOf(v4), b.build()}) {
    kvfAssembly *a = load(write("loaded.ol", bytes));
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    EXPECT_EQ(facesOf(shellOf(a)).size(), 1u);
  }
}

// A version is accepted from 5 up to, but not including, 6, with or without a fraction. Text that
// is empty or starts with a letter is refused, and so is a string of 151 digits; each refusal
// gives the same error code.
TEST_F(OlV5Read, VersionTexts) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {{"5", true},  {"5.0", true}, {"5.9", true}, {"4.9", false},
               {"6", false}, {"", false},   {"v5", false}, {"5" + std::string(150, '0'), false}};
  for (const Case &c : cases) {
    V5Builder b;
    b.version = c.text;
    b.entries = {{"", stream().triangle(1, 2, 3, true).data}};
    int code;
    kvfAssembly *a = read5(b, &code);
    EXPECT_EQ(a != nullptr, c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(code, KOL5_ERROR_VERSION) << c.text;
    }
  }
}

// Entry 3 lies in the first block, 55 and 59 in the continuation, and the entries between have no
// sections. The first corner of each triangle is its x1, hence 2, 5 and 8; they are sorted because
// the order of the faces is not part of the check.
TEST_F(OlV5Read, SixtyEntriesContinueAtTheirOffset) {
  V5Builder b;
  b.entries.resize(60);
  b.entries[3].second = stream().triangle(1, 2, 3, true).data;
  b.entries[55].second = stream().triangle(4, 5, 6, true).data;
  b.entries[59].second = stream().triangle(7, 8, 9, true).data;
  kvfAssembly *a = read5(b);
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  std::vector<float> firsts;
  for (kglFace *f : facesOf(shellOf(a))) firsts.push_back(triangles(f).at(0)[0]);
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(firsts, (std::vector<float>{2, 5, 8}));
}

TEST_F(OlV5Read, ContinuationBackIntoTheDirectoryOrPastTheFileFails) {
  for (int64_t at : {int64_t{0}, int64_t{1} << 30}) {
    V5Builder b;
    // One entry more than the first block holds, so the reader has to follow the continuation.
    // Offset 0 leads back to the start of the file and 1 << 30 lies far past its end.
    b.entries.resize(51);
    b.entries[0].second = stream().triangle(1, 2, 3, true).data;
    b.continuation = at;
    int code;
    EXPECT_EQ(read5(b, &code), nullptr) << at;
    EXPECT_EQ(code, KOL5_ERROR_ENTRY) << at;
  }
}

TEST_F(OlV5Read, EntrySizes) {
  struct Case {
    int32_t size;
    size_t faces; // the first section's and, when read, the second's
  } cases[] = {{4, 1}, {5, 2}, {6, 2}, {8, 2}};
  for (const Case &c : cases) {
    V5Builder b;
    b.entrySize = c.size;
    b.entries = {{stream().triangle(1, 2, 3, true).data, stream().triangle(4, 5, 6, true).data},
                 {stream().triangle(7, 8, 9, true).data, ""}};
    kvfAssembly *a = read5(b);
    ASSERT_NE(a, nullptr) << c.size << kpgErrorGetLastMessage();
    // The added one is the second entry's triangle, which sits in a first section and is read at
    // each size. With size 4 that makes 1 + 1 = 2 faces, because the entry has no room for the
    // offsets of its second section; with 5, 6 and 8 it makes 3.
    EXPECT_EQ(facesOf(shellOf(a)).size(), c.faces + 1) << c.size;
  }
  // Without analytical output first sections are not read: a directory of
  // first sections alone reads nothing, which fails.
  file->outputFlags &= ~KVF_OUTPUT_ANALYTICAL;
  V5Builder b;
  b.entries = {{stream().triangle(1, 2, 3, true).data, ""}};
  EXPECT_EQ(read5(b), nullptr);
}

TEST_F(OlV5Read, PaddingAroundTheEndOfAMarkup) {
  struct Case {
    std::string bytes;
    size_t faces;
  } cases[] = {
      // 0, 0, 0, 201: the warning, then token 201 and what follows.
      {std::string("\0\0\0\xC9", 4), 1},
      // A 0 and anything else ends the stream: the triangle is never read.
      {std::string("\0\x05\x05\x05", 4), 0},
      // 201 with three zeros after it goes on with the next token.
      {std::string("\xC9\0\0\0", 4), 1},
      // 201, 0, 5: a zero pushed back, which then ends the stream.
      {std::string("\xC9\0\x05", 3), 0},
  };
  for (const Case &c : cases) {
    kvfAssembly *a = read4(v4File(stream().bytes(c.bytes).triangle(1, 2, 3)));
    // A stream ended by its padding is still a successful read, even when no face came out of it.
    // The face count is what tells the cases apart.
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    EXPECT_EQ(facesOf(shellOf(a)).size(), c.faces);
  }
}

TEST_F(OlV5Read, UnrecognisedTokens) {
  for (int t :
       {4, 5, 6, 8, 14, 15, 16, 17, 18, 27, 31, 40, 42, 44, 45, 52, 64, 96, 200, 212, 255}) {
    int code;
    // The three zero words after the token give the reader data to go on with, so a failure comes
    // from the token itself and not from the end of the file.
    EXPECT_EQ(read4(v4File(stream().token(t).ints({0, 0, 0}))), nullptr) << t;
    read4(v4File(stream().token(t).ints({0, 0, 0})), &code);
    EXPECT_EQ(code, KOL5_ERROR_TOKEN) << t;
  }
  int code;
  EXPECT_EQ(read4(v4File(stream().token(KOL5_SERVER_ERROR)), &code), nullptr);
  EXPECT_EQ(code, KOL5_ERROR_SERVER);
}

// The body is chosen by a token or by the name after it. Names are compared with no regard to how
// this file spells them in capitals or small letters: "SOLID" gives type 1 and "quilt" type 0, as
// does a long name that is neither. In the last case 68 closes what 62 opened, and the triangle
// falls back to type 1.
TEST_F(OlV5Read, BodiesByTokenAndName) {
  struct Case {
    Ol5Stream select;
    int bodyType;
  };
  std::vector<Case> cases = {
      {stream().token(KOL5_SOLID).counted("x"), 1},
      {stream().token(53).counted(""), 0},
      {stream().token(62), 2},
      {stream().token(210), 2},
      {stream().token(97).counted("SOLID"), 1},
      {stream().token(99).counted("quilt"), 0},
      {stream().token(97).counted(std::string(40, 'q')), 0},
      {stream().token(62).token(68), 1},
  };
  for (const Case &c : cases) {
    Ol5Stream s = c.select;
    kvfAssembly *a = read4(v4File(s.triangle(1, 2, 3)));
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    EXPECT_EQ(facesOf(shellOf(a, c.bodyType)).size(), 1u) << c.bodyType;
  }
}

TEST_F(OlV5Read, MeasureUnitScalesCoordinates) {
  struct Case {
    int32_t code;
    float x; // of the vertex written as 100
  } cases[] = {{1, 2.54f}, {2, 0.1f}, {3, 1.0f}, {4, 100}, {7, 100}};
  // The written 100 is x1, which is the first corner after the reader's turn. The factors are
  // 0.0254, 0.001 and 0.01 for codes 1 to 3; code 4 leaves the value as it is, and so does the
  // unlisted code 7.
  for (const Case &c : cases) {
    kvfAssembly *a =
        read4(v4File(stream().token(KOL5_MEASURE_UNIT).i32(c.code).triangle(0, 100, 0)));
    ASSERT_NE(a, nullptr);
    auto t = triangles(facesOf(shellOf(a)).at(0));
    EXPECT_NEAR(t.at(0)[0], c.x, 1e-5) << c.code;
  }
}

TEST_F(OlV5Read, ColoursMakeAppearances) {
  Ol5Stream s = stream();
  s.token(KOL5_COLOR).floats({1, 0, 0}).triangle(1, 2, 3);
  s.token(KOL5_COLOR).floats({1, 0, 0}).triangle(1, 2, 3);
  s.token(KOL5_COLOR).floats({0, 0, 1}).triangle(1, 2, 3);
  kvfAssembly *a = read4(v4File(s));
  ASSERT_NE(a, nullptr);
  auto faces = facesOf(shellOf(a));
  ASSERT_EQ(faces.size(), 3u);
  std::vector<kappAppearance *> used;
  for (kglFace *f : faces) used.push_back(f->mesh->lods->objects->appearance);
  float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
  // Looking the colours up in the file's appearances must give the very objects the meshes use.
  // Both red faces therefore share one appearance though the colour was written twice: a count of
  // 2 for red and 1 for blue.
  kappAppearance *r = kappFileGetColourAppearance(file->appearances, red),
                 *b = kappFileGetColourAppearance(file->appearances, blue);
  EXPECT_EQ(std::count(used.begin(), used.end(), r), 2);
  EXPECT_EQ(std::count(used.begin(), used.end(), b), 1);
}

// ---- elements -------------------------------------------------------------------------------

namespace {

// The tail of a line record, written after the caller's token and six floats: one word, the two
// end points and the end token. With them a line is 1 + 24 + 4 + 24 + 1 = 54 bytes.
Ol5Stream &lineEnd(Ol5Stream &s, std::initializer_list<double> a, std::initializer_list<double> b,
                   int end = KOL5_END_LINE) {
  s.i32(1).floats(a).floats(b);
  return s.token(end);
}

} // namespace

TEST_F(OlV5Read, LineWhoseEndsComeReversed) {
  Ol5Stream s = stream();
  s.token(KOL5_LINE).floats({0, 0, 0, 1, 0, 0});
  // On the line from the origin along X these ends lie at parameters 1 and 0. The range is kept
  // ascending as 0 to 1 and the curve is marked as not forward, so evaluating it at t0 gives x =
  // 1, the end that was written first.
  lineEnd(s, {1, 0, 0}, {0, 0, 0});
  kvfAssembly *a = read4(v4File(s));
  ASSERT_NE(a, nullptr);
  kglShell *shell = shellOf(a);
  ASSERT_TRUE(shell->edgeLists && shell->edgeLists->edgeCount == 1);
  EXPECT_EQ(shell->edgeLists->appearance, nullptr);
  const kglCurve *c = shell->edgeLists->edges[0]->curve;
  EXPECT_FALSE(kglCurveIsForward(c));
  EXPECT_DOUBLE_EQ(c->t0, 0);
  EXPECT_DOUBLE_EQ(c->t1, 1);
  double start[3];
  kglCurveGetPoint(c, c->t0, start);
  EXPECT_NEAR(start[0], 1, 1e-9);
}

TEST_F(OlV5Read, CurveEndOffItsCurveIsDroppedAndTheReadGoesOn) {
  Ol5Stream s = stream();
  s.token(KOL5_LINE).floats({0, 0, 0, 1, 0, 0});
  // Both ends are 5 away from a line that runs along y = 0, so they have no parameters on it.
  lineEnd(s, {0, 5, 0}, {1, 5, 0});
  s.triangle(1, 2, 3);
  int code;
  kvfAssembly *a = read4(v4File(s), &code);
  ASSERT_NE(a, nullptr);
  // The read returned success, so the code from read4 is 0; the reason for the dropped curve is
  // found in the last error. No edge list is made for a curve that was dropped.
  EXPECT_EQ(kpgErrorGetLastCode(), KOL5_ERROR_CURVE_ENDS);
  kglShell *shell = shellOf(a);
  EXPECT_EQ(shell->edgeLists, nullptr);
  EXPECT_EQ(facesOf(shell).size(), 1u);
}

// Three lines of lengths 1, 2 and 3. The change from red to green starts a second edge list, so
// each list has one edge and one appearance. The third line is still under the green colour, but
// it stands between the face tokens and goes to a wireframe instead.
TEST_F(OlV5Read, CurvesInsideAFaceGoToTheWireframeAndColoursSplitEdgeLists) {
  Ol5Stream s = stream();
  s.token(KOL5_COLOR).floats({1, 0, 0}).token(KOL5_LINE).floats({0, 0, 0, 1, 0, 0});
  lineEnd(s, {0, 0, 0}, {1, 0, 0});
  s.token(KOL5_COLOR).floats({0, 1, 0}).token(KOL5_LINE).floats({0, 0, 0, 2, 0, 0});
  lineEnd(s, {0, 0, 0}, {2, 0, 0});
  s.token(KOL5_FACE).token(KOL5_LINE).floats({0, 0, 0, 3, 0, 0});
  lineEnd(s, {0, 0, 0}, {3, 0, 0});
  s.token(KOL5_END_FACE);
  kvfAssembly *a = read4(v4File(s));
  ASSERT_NE(a, nullptr);
  kglShell *shell = shellOf(a);
  int lists = 0;
  for (kglEdgeList *l = shell->edgeLists; l; l = l->next, ++lists) {
    EXPECT_EQ(l->edgeCount, 1);
    EXPECT_NE(l->appearance, nullptr);
  }
  EXPECT_EQ(lists, 2);
  ASSERT_NE(shell->wireframes, nullptr);
  EXPECT_EQ(shell->wireframes->count, 1);
}

namespace {

// A flat NURBS patch over [0,2] x [0,1] (degree 1) with its surface end.
Ol5Stream &nurbPatch(Ol5Stream &s) {
  // Degree 1 in both directions and not rational. Each direction has 2 control points, so it needs
  // 2 + 1 + 1 = 4 knots.
  s.token(KOL5_NURB_SURFACE).ints({1, 1, 0});
  s.token(KOL5_KNOTS_U).i32(4).floats({0, 0, 1, 1});
  s.token(KOL5_KNOTS_V).i32(4).floats({0, 0, 1, 1});
  s.ints({2, 2});
  // U index 0: V 0 and V 1; then U index 1.
  s.floats({0, 0, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0});
  return s.i32(1).floats({0, 0, 1, 1}).token(KOL5_END_NURB_SURFACE);
}

Ol5Stream &planeZ(Ol5Stream &s, int sense = 1) {
  // Normal, X axis and origin, then the sense word, then the range as its lower corner (0, 0) and
  // upper corner (2, 1). A sense of -1 is read as a reversed surface.
  s.token(KOL5_PLANE).floats({0, 0, 1, 1, 0, 0, 0, 0, 0});
  return s.i32(sense).floats({0, 0, 2, 1}).token(KOL5_END_PLANE);
}

// A parameter-space polyline of points (u, v).
Ol5Stream &psString(Ol5Stream &s, std::initializer_list<double> uv) {
  // The values are pairs, so the point count is half their number; an odd number would put the
  // count out of step with the data.
  s.token(KOL5_PS_STRING).ints({0, static_cast<int64_t>(uv.size() / 2)}).floats(uv);
  return s.token(KOL5_END_PS_STRING);
}

} // namespace

// The plane comes first in the stream, but the NURBS surface that follows takes the primary place
// and moves it to the secondary one. The loops are in the parameters of the NURBS form, where u =
// 1 is x = 2, while the plane's own u runs to 2. Each coedge therefore needs a second curve of its
// own for the plane.
TEST_F(OlV5Read, PlaneAndNurbsFaceEndsWithTheNurbsAsPrimary) {
  Ol5Stream s = stream();
  s.token(KOL5_FACE);
  planeZ(s, -1);
  nurbPatch(s);
  s.token(KOL5_OUTER_LOOP2D).i32(1);
  psString(s, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0});
  s.token(KOL5_END_LOOP2D).token(KOL5_LOOP2D).i32(1);
  psString(s, {0.2, 0.2, 0.2, 0.4, 0.4, 0.4, 0.2, 0.2});
  // The last loop announces one curve and holds none. It must not survive as an empty loop on the
  // face.
  s.token(KOL5_END_LOOP2D).token(KOL5_LOOP2D).i32(1).token(KOL5_END_LOOP2D);
  s.token(KOL5_END_FACE);
  kvfAssembly *a = read4(v4File(s));
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  auto faces = facesOf(shellOf(a));
  ASSERT_EQ(faces.size(), 1u);
  kglFace *f = faces[0];
  ASSERT_TRUE(f->surface && f->secondarySurface);
  EXPECT_EQ(f->surface->type, KGL_SURFACE_NURB);
  EXPECT_EQ(f->secondarySurface->type, KGL_SURFACE_PLANE);
  EXPECT_TRUE(f->secondarySurface->flags & KGL_SURFACE_REVERSED);
  EXPECT_EQ(f->secondarySurface->flags & (KGL_SURFACE_U_NATURAL | KGL_SURFACE_V_NATURAL),
            KGL_SURFACE_U_NATURAL | KGL_SURFACE_V_NATURAL);
  // Two loops (the empty one destroyed): the outer, and the other typed inner.
  std::vector<int> types;
  for (kglLoop *l = f->loops; l; l = l->next) {
    types.push_back(l->type);
    for (kglCoedge *c = l->coedges; c; c = c->next) {
      EXPECT_NE(c->primaryPSCurve, nullptr);
      EXPECT_NE(c->secondaryPSCurve, nullptr); // made on the plane
    }
  }
  EXPECT_EQ(types, (std::vector<int>{KGL_LOOP_OUTER, KGL_LOOP_INNER}));
}

// A loop the file never ends belongs to no face: it goes with the read.
TEST_F(OlV5Read, LoopLeftOpenAtTheEnd) {
  Ol5Stream s = stream();
  s.token(KOL5_FACE);
  planeZ(s);
  s.token(KOL5_OUTER_LOOP2D).i32(1);
  psString(s, {0, 0, 1, 0, 1, 1});
  // Neither the loop nor the face is closed, yet the read succeeds. The face was already in the
  // shell and stays there with its surface; the loop would have joined it at its end token.
  kvfAssembly *a = read4(v4File(s));
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  EXPECT_EQ(facesOf(shellOf(a)).at(0)->loops, nullptr);
}

TEST_F(OlV5Read, ParameterPolylineKnotsAndDroppedCurves) {
  Ol5Stream s = stream();
  s.token(KOL5_FACE);
  planeZ(s);
  // Three curves are announced, but two of them cannot be made: a polyline of a single point, and
  // a NURBS curve with an infinite control point. The loop keeps the one that remains, so it has
  // exactly one coedge.
  s.token(KOL5_OUTER_LOOP2D).i32(3);
  psString(s, {0, 0, 1, 0, 1, 1});
  // One point makes no curve; an infinite point makes none either.
  psString(s, {0, 0});
  s.token(KOL5_PS_NURBC).ints({1, 0}).token(KOL5_KNOTS).i32(4).floats({0, 0, 1, 1});
  s.token(KOL5_CONTROL_POINTS).i32(2).floats({0, 0, INFINITY, 1}).floats({0, 1});
  s.token(KOL5_END_PS_NURBC).token(KOL5_END_LOOP2D).token(KOL5_END_FACE);
  kvfAssembly *a = read4(v4File(s));
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  kglFace *f = facesOf(shellOf(a)).at(0);
  ASSERT_TRUE(f->loops && f->loops->coedges && !f->loops->coedges->next);
  const knrbCurve *n = static_cast<const knrbCurve *>(f->loops->coedges->primaryPSCurve->data);
  std::vector<double> knots(n->knots->knots, n->knots->knots + n->knots->count);
  // Three points at degree 1 need 3 + 1 + 1 = 5 knots. The ends are doubled and the middle point,
  // halfway along two segments of equal length, gets 0.5.
  EXPECT_EQ(knots, (std::vector<double>{0, 0, 0.5, 1, 1}));
}

TEST_F(OlV5Read, MeshErrors) {
  struct Case {
    const char *what;
    Ol5Stream body;
    int code;
  };
  // Takes the stream by value and returns it with a facet set still open and three vertices in it.
  // The valid indices of the cases built on it are 0 to 2.
  auto vertices = [](Ol5Stream s) {
    s.token(KOL5_FACE_SET).token(KOL5_VERTEX_ARRAY).i32(3);
    s.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    return s;
  };
  // Each case breaks one count or index. A polygon array begins with its number of triangles,
  // while KOL5_TRIANGLES begins with its number of indices, so 7 fails for not being a multiple of
  // three. The huge vertex and string counts stand before a few bytes of data and must fail
  // against what is left in the stream. A polygon array with no facet set fails even when its
  // count is 0.
  std::vector<Case> cases = {
      {"normals unequal",
       vertices(stream()).token(KOL5_NORMAL_ARRAY).i32(2).floats({0, 0, 1, 0, 0, 1}),
       KOL5_ERROR_NORMALS},
      {"index equal to the count", vertices(stream()).token(KOL5_POLYGON_ARRAY).ints({1, 0, 1, 3}),
       KOL5_ERROR_READ},
      {"negative index", vertices(stream()).token(KOL5_POLYGON_ARRAY).ints({1, 0, -1, 2}),
       KOL5_ERROR_READ},
      {"seven indices", vertices(stream()).token(KOL5_TRIANGLES).ints({7, 0, 1, 2, 0, 1, 2, 1}),
       KOL5_ERROR_READ},
      {"vertex count beyond the data",
       stream().token(KOL5_VERTEX_ARRAY).i32(0x7FFFFFFF).floats({1, 2, 3}), KOL5_ERROR_READ},
      {"negative string length", stream().token(KOL5_SOLID).i32(-5), KOL5_ERROR_READ},
      {"string longer than the data", stream().token(60).i32(1 << 30).bytes("ab"), KOL5_ERROR_READ},
      {"triangles before any facet set", stream().token(KOL5_POLYGON_ARRAY).ints({0}),
       KOL5_ERROR_READ},
      {"loop outside a face", stream().token(KOL5_END_LOOP2D), KOL5_ERROR_READ},
  };
  for (const Case &c : cases) {
    int code;
    EXPECT_EQ(read4(v4File(c.body), &code), nullptr) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
}

// One square of four vertices, covered three times. The strip 0, 1, 3, 2 gives the triangles on 0,
// 1, 3 and on 1, 3, 2; the fan gives 0, 1, 2 and 0, 2, 3. With the two plain triangles that makes
// six, of which the strip and the fan also keep a run each. No normal array was read, so the
// vertex format has no normals.
TEST_F(OlV5Read, TrianglesStripsAndFansWithoutNormals) {
  Ol5Stream s = stream();
  s.token(KOL5_FACE_SET).token(KOL5_VERTEX_ARRAY).i32(4);
  s.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  s.token(KOL5_TRIANGLES).ints({6, 0, 1, 2, 0, 2, 3});
  s.token(KOL5_STRIP).ints({4, 0, 1, 3, 2});
  s.token(KOL5_FAN).ints({4, 0, 1, 2, 3});
  s.token(KOL5_END_FACE_SET);
  kvfAssembly *a = read4(v4File(s));
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  kglFace *f = facesOf(shellOf(a)).at(0);
  kotObject *o = f->mesh->lods->objects;
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->key & KOT_FORMAT_NORMAL, 0);
  // Strips and fans hold their triangles too: two of each.
  EXPECT_EQ(triangles(f).size(), 6u);
  int runs = 0;
  for (kotRun *run = o->stripRuns; run; run = run->next) ++runs;
  for (kotRun *run = o->fanRuns; run; run = run->next) ++runs;
  EXPECT_EQ(runs, 2);
}

TEST_F(OlV5Read, Version5FaceIdsJoinTheSectionsOfOneEntry) {
  // Builds a section with one face: a plane when x is 0, otherwise a triangle. In version 5 the
  // face token is followed by an id word, which the version 4 streams above do not have.
  auto faceWith = [](int32_t id, double x) {
    Ol5Stream s = stream();
    s.token(KOL5_FACE).i32(id);
    if (x == 0) {
      planeZ(s);
    } else {
      s.triangle(x, x + 1, x + 2, true);
    }
    s.token(KOL5_END_FACE);
    return s.data;
  };
  V5Builder b;
  // Id 7 occurs three times. Within the first entry, the plane of one section and the mesh of the
  // other join in one face; the second entry's 7 is a different face. So there are two faces with
  // a triangle each, and one of them has a surface.
  b.entries = {{faceWith(7, 0), faceWith(7, 1)}, {"", faceWith(7, 4)}};
  kvfAssembly *a = read5(b);
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  auto faces = facesOf(shellOf(a));
  ASSERT_EQ(faces.size(), 2u);
  int withPlane = 0;
  for (kglFace *f : faces) {
    EXPECT_EQ(triangles(f).size(), 1u);
    withPlane += f->surface != nullptr;
  }
  EXPECT_EQ(withPlane, 1);
}

TEST_F(OlV5Read, DatumPointGoesToTheAssemblyShell) {
  Ol5Stream s = stream();
  s.token(KOL5_MEASURE_UNIT).i32(1).token(KOL5_COLOR).floats({0, 1, 0});
  s.token(KOL5_DATUM_POINT).floats({1, 2, 3});
  kvfAssembly *a = read4(v4File(s));
  ASSERT_NE(a, nullptr);
  int points = 0;
  // The search goes through the shells of all bodies, so the count of 1 also shows that the point
  // was not added twice.
  for (kglBody *b = a->shape->bodies; b; b = b->next)
    for (kglRegion *r = b->regions; r; r = r->next)
      for (kglShell *sh = r->shells; sh; sh = sh->next)
        for (kglDatumPoint *p = sh->datumPoints; p; p = p->next, ++points) {
          EXPECT_DOUBLE_EQ(p->point[2], 3); // datum points are not scaled
          ASSERT_NE(p->appearance, nullptr);
          EXPECT_FLOAT_EQ(p->appearance->material->ambient[1], 1);
        }
  EXPECT_EQ(points, 1);
}

// ---- round trips through the OL v4 writer ---------------------------------------------------

namespace {

double areaOf(const std::vector<std::array<float, 9>> &ts) {
  double sum = 0;
  for (const auto &t : ts) {
    double u[3], v[3];
    // Half the length of the cross product of two edges is the area, whatever the winding, so a
    // turned triangle still counts as positive.
    for (int k = 0; k < 3; ++k) u[k] = t[3 + k] - t[k], v[k] = t[6 + k] - t[k];
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    sum += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
  }
  return sum;
}

} // namespace

std::string hexOf(const std::string &s) {
  // The loop variable is unsigned because a plain char of 0x80 or more could be negative and print
  // as eight digits. Two digits, a space and the terminator fill the four bytes of b.
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

// Writes a model with the OL v4 writer, loads the result and compares it with the model, then
// repeats the trip to see that the output settles.
class OlV4RoundTrip : public OlV5Read {
 protected:
  // The shape written as binary OL v4 by the writer, its bytes inflated.
  std::string writeV4(kvfAssembly *a, const std::string &name) {
    // The writer puts "ol" in place of the question marks, which is why the returned path ends in
    // .ol. An empty string means that the write failed.
    kvfAssemblySetShapeFileName(a, (name + ".???").c_str());
    if (kvfOlV4ShapeWrite(file, a) != 0) return "";
    return path("out/" + name + ".ol");
  }
  static std::string inflated(const std::string &p) {
    kfuFile *f = kfuFileOpenRead(p.c_str(), nullptr, 0);
    std::string out = f ? kfutest::readAll(f) : "";
    if (f) kfuFileClose(f);
    return out;
  }
};

TEST_F(OlV4RoundTrip, FacesSurfacesLoopsAndTrianglesReadBackAndWriteTheSameBytes) {
  // A plate: a planar face with a NURBS form and an outer and inner loop, a
  // cylinder face and a cone face, each tessellated with normals; a line and
  // an arc in an edge list.
  double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  kglShell *shell = kvfAssemblyGetShell(file, node);
  kglFace *plate =
      kglfix::makeFace(kglSurfaceCreatePlane(o, x, y, z),
                       {kglfix::rectLoop(0, 0, 4, 3), kglfix::circleLoop(2, 1.5, 0.5, true)});
  // Gives the plate a NURBS form beside its plane, so the file holds both surfaces. The comparison
  // below recognises the plate by that secondary surface.
  kglFaceCreateNurbsForm(plate);
  kglShellAddFace(shell, plate);
  kglSurface *cylinder = kglSurfaceCreateCylinder(o, x, y, z, 2, 1);
  double u[2] = {0, M_PI}, v[2] = {0, 3};
  kglSurfaceSetRange(cylinder, u, v);
  kglShellAddFace(shell, kglfix::makeFace(cylinder, {}));
  kglSurface *cone = kglSurfaceCreateCone(o, x, y, z, 1, 2, 1, 1.5);
  kglSurfaceSetRange(cone, u, v);
  kglShellAddFace(shell, kglfix::makeFace(cone, {}));
  int made = 0;
  // The faces were built without meshes. They are tessellated before the write so that there are
  // triangles to compare; the count of 3 confirms that each face got its mesh.
  ASSERT_EQ(kvfAssemblyRetessellateFaces(file, node, 0, &made), 0);
  ASSERT_EQ(made, 3);
  kglEdgeList *list = kvfAssemblyGetEdgeList(file, node);
  kglEdgeListAddEdge(list, lineEdge(0, 5));
  kglEdgeListAddEdge(list, kglEdgeCreate(kglCurveCreateCircle(o, x, y, nullptr, 2)));

  std::string first = writeV4(node, "first");
  ASSERT_FALSE(first.empty()) << kpgErrorGetLastMessage();
  kvfAssembly *back = load(first);
  ASSERT_NE(back, nullptr) << kpgErrorGetLastMessage();
  auto before = facesOf(shell);
  ASSERT_NE(back->shape->bodies, nullptr);
  auto after = facesOf(shellOf(back, back->shape->bodies->bodyType));
  EXPECT_EQ(back->shape->bodies->bodyType, node->shape->bodies->bodyType);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    auto t0 = triangles(before[i]), t1 = triangles(after[i]);
    EXPECT_EQ(t1.size(), t0.size());
    // The tolerance is relative, one part in ten thousand of the face's area, because coordinates
    // pass through 4-byte floats in the file.
    EXPECT_NEAR(areaOf(t1), areaOf(t0), 1e-4 * areaOf(t0));
    ASSERT_NE(after[i]->surface, nullptr);
    if (!before[i]->secondarySurface) {
      // The analytic surface holds the same points; V runs along the axis
      // in model units (the writer scales it by the axis length).
      const kglSurface *s0 = before[i]->surface, *s1 = after[i]->surface;
      EXPECT_EQ(s1->type, s0->type);
      // The axis is kept in a different structure for a cone than for the other analytic surface
      // here, so the cast has to follow the surface type.
      const double *z = s0->type == KGL_SURFACE_CONE
                            ? static_cast<const kglConeData *>(s0->data)->axisZ
                            : static_cast<const kglFrameData *>(s0->data)->axisZ;
      double scale = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
      EXPECT_NEAR(s1->rangeV[1], s0->rangeV[1] * scale, 1e-5);
      // The same point on both surfaces: u is an angle and stays, v is multiplied by the axis
      // length. With an axis of length 2, v = 2 on the model would be v = 4 on the surface read
      // back.
      double uv0[2] = {M_PI / 3, 2}, uv1[2] = {M_PI / 3, 2 * scale}, p0[3], p1[3];
      kglSurfaceGetPoint(s0, uv0, p0);
      kglSurfaceGetPoint(s1, uv1, p1);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p1[k], p0[k], 1e-5);
      continue;
    }
    int loops0 = 0, loops1 = 0;
    // Loops without coedges are left out on both sides, since the reader drops empty ones.
    for (kglLoop *l = before[i]->loops; l; l = l->next) loops0 += l->coedges != nullptr;
    for (kglLoop *l = after[i]->loops; l; l = l->next) loops1 += l->coedges != nullptr;
    EXPECT_EQ(loops1, loops0);
    // The plate: its NURBS form read as the primary surface, the plane second.
    EXPECT_EQ(after[i]->surface->type, KGL_SURFACE_NURB);
    ASSERT_NE(after[i]->secondarySurface, nullptr);
    EXPECT_EQ(after[i]->secondarySurface->type, KGL_SURFACE_PLANE);
  }
  int edges = 0;
  for (kglEdgeList *l = shellOf(back, back->shape->bodies->bodyType)->edgeLists; l; l = l->next)
    edges += l->edgeCount;
  EXPECT_EQ(edges, 2);
  // Written again from what was read, and that once more: the same file.
  // (The first rewrite leaves out the plane: a face whose primary surface is
  // the NURBS form goes out without its analytic one.)
  std::string again = writeV4(back, "again");
  ASSERT_FALSE(again.empty());
  kvfAssembly *backAgain = load(again);
  ASSERT_NE(backAgain, nullptr);
  std::string third = writeV4(backAgain, "third");
  ASSERT_FALSE(third.empty());
  // The inflated contents are compared, not the gzip streams, so a reported offset is a place in
  // the OL data itself.
  std::string a = inflated(third), b = inflated(again);
  // The search stops at the end of the shorter string, so when one file is the beginning of the
  // other, at is the shorter length. The dumps show 80 bytes from 40 before that place, or from
  // the start when at is below 40.
  size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                      << at << "\n"
                      << hexOf(a.substr(at < 40 ? 0 : at - 40, 80)) << "\n"
                      << hexOf(b.substr(at < 40 ? 0 : at - 40, 80));
}

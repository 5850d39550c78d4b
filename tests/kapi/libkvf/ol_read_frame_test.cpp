// The frame of the OL reader on files made byte by byte: magics and forms,
// byte order, the section directory and compression flags, strings at the
// buffer's size, symbol codes, skipping, the ASCII form's header and
// sections, and numbers the file cannot hold.
#include "ol_read_fixture.h"

namespace {

// A copyright notice: a string value in section 0.
OlBytes notice(OlBytes b, const std::string &text) {
  return b.tag(KVF_OL_COPYRIGHT, 4 + static_cast<int64_t>(text.size()) + 1).text(text);
}

} // namespace

class OlReadFrame : public OlReadTest {
 protected:
  void SetUp() override {
    OlReadTest::SetUp();
    open();
    file->outputFlags |= READ_ALL;
  }

  // The first copyright notice of a read shape, or "<none>".
  static std::string firstNotice(const kvfAssembly *a) {
    return a && a->shape && a->shape->copyrights ? a->shape->copyrights->text : "<none>";
  }

  // A file of one notice: its path, and its bytes in *text when asked.
  std::string noticeFile(const std::string &name, OlFileBuilder b, std::string *text = nullptr) {
    b.section(0, notice(b.bytes(), "(c) Quenby"));
    std::string built = b.build();
    if (text) *text = built;
    return write(name, built);
  }
};

// The magic a requested version accepts, and the form byte.
TEST_F(OlReadFrame, MagicsAndFormsByVersion) {
  struct Case {
    const char *magic;
    char form;
    int version;
    int code; // 0: read
  };
  const Case cases[] = {
      {"KSN-OL09", 'B', 9, 0},     {"KSN+OL09", 'B', 9, 0},     {"KSN+OL08", 'B', 8, 0},
      {"KSN+OL07", 'B', 7, 0},     {"KSN-OL07", 'B', 7, 0},     {"KSN-OL06", 'B', 6, 0},
      {"KSN+OL06", 'B', 6, 11139}, {"KSN-OL08", 'B', 9, 11138}, {"KSN-OL09", 'X', 9, 11138},
      {"KSN-OL09", 'B', 8, 11138}, {"QX-QXG01", 'B', 9, 11138},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.magic) + c.form + " as v" + std::to_string(c.version));
    OlFileBuilder b;
    b.magic = c.magic;
    std::string text;
    noticeFile("m.ol", b, &text);
    text[8] = c.form;
    write("m.ol", text);
    kpgErrorClearLast();
    int result = 0;
    kvfAssembly *a = readAs(path("m.ol"), c.version, &result);
    if (c.code == 0) {
      EXPECT_EQ(result, 0) << kpgErrorGetLastMessage();
      EXPECT_EQ(firstNotice(a), "(c) Quenby");
    } else {
      EXPECT_NE(result, 0);
      EXPECT_EQ(kpgErrorGetLastCode(), c.code) << kpgErrorGetLastMessage();
    }
  }
}

// Byte 9 'B' is big-endian data, anything else little-endian.
TEST_F(OlReadFrame, ByteOrderOfTheData) {
  for (char order : {'B', 'L', 'x'}) {
    SCOPED_TRACE(order);
    OlFileBuilder b;
    b.order = order;
    // A face's mesh: one triangle, whose coordinates show the order.
    OlBytes body = b.bytes();
    body.tag(KVF_OL_BODY, 34, true).u8(0);
    for (int i = 0; i < 6; ++i) body.f32(0);
    body.u8(0).i32(1).i32(0).end();
    OlBytes region = b.bytes();
    region.tag(KVF_OL_REGION, 0, true).tag(KVF_OL_SHELL, 4, true).i32(0);
    region.tag(KVF_OL_FACE, 13, true).i32(-1).i32(-1).u8(0).i32(0);
    region.tag(KVF_OL_POLYFORM, 5 + 36, true).u8(0).i32(3);
    for (double v : {1.5, 0.0, 0.0, 0.0, 2.5, 0.0, 0.0, 0.0, 3.5}) region.f32(v);
    region.tag(KVF_OL_LOD, 10, true).f32(0).f32(-1).u8(0).u8(0);
    region.tag(KVF_OL_MESH, 11, true).i32(0).i32(-1).u8(0).u8(0).u8(0);
    region.tag(KVF_OL_TRIANGLE, 12).i32(0).i32(1).i32(2);
    region.end().end().end().end().end().end();
    b.section(0, body).section(1, region);
    kvfAssembly *a = readAs(write("o.ol", b.build()), 9);
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    std::vector<kglFace *> f = faces(a);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_NE(f[0]->mesh, nullptr);
    kotTriangle *t = f[0]->mesh->lods->objects->triangles;
    ASSERT_NE(t, nullptr);
    float sum = 0;
    for (kotVertex *v : t->vertices)
      for (float c : v->coord->position) sum += c;
    EXPECT_EQ(sum, 7.5f);
  }
}

// Directory entries beyond section 4 (the end entry 0xFFFFFF among them) are
// passed over; a section listed twice keeps its last entry.
TEST_F(OlReadFrame, DirectoryEntries) {
  OlFileBuilder b;
  b.leading = {{7, 5}, {0xFFFFFF, 0}, {0, 24}}; // section 0 at a wrong place, then right
  kvfAssembly *a = readAs(noticeFile("d.ol", b), 9);
  EXPECT_EQ(firstNotice(a), "(c) Quenby") << kpgErrorGetLastMessage();
  b.leading = {{0, 24}};
  b.sections.clear();
  b.section(0, notice(b.bytes(), "(c) Quenby"));
  std::string text = b.build();
  // The same entry last: the wrong place wins and the read fails.
  std::swap_ranges(text.begin() + 22, text.begin() + 30, text.begin() + 30);
  int result = 0;
  readAs(write("d2.ol", text), 9, &result);
  EXPECT_NE(result, 0);
}

// Each compressed section needs its directory flag, and a plain one needs it
// clear.
TEST_F(OlReadFrame, CompressionFlagOfEachSection) {
  for (bool gzip : {false, true})
    for (bool flag : {false, true}) {
      SCOPED_TRACE(std::string(gzip ? "gzip" : "plain") + (flag ? " flagged" : " not flagged"));
      OlFileBuilder b;
      b.gzip = gzip;
      std::string text;
      noticeFile("c.ol", b, &text);
      int32_t word = flag ? 0x1000000 : 0;
      std::memcpy(&text[22], &word, 4);
      testing::internal::CaptureStderr();
      int result = 0;
      kvfAssembly *a = readAs(write("c.ol", text), 9, &result);
      std::string messages = testing::internal::GetCapturedStderr();
      if (gzip == flag) {
        EXPECT_EQ(firstNotice(a), "(c) Quenby");
      } else {
        EXPECT_NE(result, 0);
        EXPECT_NE(messages.find("Section 0 compression flag is wrong"), std::string::npos)
            << messages;
      }
    }
}

// A string of 24,576 bytes with its zero is read; one byte more is not.
TEST_F(OlReadFrame, StringsUpToTheBufferSize) {
  for (size_t length : {size_t{24575}, size_t{24576}}) {
    SCOPED_TRACE(length);
    OlFileBuilder b;
    std::string text(length, 'n');
    b.section(0, notice(b.bytes(), text));
    kpgErrorClearLast();
    int result = 0;
    kvfAssembly *a = readAs(write("s.ol", b.build()), 9, &result);
    if (length == 24575) {
      EXPECT_EQ(firstNotice(a), text);
    } else {
      EXPECT_NE(result, 0);
      EXPECT_EQ(kpgErrorGetLastCode(), KOL6_ERROR_TAG);
    }
  }
}

// Symbol codes: odd names a symbol (code 1 the first), 0 no string, other
// even codes an inline string of half their value in bytes.
TEST_F(OlReadFrame, SymbolCodes) {
  struct Case {
    std::string bytes; // the code and what follows it
    int result;
    const char *text; // null: no string
  };
  auto code = [](uint32_t c, const std::string &tail = "") {
    OlBytes b;
    b.put(c).raw(tail);
    return b.data;
  };
  const Case cases[] = {
      {code(1), 0, "first"},
      {code(3), 0, "second"},
      {code(0), 0, nullptr},
      {code(2, std::string(1, '\0')), 0, ""},
      {code(8, std::string("abc\0", 4)), 0, "abc"},
      {code(5), -1, nullptr},
  };
  for (const Case &c : cases) {
    std::string p = write("sym.dat", c.bytes);
    auto reader = std::make_unique<kol6Reader>();
    reader->handle = kfuFileOpenRead(p.c_str(), nullptr, 0);
    ASSERT_NE(reader->handle, nullptr);
    reader->payload = static_cast<int32_t>(c.bytes.size());
    reader->symbols = {kpgStringIntern("first", 1), kpgStringIntern("second", 1)};
    const char *text = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(kol6ReadSymbolString(reader.get(), KVF_OL_NAME, &text), c.result);
    testing::internal::GetCapturedStderr();
    if (c.text)
      EXPECT_STREQ(text, c.text);
    else
      EXPECT_EQ(text, nullptr);
    kol6ReaderFree(reader.get());
  }
}

// An unknown element is passed over with all it holds, with a warning.
TEST_F(OlReadFrame, UnknownElementsAreSkippedWithTheirChildren) {
  OlFileBuilder b;
  OlBytes s = b.bytes();
  s.tag(KVF_OL_TAG_LIMIT + 7, 6, true).u16(1).i32(2);
  s.tag(KVF_OL_MESH, 3, true).u8(1).u8(2).u8(3).tag(KVF_OL_TRIANGLE, 4).i32(9).end();
  s.end();
  s = notice(s, "after");
  b.section(0, s);
  testing::internal::CaptureStderr();
  kvfAssembly *a = readAs(write("u.ol", b.build()), 9);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(firstNotice(a), "after");
  EXPECT_NE(messages.find("Unknown or unexpected tag 0xf0 at point"), std::string::npos)
      << messages;
}

// Element numbers are checked against what the file can hold: a reference to
// region 2^24 in a file of a few hundred bytes fails the read instead of
// making a table for it.
TEST_F(OlReadFrame, NumbersBeyondWhatTheFileHolds) {
  for (int64_t number : {int64_t{5}, int64_t{1} << 24, int64_t{INT32_MAX}}) {
    SCOPED_TRACE(number);
    OlFileBuilder b;
    OlBytes body = b.bytes();
    body.tag(KVF_OL_BODY, 34, true).u8(0);
    for (int i = 0; i < 6; ++i) body.f32(0);
    body.u8(0).i32(1).i32(number).end();
    b.section(0, body);
    testing::internal::CaptureStderr();
    int result = 0;
    readAs(write("n.ol", b.build()), 9, &result);
    std::string messages = testing::internal::GetCapturedStderr();
    if (number == 5) {
      // In range: the region is reported as never defined; the read succeeds.
      EXPECT_EQ(result, 0);
      EXPECT_NE(messages.find("Region 5 was not defined"), std::string::npos) << messages;
    } else {
      EXPECT_NE(result, 0);
      EXPECT_NE(messages.find("Region " + std::to_string(number) + " out of range"),
                std::string::npos)
          << messages;
    }
  }
}

// Counts that the element's own bytes cannot hold fail it before anything
// is made of them.
TEST_F(OlReadFrame, CountsBeyondTheElementsBytes) {
  OlFileBuilder b;
  OlBytes region = b.bytes();
  region.tag(KVF_OL_REGION, 0, true).tag(KVF_OL_SHELL, 4, true).i32(0);
  region.tag(KVF_OL_FACE, 13, true).i32(-1).i32(-1).u8(0).i32(0);
  region.tag(KVF_OL_POLYFORM, 5 + 36, true).u8(0).i32(0x7FFFFFFF);
  b.section(1, region);
  testing::internal::CaptureStderr();
  int result = 0;
  readAs(write("v.ol", b.build()), 9, &result);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(result, 0);
  EXPECT_NE(messages.find("Vertex count 2147483647 out of range"), std::string::npos) << messages;
}

// ---- the ASCII form ---------------------------------------------------------------------------

// A header without a version element ends at its own brace; an unknown
// keyword's block is skipped; quoted keywords are text, unquoted ones fail.
TEST_F(OlReadFrame, AsciiHeaderKeywordsAndStrings) {
  struct Case {
    const char *notice; // the notice value as written
    const char *read;   // null: the read fails
  };
  const Case cases[] = {{"\"plain text\"", "plain text"},
                        {"\"face\"", "face"},
                        {"word", "word"},
                        {"face", nullptr},
                        {"12", nullptr},
                        {"\"a\" \"b\"", "ab"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.notice);
    std::string text = std::string(
                           "KSN-OL08A \n header {\n  sectionCount { 2 }\n"
                           "  section (0) { 0, -1 }\n  section { -1, -1 }\n }\n"
                           " section {\n  sectionNumber { 0 }\n"
                           "  unknownThing { nested { 1 } }\n"
                           "  copyright { notice { ") +
                       c.notice + " } }\n }\n";
    testing::internal::CaptureStderr();
    int result = 0;
    kvfAssembly *a = readAs(write("a.ol", text), 8, &result);
    testing::internal::GetCapturedStderr();
    if (c.read) {
      EXPECT_EQ(firstNotice(a), c.read) << kpgErrorGetLastMessage();
    } else {
      EXPECT_NE(result, 0);
      EXPECT_EQ(kpgErrorGetLastCode(), KOL6_ERROR_TOKEN);
    }
  }
}

// An ASCII file compressed whole is read through the handle's gzip
// detection; sections the output does not ask for are passed over on the
// way to the next one.
TEST_F(OlReadFrame, AsciiGzipAndSectionsPassedOver) {
  std::string text =
      "KSN-OL09A \n header {\n  sectionCount { 4 }\n  section { 0, -1 }\n"
      "  section { 2, -1 }\n  section { 3, -1 }\n  section { -1, -1 }\n }\n"
      " section {\n  sectionNumber { 0 }\n  copyright { notice { \"zipped\" } }\n }\n"
      " section {\n  sectionNumber { 2 }\n  wireframe (0) {\n   edgeCount { 0 }\n  }\n }\n"
      " section {\n  sectionNumber { 3 }\n"
      "  curve (0) {\n   primary { line }\n   curveFlag { 0 }\n   point { 1, 2, 3 }\n"
      "   direction { 1, 0, 0 }\n   secondary { none }\n  }\n }\n";
  std::string p = write("z.ol", OlFileBuilder::gzipped(text));
  file->outputFlags = KVF_OUTPUT_ANALYTICAL;
  int level = kpgMessage.warningLevel;
  kpgMessage.warningLevel = 2;
  testing::internal::CaptureStderr();
  kvfAssembly *a = readAs(p, 9);
  std::string messages = testing::internal::GetCapturedStderr();
  kpgMessage.warningLevel = level;
  EXPECT_EQ(firstNotice(a), "zipped") << kpgErrorGetLastMessage();
  // The curve was read (and released, as nothing refers to it).
  EXPECT_NE(messages.find("Curve 0 not used - removing"), std::string::npos) << messages;
}

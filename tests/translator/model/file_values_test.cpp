// Value encodings of the entity file: the text line and comma rules, strings
// across lines, binary values across blocks, markers and the frame's lists.
#include "gco_file_util.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

class Values : public GcoFileTest {
 protected:
  // Opens a writer on a scratch file; the magic is already in its buffer.
  void open_writer(int form) {
    file = path(form == 1 ? "values.txt" : "values.bin");
    ASSERT_EQ(open_gco_file_for_write(file.c_str(), form, &w), 0);
  }
  std::string close_writer() {
    EXPECT_EQ(close_gco_file_for_write(&w), 0);
    return read(file);
  }
  void open_reader(const std::string &content) {
    file = write("reader.vwr", content);
    ASSERT_EQ(open_gco_file(file.c_str(), &r), 0);
  }
  void TearDown() override {
    close_gco_file(&r);
    GcoFileTest::TearDown();
  }

  std::string file;
  gco_file_writer w{};
  gco_file_reader r{};
};

TEST_F(Values, DoublesAreWrittenAsPrintfWouldAndReadBackInBothForms) {
  std::mt19937_64 random(7);
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -2.5,
                                1e-300,
                                5e-324,
                                1.7976931348623157e308,
                                0.1,
                                1.0 / 3.0,
                                123456789012345678.0,
                                INFINITY,
                                -INFINITY};
  for (int i = 0; i < 2000; ++i) values.push_back(std::bit_cast<double>(random()));
  open_writer(1);
  for (double v : values) {
    char expected[64];
    snprintf(expected, sizeof expected, "%.16g", v);
    w.fill = 0; // the value alone on its line
    ASSERT_EQ(put_gco_double(&w, v), 0);
    ASSERT_EQ(std::string(w.record, w.fill), expected);
  }
  w.fill = 0;
  close_writer();
  // Binary doubles are exact; a text double is exact once it has been read
  // back (the 16 digits then print the same again).
  for (int form : {0, 1}) {
    open_writer(form);
    for (double v : values) ASSERT_EQ(put_gco_double(&w, v), 0);
    open_reader(close_writer());
    for (double v : values) {
      double got = 0;
      ASSERT_EQ(get_gco_double(&r, &got), 0);
      if (std::isnan(v)) continue;
      char a[64], b[64];
      snprintf(a, sizeof a, "%.16g", v);
      snprintf(b, sizeof b, "%.16g", got);
      if (form == 0)
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(v));
      else if (std::isfinite(got))
        EXPECT_STREQ(a, b);
      else
        EXPECT_EQ(got, v > 0 ? INFINITY : -INFINITY) << a; // 16 digits of the largest round up
    }
    close_gco_file(&r);
  }
}

TEST_F(Values, TextLinesKeepTheCommaRules) {
  // Eight ints of nine characters: 8 + 8 x 10 = 88 characters do not fit on
  // the magic's line, so the eighth value moves on and the comma stays behind.
  open_writer(1);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(put_gco_int(&w, 100000000 + i), 0);
  std::string text = close_writer();
  EXPECT_EQ(text,
            "RKC GCO ,100000000,100000001,100000002,100000003,100000004,100000005,"
            "100000006,\n100000007\n");
  open_reader(text);
  for (int i = 0; i < 8; ++i) {
    int v = 0;
    ASSERT_EQ(get_gco_int(&r, &v), 0);
    EXPECT_EQ(v, 100000000 + i);
  }
  close_gco_file(&r);

  // A line filled to exactly 80 characters: the next comma begins a line.
  open_writer(1);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(put_gco_int(&w, 1234567), 0);
  ASSERT_EQ(put_gco_int(&w, 5), 0);
  text = close_writer();
  std::string full = "RKC GCO ";
  for (int i = 0; i < 9; ++i) full += ",1234567";
  EXPECT_EQ(text, full + "\n,5\n");
}

TEST_F(Values, ACommaThatBeginsALineIsSteppedOver) {
  std::string line = "RKC GCO ";
  while (line.size() < 78) line += ",1";
  line += ",9"; // exactly 80 characters
  ASSERT_EQ(line.size(), 80u);
  open_reader(line + "\n,42\r\n,-7\n");
  int v = 0;
  for (size_t i = 0; i < 36; ++i) ASSERT_EQ(get_gco_int(&r, &v), 0);
  EXPECT_EQ(v, 9);
  ASSERT_EQ(get_gco_int(&r, &v), 0);
  EXPECT_EQ(v, 42);
  ASSERT_EQ(get_gco_int(&r, &v), 0);
  EXPECT_EQ(v, -7);
  EXPECT_EQ(get_gco_int(&r, &v), -1); // the end of the file
}

TEST_F(Values, StringsAcrossLines) {
  struct Case {
    int before; // characters put on the line before the string's length
    std::string text;
  };
  const std::string s200(200, 's');
  std::string with_breaks = "a\nb\r\nc";
  for (const Case &c : {Case{0, s200}, Case{0, std::string(100, 'h')}, Case{70, ""}, Case{78, ""},
                        Case{71, ""}, Case{5, with_breaks}, Case{60, "0123456789ab"},
                        Case{76, std::string(80, 'e')}, Case{0, std::string(80, 'f')}}) {
    SCOPED_TRACE(c.before);
    open_writer(1);
    w.fill = 0;
    if (c.before > 0) {
      ASSERT_EQ(put_gco_bytes(&w, std::string(c.before, '7').c_str(), c.before), 0);
    }
    ASSERT_EQ(put_gco_text(&w, c.text.c_str()), 0);
    ASSERT_EQ(put_gco_int(&w, -5), 0);
    const std::string text = close_writer();
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      EXPECT_LE(end - start, 80u);
    open_reader("RKC GCO \n" + text);
    if (c.before > 0) {
      double v = 0;
      ASSERT_EQ(get_gco_double(&r, &v), 0);
    }
    char *got = nullptr;
    ASSERT_EQ(get_gco_text(&r, &got), 0);
    std::string expected = c.text;
    for (char &ch : expected)
      if (ch == '\n' || ch == '\r') ch = ' ';
    EXPECT_EQ(got, expected);
    free(got);
    int v = 0;
    ASSERT_EQ(get_gco_int(&r, &v), 0);
    EXPECT_EQ(v, -5);
    close_gco_file(&r);
  }
  // The layouts the format names: 200 characters span 80, 80 and 40 with
  // the next value on the third line; 100 characters follow their length on
  // a new line.
  open_writer(1);
  w.fill = 0;
  put_gco_text(&w, s200.c_str());
  put_gco_int(&w, 3);
  EXPECT_EQ(close_writer(), "200,\n" + std::string(80, 's') + "\n" + std::string(80, 's') + "\n" +
                                std::string(40, 's') + ",3\n");
  open_writer(1);
  w.fill = 0;
  put_gco_text(&w, std::string(100, 'h').c_str());
  EXPECT_EQ(close_writer(), "100,\n" + std::string(80, 'h') + "\n" + std::string(20, 'h') + "\n");
  // An empty string whose length fills its line: the comma begins the next.
  open_writer(1);
  w.fill = 0;
  put_gco_bytes(&w, std::string(78, '1').c_str(), 78);
  put_gco_text(&w, "");
  put_gco_int(&w, 8);
  EXPECT_EQ(close_writer(), std::string(78, '1') + ",0\n,,8\n");
}

TEST_F(Values, BinaryValuesRunAcrossBlocks) {
  open_writer(0);
  // 8 magic bytes, 98 doubles: the 99th double straddles the 800-byte boundary.
  for (int i = 0; i < 98; ++i) put_gco_double(&w, i);
  put_gco_double(&w, -1.0 / 3.0);
  put_gco_marker(&w, 5);
  put_gco_marker(&w, 1 << 24);
  put_gco_char(&w, 'y');
  put_gco_ushort(&w, 0x1FFFF);
  const std::string bytes = close_writer();
  ASSERT_EQ(bytes.size(), 8u + 99 * 8 + 4 + 4 + 1 + 4);
  EXPECT_EQ(bytes.substr(8 + 99 * 8, 4), std::string("#\0\0\5", 4));
  EXPECT_EQ(bytes.substr(8 + 99 * 8 + 4, 4), be_int(1 << 24));
  open_reader(bytes);
  double d = 0;
  for (int i = 0; i < 98; ++i) ASSERT_EQ(get_gco_double(&r, &d), 0);
  ASSERT_EQ(get_gco_double(&r, &d), 0);
  EXPECT_EQ(d, -1.0 / 3.0);
  int id = 0, c = 0, u = 0;
  ASSERT_EQ(get_gco_marker(&r, &id), 0);
  EXPECT_EQ(id, 5);
  ASSERT_EQ(get_gco_marker(&r, &id), 0);
  EXPECT_EQ(id, 1 << 24);
  ASSERT_EQ(get_gco_char(&r, &c), 0);
  EXPECT_EQ(c, 'y');
  ASSERT_EQ(get_gco_int(&r, &u), 0);
  EXPECT_EQ(u, 0xFFFF);
  EXPECT_EQ(get_gco_int(&r, &u), -1);
}

TEST_F(Values, TextTokensThatAreNoNumbersFail) {
  for (const char *bad :
       {"RKC GCO ,-\n", "RKC GCO ,12x\n", "RKC GCO ,99999999999\n", "RKC GCO ,\n\n"}) {
    SCOPED_TRACE(bad);
    open_reader(bad);
    int v = 0;
    EXPECT_NE(get_gco_int(&r, &v), 0);
    close_gco_file(&r);
  }
  open_reader("RKC GCO , +12  -3.5e2\n");
  int v = 0;
  double d = 0;
  ASSERT_EQ(get_gco_int(&r, &v), 0);
  EXPECT_EQ(v, 12);
  ASSERT_EQ(get_gco_double(&r, &d), 0);
  EXPECT_EQ(d, -350.0);
}

TEST_F(Values, StringsAndPointListsLongerThanTheFileFail) {
  for (int form : {0, 1}) {
    open_writer(form);
    put_gco_int(&w, 1000);
    put_gco_int(&w, 1);
    put_gco_int(&w, 2);
    open_reader(close_writer());
    char *text = nullptr;
    EXPECT_EQ(get_gco_text(&r, &text), GCO_READ_TOO_LONG);
    EXPECT_EQ(text, nullptr);
    close_gco_file(&r);
    open_reader(read(file));
    int count = 0;
    double *points = nullptr;
    EXPECT_EQ(get_gco_point_list(&r, &count, &points), GCO_READ_TOO_LONG);
    EXPECT_EQ(points, nullptr);
    close_gco_file(&r);
  }
}

// A letter outside the six keeps its count but has no values in the file, so
// a count larger than the rest of the file is no overrun.
TEST_F(Values, ACountWithoutValuesNeedsNoBytes) {
  std::vector<attribute_value> none(500);
  attribute odd{'k', 109, "", 'y', 500, none.data()};
  gco_data slot{};
  slot.attributes = create_attributes(1901, 1, &odd);
  ASSERT_NE(slot.attributes, nullptr);
  for (int form : {0, 1}) {
    SCOPED_TRACE(form);
    open_writer(form);
    int status = 0;
    put_attributes(&w, slot.attributes, &status);
    ASSERT_EQ(status, 0);
    const std::string first = close_writer();
    open_reader(first);
    gco_data got{};
    ASSERT_EQ(get_attributes(&r, &got), 0);
    close_gco_file(&r);
    ASSERT_NE(got.attributes, nullptr);
    ASSERT_EQ(got.attributes->count, 1);
    EXPECT_EQ(got.attributes->items[0].value_count, 500);
    open_writer(form);
    put_attributes(&w, got.attributes, &status);
    EXPECT_EQ(close_writer(), first);
    free_attributes(&got.attributes);
  }
  free_attributes(&slot.attributes);
}

TEST_F(Values, FrameListsReadTheirFixedLayouts) {
  gco_data slot{};
  slot.attributes = create_attributes(1900, 3, GCO_KEY_VIEW_MASK, 'u', "M12", 't', 2, 12,
                                      (const unsigned char *)"\xff\x0f", GCO_KEY_VIEW_MASK, 'u',
                                      "M16", 't', 2, 16, (const unsigned char *)"\x01\x02\x03", 77,
                                      'k', std::string(100, 'n').c_str(), 'f', 1, 0.5);
  attribute odd{'u', 78, "odd letter", 'q', 0, nullptr}; // a letter outside the six: no values
  modify_attributes(&slot.attributes, 'e', &odd);
  slot.relations = create_relations(1703, 3, 7, 'r', (const int[]){1, 2, 3});
  for (int form : {0, 1}) {
    open_writer(form);
    int status = 0;
    put_relations(&w, slot.relations, &status);
    put_attributes(&w, slot.attributes, &status);
    ASSERT_EQ(status, 0);
    open_reader(close_writer());
    gco_data got{};
    ASSERT_EQ(get_relations(&r, &got), 0);
    ASSERT_EQ(get_attributes(&r, &got), 0);
    ASSERT_EQ(got.relations->count, 3);
    EXPECT_EQ(got.relations->items[2].second, 3);
    EXPECT_EQ(got.relations->items[2].kind, 'r');
    ASSERT_EQ(got.attributes->count, 4);
    const attribute *a = got.attributes->items;
    EXPECT_EQ(a[0].values[0].i, 12);
    EXPECT_EQ(a[0].values[1].mask[1], 0x0f);
    EXPECT_EQ(a[1].values[0].i, 16);
    EXPECT_EQ(a[1].values[1].mask[2], 0x03);
    EXPECT_EQ(strlen(a[2].name), 79u);
    EXPECT_EQ(a[2].values[0].f, 0.5f);
    EXPECT_EQ(a[3].value_type, 'q');
    free_relations(&got.relations);
    free_attributes(&got.attributes);
    close_gco_file(&r);
  }
  // Mask bytes travel as one int each: 12 bits take 2, 16 bits take 3.
  open_writer(0);
  int status = 0;
  put_attributes(&w, slot.attributes, &status);
  const std::string bytes = close_writer();
  const size_t m12 = bytes.find("M12") + 3 + 1 + 4; // name, type letter, count
  EXPECT_EQ(bytes.substr(m12, 4), be_int(12));
  EXPECT_EQ(bytes.substr(m12 + 4, 8), be_int(0xff) + be_int(0x0f));
  EXPECT_EQ(bytes.substr(m12 + 12, 1), "u"); // the next record begins
  free_relations(&slot.relations);
  free_attributes(&slot.attributes);
}

TEST_F(Values, HostileFrameCountsFail) {
  // Relation and attribute counts, value counts and mask bit counts that are
  // negative or larger than the rest of the file end the frame.
  for (const char *frame : {",10,-1", ",10,5", ",10,40000", ",10,0,1,-3", ",10,0,1,1",
                            ",10,0,1,1,117,3,1,N,105,-2", ",10,0,1,1,117,1,1,M,116,2,-8",
                            ",10,0,1,1,117,1,1,M,116,2,2000000000", ",10,0,1,1,117,2,1,F,105,7"}) {
    SCOPED_TRACE(frame);
    open_reader(std::string("RKC GCO ") + frame + "\n");
    gco_data slot{};
    int rc = get_relations(&r, &slot);
    if (rc == 0) rc = get_attributes(&r, &slot);
    EXPECT_NE(rc, 0);
    if (slot.relations) free_relations(&slot.relations);
    if (slot.attributes) free_attributes(&slot.attributes);
    close_gco_file(&r);
  }
}

} // namespace

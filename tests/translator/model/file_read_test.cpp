// The entity file reader and writer as a whole: round trips in both forms,
// the header and entity loop with its messages, the writer's rules for
// unsupported and headerless slots, and truncated or damaged files.
#include "gco_file_util.h"
#include "kit_paths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>

// POSIX leaves it to the program to declare this variable. It hands the test's own environment on
// to the spawned Python process.
extern char **environ;

namespace {

class ReadWrite : public GcoFileTest {
 protected:
  // The check is an EXPECT because the ASSERT macros return without a value and so cannot be used
  // in a function that returns a pointer.
  gco_block *wireframe() {
    gco_block *block = new_block();
    EXPECT_EQ(gco_fixture_wireframe_part(block), 0);
    return block;
  }
};

// Every slot that a walker takes for a live entity is whole: a header, and
// a body whenever its type has one.
void expect_walkable(const gco_block *block) {
  // Slots with a negative status are passed over, since a failed or unread entity may lack its
  // header or body.
  for (int i = 0; i < block->count; ++i) {
    const gco_data &slot = block->slots[i];
    if (slot.status < 0) continue;
    // A failed ASSERT leaves only this helper, which is enough to keep the next line from reading
    // a null header. The calling test goes on.
    ASSERT_NE(slot.header, nullptr) << "slot " << i;
    const int type = slot.header->type;
    // A brep without shells, a detail of a negative count and a ditto
    // without a detail are read without a body.
    const bool may_lack_body = type == 26 || type == 27 || type == 35 || type == 36 || type == 45;
    const gco_entity_type *info = gco_entity_type_info(type);
    if (info && info->has_body && !may_lack_body) {
      EXPECT_NE(slot.body, nullptr) << "slot " << i;
    }
  }
  // Spare slots between the count and the capacity must be untouched, so that entities can be
  // added there later.
  for (int i = block->count; i < block->capacity; ++i) EXPECT_EQ(block->slots[i].header, nullptr);
}

// A newline at the very end gives no extra empty line, so back() is the last line that has
// content.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ReadWrite, BothFormsRoundTripByteForByte) {
  gco_block *original = wireframe();
  const int n = original->count;
  const std::string text = image(original, 1, "a.vwr");
  const std::string binary = image(original, 0, "b.vwr");
  EXPECT_EQ(text.compare(0, 8, "RKC GCO "), 0);
  // The first line holds the mark, the version 9, the entity count and the units value, in the
  // order in which the reader checks them.
  EXPECT_EQ(lines_of(text)[0], "RKC GCO ,9," + std::to_string(n) + ",1");
  for (const std::string &line : lines_of(text)) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(binary.compare(0, 8, "rkc gco "), 0);

  gco_block *from_text = nullptr, *from_binary = nullptr;
  ASSERT_EQ(read_content(text, &from_text, "t.vwr"), n);
  ASSERT_EQ(read_content(binary, &from_binary, "b2.vwr"), n);
  // The reader leaves spare room in the block, five slots for each entity in the file.
  EXPECT_EQ(from_text->capacity, 5 * n);
  // The text form keeps every value of the fixture: both reads give the
  // block that was written, and writing it again gives the same bytes.
  EXPECT_EQ(image(from_text, 1), text);
  // Crossing the forms is the stronger check. If the text form lost a single bit of a double, the
  // binary image made from it would differ from the one made from the original block.
  EXPECT_EQ(image(from_text, 0), binary);
  EXPECT_EQ(image(from_binary, 0), binary);
  EXPECT_EQ(image(from_binary, 1), text);
  // CR LF line ends read like LF.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  gco_block *from_crlf = nullptr;
  ASSERT_EQ(read_content(crlf, &from_crlf, "crlf.vwr"), n);
  EXPECT_EQ(image(from_crlf, 0), binary);
  expect_walkable(from_crlf);
}

TEST_F(ReadWrite, EveryFixtureRoundTripsThroughBothForms) {
  // The list of names ends with a null pointer, so a new sample is covered as soon as it is
  // listed.
  for (const char *const *name = gco_fixture_sample_names(); *name; ++name) {
    SCOPED_TRACE(*name);
    gco_block *original = new_block();
    ASSERT_EQ(gco_fixture_sample(*name, original), 0);
    const std::string text = image(original, 1, "t1.vwr");
    const std::string binary = image(original, 0, "b1.vwr");
    gco_block *from_text = nullptr, *from_binary = nullptr;
    ASSERT_EQ(read_content(text, &from_text, "t2.vwr"), original->count);
    ASSERT_EQ(read_content(binary, &from_binary, "b2.vwr"), original->count);
    EXPECT_EQ(image(from_text, 0), binary);
    EXPECT_EQ(image(from_binary, 1), text);
    expect_walkable(from_binary);
  }
}

TEST_F(ReadWrite, ValuesSurviveTheTrip) {
  gco_block *block = nullptr;
  ASSERT_GT(read_content(image(wireframe(), 1), &block), 0);
  const gco_data *s = block->slots;
  const auto *point = static_cast<const gco_point *>(s[0].body);
  EXPECT_EQ(point->y, -2.0);
  char name[80];
  ASSERT_EQ(copy_name_attribute(block->slots, 0, name, sizeof name), 0);
  EXPECT_STREQ(name, "P1");
  int system = 0, value = 0;
  ASSERT_EQ(get_colour_attribute(block->slots, 0, &system, &value), 0);
  EXPECT_EQ(value, 0x00FF00);
  EXPECT_EQ(s[2].header->layer, 12);
  EXPECT_EQ(s[2].header->show, 'n');
  EXPECT_EQ(s[3].header->extra, -3);
  EXPECT_EQ(s[3].header->mark, 'x');
  ASSERT_NE(s[4].relations, nullptr);
  // The largest 32-bit int is there to show that the text form neither clips nor wraps it.
  EXPECT_EQ(s[4].relations->items[1].second, 2147483647);
  const auto *nurbs = static_cast<const gco_pcurve *>(s[6].body);
  EXPECT_EQ(nurbs->kind, 'n');
  EXPECT_EQ(nurbs->extents[0], 0.25);
  EXPECT_EQ(nurbs->iges_type, 126);
  const auto *cc = static_cast<const gco_comp_crv *>(s[block->count - 1].body);
  EXPECT_EQ(cc->senses[1], -1);
  EXPECT_EQ(cc->measure, 12.5);
  // The row is looked up by attribute type. Its three texts are the hard cases: an empty one, one
  // of 100 characters that cannot fit on a line of 80, and one with a two-byte UTF-8 letter.
  int row = -1;
  ASSERT_EQ(find_attribute(block->slots, 4, 105, &row), 0);
  const attribute &texts = block->slots[4].attributes->items[row];
  EXPECT_STREQ(texts.values[0].t, "");
  EXPECT_EQ(strlen(texts.values[1].t), 100u);
  EXPECT_STREQ(texts.values[2].t, "caf\xc3\xa9");
  EXPECT_EQ(block->source_code, 10);
}

TEST_F(ReadWrite, EntityMessagesGoThroughTheReadPrinter) {
  gco_block *block = nullptr;
  const std::string text = image(wireframe(), 1);
  // Dropping what has been logged so far makes the log below belong to the read alone.
  messages();
  ASSERT_GT(read_content(text, &block), 0);
  const std::string log = messages();
  EXPECT_NE(log.find("gco id 0 - point entity read\n"), std::string::npos) << log;
  EXPECT_NE(log.find("gco id 1 - conic entity read\n"), std::string::npos);
  EXPECT_NE(log.find("srevolution entity read\n"), std::string::npos);
}

// Replaces the first occurrence of from by to.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  // A missing pattern fails the test but leaves the text unchanged, because replacing at npos
  // would throw and end the test early.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(ReadWrite, HeaderAndLoopFailures) {
  const std::string text = image(wireframe(), 1);
  const std::string first = lines_of(text)[0];
  // Each case pairs a damaged file with the message expected for it. The bad counts are a missing
  // one, a negative one and two billion for a file of a few bytes, and the bad units are zero, a
  // negative value and nan. Patterns that start with a newline match only at the start of a line.
  struct Case {
    std::string content;
    std::string message;
  } cases[] = {
      {"", "Error - failure to read header from file"},
      {"RKC GCX ,9,1,1\n", "Error - failure to find gco header in file"},
      {"RKC GCO \n", "Error in reading gco file version\n"},
      {"RKC GCO ,9\n", "Error in reading gco file entity count\n"},
      {"RKC GCO ,9,-1,1\n", "Error in reading gco file entity count\n"},
      {"RKC GCO ,9,2000000000,1\n#0", "Error in reading gco file entity count\n"},
      {replaced(text, first, "RKC GCO ,9,19,0"), "Error in reading gco file units value\n"},
      {replaced(text, first, "RKC GCO ,9,19,-25.4"), "Error in reading gco file units value\n"},
      {replaced(text, first, "RKC GCO ,9,19,nan"), "Error in reading gco file units value\n"},
      {replaced(text, "\n#3,", "\n#4,"),
       "Error in synchronization of gco file entity 3 header 4\n"},
      {replaced(text, "\n#3,", "\n3,"), "Error in reading gco file entity 3 header\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    messages();
    gco_block *block = nullptr;
    EXPECT_EQ(read_content(c.content, &block), -1);
    EXPECT_NE(messages().find(c.message), std::string::npos);
    // Even after a failed header the block has to be in a state that can be walked.
    expect_walkable(block);
  }
  gco_block *block = nullptr;
  // A count of zero is a valid file and returns 0, unlike the -1 of the failures above. The units
  // value from the header lands in the global model_unit_factor.
  EXPECT_EQ(read_content("RKC GCO ,9,0,25.4\n", &block), 0);
  EXPECT_EQ(block->capacity, 0);
  EXPECT_EQ(model_unit_factor, 25.4);
  // A marker failure keeps the entities before it.
  ASSERT_EQ(read_content(replaced(text, "\n#3,", "\n#4,"), &block), -1);
  EXPECT_EQ(block->slots[2].status, 0);
  EXPECT_EQ(block->slots[3].status, -1);
}

TEST_F(ReadWrite, TheLoopStopsAtAnUnrecognisedType) {
  // Entity 2 of type 12: the entities before it stay, the rest are not live.
  std::string text = image(wireframe(), 1);
  // Adding one steps over the newline, so the position is that of the # and the newline before it
  // survives the replacement.
  const size_t at = text.find("\n#2,") + 1;
  std::vector<std::string> fields;
  std::istringstream line(text.substr(at, text.find('\n', at) - at));
  for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
  // This guards the field position: if the layout of the entity line changed, the test would stop
  // here instead of damaging some other field.
  ASSERT_EQ(fields[4], "2"); // marker, status, parent, header form, type
  fields[4] = "12";
  std::string changed;
  for (const std::string &field : fields) changed += (changed.empty() ? "" : ",") + field;
  text.replace(at, text.find('\n', at) - at, changed);
  messages();
  gco_block *block = nullptr;
  EXPECT_EQ(read_content(text, &block), -1);
  const std::string log = messages();
  EXPECT_NE(log.find("Error - unrecognised entity type 12\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Error for gco id 2 - unsupported entity\n"), std::string::npos);
  EXPECT_EQ(block->slots[1].status, 0);
  EXPECT_NE(block->slots[1].body, nullptr);
  // The entity that failed and those after it all carry -1. Slot 3 was never reached, so it has no
  // header either.
  EXPECT_EQ(block->slots[2].status, -1);
  EXPECT_EQ(block->slots[3].header, nullptr);
  EXPECT_EQ(block->slots[3].status, -1);
  expect_walkable(block);
}

TEST_F(ReadWrite, RedundantEntriesAndHeaderlessSlots) {
  gco_block *block = new_block();
  gco_fixture_add(block, 1, create_point(0));
  gco_fixture_add(block, 0, nullptr);
  block->slots[1].status = GCO_STATUS_REDUNDANT_EDGE;
  gco_fixture_add(block, 1, create_point(-1));
  free(block->slots[2].header); // a slot without a header gets one on writing
  block->slots[2].header = nullptr;
  // The cast lets free_point work on the slot's untyped body pointer. It sets that pointer to
  // null, so the body is not freed again with the block.
  free_point(reinterpret_cast<gco_point **>(&block->slots[2].body));
  // Writing changes the block in memory: slot 2 gets a default header of type 0, which the checks
  // below look at.
  const std::string text = image(block, 1);
  ASSERT_NE(block->slots[2].header, nullptr);
  EXPECT_EQ(block->slots[2].header->type, 0);
  EXPECT_EQ(block->slots[2].header->dependency, 'g');
  messages();
  gco_block *back = nullptr;
  // Redundant entries count as entities, so the result is 3 although only slot 0 has a body.
  ASSERT_EQ(read_content(text, &back), 3);
  const std::string log = messages();
  EXPECT_NE(log.find("gco id 1 - redundant edge entity read\n"), std::string::npos) << log;
  EXPECT_NE(log.find("gco id 2 - redundant entity read\n"), std::string::npos);
  EXPECT_EQ(back->slots[1].body, nullptr);
}

TEST_F(ReadWrite, UnsupportedEntitiesAreWrittenAsType0) {
  gco_block *block = new_block();
  gco_fixture_add(block, 1, create_point(0));
  gco_fixture_add(block, 12, nullptr);
  gco_fixture_add(block, 5, nullptr);
  // Types 12 and 5 are reported by name, while 60 has none and is reported by number.
  gco_fixture_add(block, 60, nullptr);
  messages();
  const std::string text = image(block, 1);
  const std::string log = messages();
  EXPECT_NE(log.find("Unsupported entity id 1 - Complex\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Unsupported entity id 2 - Design Instance\n"), std::string::npos);
  EXPECT_NE(log.find("Unsupported entity id 3 - type 60\n"), std::string::npos);
  // The writer alters the type in the block itself. A slot is therefore reported as unsupported
  // only once, which is why a fresh entity of type 12 is added before each of the two writes
  // below.
  EXPECT_EQ(block->slots[1].header->type, 0);
  gco_block *back = nullptr;
  EXPECT_EQ(read_content(text, &back), 4);

  // The completion report: with omissions the viewer footer says so, and
  // otherwise the completion code is 0.
  viewer_mode_switch = 1;
  quiet_switch = 0;
  gco_fixture_add(block, 12, nullptr);
  testing::internal::CaptureStderr();
  // Omissions do not make the write fail. The result is 0, and only the report shows that
  // something was left out.
  EXPECT_EQ(write_gco_file(path("v.vwr").c_str(), 0, block->slots, block->count), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "  *       Model processed  with omissions   *\n"),
            std::string::npos);
  EXPECT_NE(messages().find("  *       Model processed with omissions    *\n"), std::string::npos);
  // The switch is global, so it is put back before the second write, which expects the other
  // report.
  viewer_mode_switch = 0;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  gco_fixture_add(block, 12, nullptr);
  EXPECT_EQ(write_gco_file(path("w.vwr").c_str(), 0, block->slots, block->count), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Write errors found"), std::string::npos);
  // The captured output is not needed, but the call is, because it ends the capture.
  testing::internal::GetCapturedStdout();
  EXPECT_NE(messages().find("Incomplete VWR"), std::string::npos);
}

TEST_F(ReadWrite, WriteFailuresAndDebugLevel) {
  gco_block *block = wireframe();
  EXPECT_NE(write_gco_file(path("no/such/dir/x.vwr").c_str(), 0, block->slots, block->count), 0);
  // The error state is only ever set by a failure, so the test clears it by hand between cases.
  // Otherwise a 1 left over from the case before would hide a missing one.
  EXPECT_EQ(write_error_state, 1);
  EXPECT_NE(messages().find("Error - failure to open binary file for write access\n"),
            std::string::npos);
  write_error_state = 0;
  // Unlike reading, where a file without entities is accepted, writing zero entities counts as a
  // failure.
  EXPECT_NE(write_gco_file(path("empty.vwr").c_str(), 1, block->slots, 0), 0);
  EXPECT_EQ(write_error_state, 1);
  // A full disk: the writes fail and so does the whole file.
  write_error_state = 0;
  // This Linux device can be opened for writing, but every write to it fails for lack of space.
  EXPECT_NE(write_gco_file("/dev/full", 0, block->slots, block->count), 0);
  EXPECT_EQ(write_error_state, 1);

  // The variable is read again for each file written: 20005 gives level 5, and the 300 set further
  // down brings the level back to 0 within the same process.
  setenv("PUTGCODEBUG", "20005", 1);
  testing::internal::CaptureStdout();
  image(block, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gco_write_debug_level, 5);
  setenv("PUTGCODEBUG", "300", 1);
  image(block, 0);
  EXPECT_EQ(gco_write_debug_level, 0);
  // The environment belongs to the whole process, so leaving the variable set would affect later
  // tests.
  unsetenv("PUTGCODEBUG");
}

// Every cut of a file ends the read with an error (or, past the start of the
// last value, with what the shortened value says) and leaves a walkable block.
TEST_F(ReadWrite, TruncatedFilesEndWithAnError) {
  gco_block *original = wireframe();
  error_switch = read_switch = 0; // thousands of reads: no messages
  for (int form : {1, 0}) {
    const std::string whole = image(original, form);
    const std::string last_line = form == 1 ? lines_of(whole).back() : "";
    // This is the offset at which the last value begins. For a last line of 1,2,45 and its
    // newline, 7 - 1 - 2 = 4 is the place of the digit 4. A cut at 5 leaves 1,2,4, a complete file
    // with a different value, so an error is demanded only for cuts before this offset. The binary
    // form ends in a value of 8 bytes.
    const size_t last_value = form == 1
                                  ? whole.size() - 1 - (last_line.size() - last_line.rfind(',') - 1)
                                  : whole.size() - 8;
    // Every cut in the header and the first entities, then a spread of cuts.
    for (size_t cut = 0; cut < whole.size(); cut += cut < 200 ? 1 : 11) {
      SCOPED_TRACE(cut);
      gco_block *block = nullptr;
      const int rc = read_content(whole.substr(0, cut), &block, "cut.vwr");
      if (cut < last_value) {
        EXPECT_EQ(rc, -1);
      }
      expect_walkable(block);
      // Each block is released at once, since the loops make a great many of them.
      free_gco_block(block);
    }
  }
  messages();
}

// Damaged bytes anywhere: the read may succeed or fail, but it never
// overruns, never hangs and leaves a walkable block.
TEST_F(ReadWrite, DamagedFilesLeaveAWalkableBlock) {
  gco_block *original = wireframe();
  error_switch = read_switch = 0;
  for (int form : {1, 0}) {
    const std::string whole = image(original, form);
    const char damage[] = {'9', '-', ',', '\n', '\x7f', '#', '\0'};
    // Starting at offset 8 leaves the file mark intact, so the damage reaches the parts behind it
    // instead of being refused at the first check.
    for (size_t at = 8; at < whole.size(); at += form == 1 ? 7 : 13) {
      std::string bad = whole;
      bad[at] = damage[at % sizeof damage];
      gco_block *block = nullptr;
      read_content(bad, &block, "bad.vwr");
      expect_walkable(block);
      free_gco_block(block);
    }
  }
  messages();
}

TEST_F(ReadWrite, OnlyOrdinaryFilesAreRead) {
  gco_block *block = new_block();
  EXPECT_EQ(read_gco_file(dir.c_str(), block), -1);
  // This device never runs out of bytes, so a reader that tried to load all of it would not
  // return.
  EXPECT_EQ(read_gco_file("/dev/zero", block), -1);
  EXPECT_EQ(read_gco_file(path("missing.vwr").c_str(), block), -1);
  EXPECT_NE(messages().find("Error - failure to open file"), std::string::npos);
}

TEST_F(ReadWrite, ComposedCurveMembersMustBeCurves) {
  // Members out of the file, of the wrong type, and a curve that was refused.
  gco_block *block = new_block();
  const int point = gco_fixture_add(block, 1, create_point(0));
  const int line = gco_fixture_add(block, 3, create_string(-1));
  // Naming the same line twice is allowed, as this curve is the one that must be read without
  // error.
  const int members[2] = {line, line}, senses[2] = {1, 1}, info[2] = {0, 0};
  const int good =
      gco_fixture_add(block, 44, create_comp_crv(3700, 2, members, senses, info, 0, 1));
  const int far_members[2] = {line, 99};
  const int far =
      gco_fixture_add(block, 44, create_comp_crv(3700, 2, far_members, senses, info, 0, 1));
  const int wrong_members[2] = {point, line};
  const int wrong =
      gco_fixture_add(block, 44, create_comp_crv(3700, 2, wrong_members, senses, info, 0, 1));
  // Index 5 is the slot this curve itself is about to take, so it names itself as a member.
  const int self_members[2] = {line, 5};
  const int self =
      gco_fixture_add(block, 44, create_comp_crv(3700, 2, self_members, senses, info, 0, 1));
  messages();
  gco_block *back = nullptr;
  // One bad curve does not hide the next. The read fails as a whole, yet entities 3, 4 and 5 each
  // get their own message and status, and the good curve keeps its status of 0.
  EXPECT_EQ(read_content(image(block, 1), &back), -1);
  const std::string log = messages();
  EXPECT_EQ(back->slots[good].status, 0);
  EXPECT_EQ(back->slots[far].status, -1);
  EXPECT_EQ(back->slots[wrong].status, -1);
  EXPECT_EQ(back->slots[self].status, -1);
  EXPECT_NE(log.find("Error - gco id 3 refers to gco id 99 outside the file\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Error - gco id 4 refers to gco id 0, which is not a conic, string or "
                     "pcurve entity\n"),
            std::string::npos);
  EXPECT_NE(log.find("Error for gco id 5 - comp_crv entity\n"), std::string::npos);
}

// The second reading of the text form, in Python from the format alone,
// agrees with this reader on the entity count and every entity's type.
int run_python(const std::string &script, const std::string &file, const std::string &out) {
  std::vector<std::string> words = {"/usr/bin/python3", script, file, out};
  // The pointers refer to the strings in words, which must therefore stay alive and unchanged
  // until the process has been spawned. The null pointer marks the end of the arguments.
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A script that was killed by a signal has no exit code and gives -1, so it cannot pass for a
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ReadWrite, AnIndependentReaderAgrees) {
  const std::string script = std::string(KIT_SOURCE_DIR) + "/tests/translator/model/gco_walk.py";
  std::vector<std::string> files;
  // Samples with binary in their name are left out, because the script reads only the text form.
  for (const char *const *name = gco_fixture_sample_names(); *name; ++name)
    if (!strstr(*name, "binary"))
      files.push_back(std::string(KIT_SOURCE_DIR) + "/samples/" + *name);
  files.push_back(write("wire.vwr", image(wireframe(), 1)));
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const std::string out = path("walk.txt");
    ASSERT_EQ(run_python(script, file, out), 0);
    gco_block *block = new_block();
    const int n = read_gco_file(file.c_str(), block);
    ASSERT_GT(n, 0);
    std::ostringstream expected;
    expected << "count " << n << "\n";
    // The cast makes the type print as a number whatever integer type the header stores it in. The
    // lines must match the script's output exactly, down to the last newline.
    for (int i = 0; i < n; ++i) expected << i << " " << int(block->slots[i].header->type) << "\n";
    EXPECT_EQ(read(out), expected.str());
  }
}

TEST_F(ReadWrite, BundledSamplesAreWhatTheBuilderMakes) {
  for (const char *const *name = gco_fixture_sample_names(); *name; ++name) {
    SCOPED_TRACE(*name);
    gco_block *block = new_block();
    ASSERT_EQ(gco_fixture_sample(*name, block), 0);
    // The name of a sample decides the form it is written in. The comparison is byte for byte, so
    // an intended change to the writer or to a fixture means that the stored samples have to be
    // made again.
    EXPECT_EQ(image(block, strstr(*name, "binary") ? 0 : 1),
              read(std::string(KIT_SOURCE_DIR) + "/samples/" + *name));
  }
}

} // namespace

// Writing through kfuFile: byte-swapped items, formatted text, gzip sections
// switched on and off inside one file, appended members and the compress move,
// checked with our reader and with gzip and Python's zlib.
#include "kfu_testutil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

using namespace kfutest;

namespace {

// Exercises the writing side of kfuFile and the compress move by producing small files and
// checking their bytes, either raw, through the library's own reader, or with gzip and Python run
// as child processes. A file is written as a chain of sections: kfuFileWriteReopen finishes the
// current section, reports where the file ended, and starts the next one plain or compressed, at
// the end for offset -1 or at a given position. Those reported offsets are what the tests use to
// cut out members and to reopen for reading. Handles are closed before the finished file is
// examined, since data may still be buffered until then.
class FileWrite : public Fixture {};

// Appends value by value, so a zero would be kept as a byte and 0xFE is narrowed to the char with
// the same bits.
std::string bytesOf(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST_F(FileWrite, ByteSwappedItemsAndCallerDataUnchanged) {
  // The unswapped expectation below is spelled in little-endian order, so it holds on a
  // little-endian host: 0x01020304 is stored as 4, 3, 2, 1 there, and as 1, 2, 3, 4 with KFU_SWAP.
  for (bool swap : {true, false}) {
    std::string path = dir.path(swap ? "swapped" : "native");
    kfuFile *file = kfuFileOpenWrite(path.c_str(), swap ? static_cast<uint32_t>(KFU_SWAP) : 0u);
    ASSERT_NE(file, nullptr);
    const uint64_t pair[2] = {0x0102030405060708ull, 0x1112131415161718ull};
    EXPECT_EQ(kfuFileWriteInt(file, 0x01020304), 0);
    EXPECT_EQ(kfuFileWriteShort(file, 0x0A0B), 0);
    EXPECT_EQ(kfuFileWriteArray(file, 2, 8, pair), 0);
    // Swapping must happen on a copy; an in-place swap of the caller's array would leave
    // 0x0807060504030201 here.
    EXPECT_EQ(pair[0], 0x0102030405060708ull);
    EXPECT_EQ(kfuFileWriteUChar(file, 0xFE), 0);
    // An empty string succeeds and adds nothing, not even a terminator, so the expected 23 bytes
    // (4 + 2 + 16 + 1) end with 0xFE.
    EXPECT_EQ(kfuFileWriteString(file, ""), 0);
    EXPECT_EQ(kfuFileClose(file), 0);
    std::string expected =
        swap ? bytesOf({1, 2, 3,    4,    0x0A, 0x0B, 1,    2,    3,    4,    5,   6,
                        7, 8, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0xFE})
             : bytesOf({4, 3, 2,    1,    0x0B, 0x0A, 8,    7,    6,    5,    4,   3,
                        2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0xFE});
    EXPECT_EQ(kitReadFile(path), expected) << swap;
  }
}

TEST_F(FileWrite, SwappedFloatAndDoubleReadBack) {
  std::string path = dir.path("reals");
  kfuFile *out = kfuFileOpenWrite(path.c_str(), KFU_SWAP | KFU_COMPRESSED);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(kfuFileWriteFloat(out, 1.25f), 0);
  EXPECT_EQ(kfuFileWriteDouble(out, -2.5), 0);
  EXPECT_EQ(kfuFileWriteUShort(out, 0xBEEF), 0);
  kfuFileClose(out);
  // The reader gets KFU_SWAP but no compression flag: it recognises gzip data by itself, while
  // byte order cannot be seen in the data and has to be stated again.
  kfuFile *in = kfuFileOpenRead(path.c_str(), nullptr, KFU_SWAP);
  ASSERT_NE(in, nullptr);
  float f;
  double d;
  uint16_t u;
  // Items are read in the order written and with their own size, because the swap works within one
  // item; one read of 14 bytes as single bytes would leave the order reversed.
  ASSERT_EQ(kfuFileRead(in, 1, 4, &f), 0);
  ASSERT_EQ(kfuFileRead(in, 1, 8, &d), 0);
  ASSERT_EQ(kfuFileRead(in, 1, 2, &u), 0);
  // Exact comparison is fine because 1.25 and -2.5 have exact binary representations.
  EXPECT_EQ(f, 1.25f);
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(u, 0xBEEF);
  kfuFileClose(in);
}

// Takes path, start and end, and inflates just that slice. Window value 31 is 15 plus 16, which
// makes zlib expect a gzip header and trailer. The assertion demands that the member ends exactly
// where the slice ends: a missing trailer leaves eof false, and bytes of the next section would
// appear in unused_data.
const char *inflateAt =
    "import sys, zlib\n"
    "data = open(sys.argv[1], 'rb').read()[int(sys.argv[2]):int(sys.argv[3])]\n"
    "d = zlib.decompressobj(31)\n"
    "out = d.decompress(data)\n"
    "assert d.eof and not d.unused_data, 'not one complete member'\n"
    "sys.stdout.write(out.decode())\n";

// The writers' pattern: header, sections appended with their offsets recorded,
// then the header's index rewritten in place.
TEST_F(FileWrite, SectionsAtRecordedOffsetsInflateOutside) {
  std::string path = dir.path("model.ol");
  std::string first = sampleText(40000), second = "second section";
  kfuFile *file = kfuFileOpenWrite(path.c_str(), 0);
  ASSERT_NE(file, nullptr);
  // The text is 31 bytes long, which is where the first section must start. The bytes from
  // position 10 on are a placeholder for the index written last.
  ASSERT_EQ(kfuFileWriteString(file, "QXHEADER: index goes here......"), 0);
  int64_t offsets[3];
  ASSERT_EQ(kfuFileWriteReopen(file, KFU_COMPRESSED, -1, &offsets[0]), 0);
  ASSERT_EQ(kfuFileWriteString(file, first.c_str()), 0);
  // Reopening ends the first gzip member before the position is taken, so offsets[1] is both the
  // end of the first section and the start of the second.
  ASSERT_EQ(kfuFileWriteReopen(file, KFU_COMPRESSED, -1, &offsets[1]), 0);
  ASSERT_EQ(kfuFilePrintf(file, "%s", second.c_str()), 0);
  // Position 10 lies inside the header, so the next write overwrites instead of appending. The
  // offset returned is still the old end of the file, not 10, which gives the end of the second
  // section.
  ASSERT_EQ(kfuFileWriteReopen(file, 0, 10, &offsets[2]), 0);
  // Eight digits with leading zeros keep the field's width fixed, so the rewrite replaces exactly
  // bytes 10 to 17 and moves no section.
  ASSERT_EQ(kfuFilePrintf(file, "%08lld", static_cast<long long>(offsets[1])), 0);
  ASSERT_EQ(kfuFileClose(file), 0);

  std::string bytes = kitReadFile(path);
  EXPECT_EQ(offsets[0], 31);
  EXPECT_EQ(offsets[2], static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(bytes.substr(0, 10), "QXHEADER: ");
  char index[16];
  snprintf(index, sizeof index, "%08lld", static_cast<long long>(offsets[1]));
  EXPECT_EQ(bytes.substr(10, 8), index);
  RunResult one = python(inflateAt, {path, std::to_string(offsets[0]), std::to_string(offsets[1])});
  EXPECT_EQ(one.status, 0) << one.output;
  EXPECT_EQ(one.output, first);
  RunResult two = python(inflateAt, {path, std::to_string(offsets[1]), std::to_string(offsets[2])});
  EXPECT_EQ(two.output, second);

  // The slice between two recorded offsets must also stand alone as an ordinary .gz file.
  kitWriteFile(dir.path("one.gz"), bytes.substr(static_cast<size_t>(offsets[0]),
                                                static_cast<size_t>(offsets[1] - offsets[0])));
  RunResult tested = run({"gzip", "-t", dir.path("one.gz")});
  EXPECT_EQ(tested.status, 0) << tested.output;

  kfuFile *in = kfuFileOpenRead(path.c_str(), nullptr, 0);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(readBytes(in, 10), "QXHEADER: ");
  // Sections are opened out of order, the second before the first, so the reader has to jump
  // forward out of plain text and then backward between gzip members.
  ASSERT_EQ(kfuFileReadReopen(in, 0, offsets[1], 0), 0);
  EXPECT_EQ(readAll(in), second);
  ASSERT_EQ(kfuFileReadReopen(in, 0, offsets[0], 0), 0);
  // Read by length, not to the end: the second member follows directly, and the reader carries on
  // across adjoining members.
  EXPECT_EQ(readBytes(in, first.size()), first);
  kfuFileClose(in);
}

TEST_F(FileWrite, WholeGzipFileWithAppendedMembersPassesGzipTest) {
  std::string path = dir.path("members.gz");
  kfuFile *file = kfuFileOpenWrite(path.c_str(), KFU_COMPRESSED);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kfuFilePrintf(file, "first member %d\n", 1), 0);
  int64_t second = 0;
  // Members placed back to back form one valid gzip file, which gzip unpacks to the joined
  // contents. The same must hold for the append variant used for the third member.
  ASSERT_EQ(kfuFileWriteReopen(file, KFU_COMPRESSED, -1, &second), 0);
  ASSERT_EQ(kfuFilePrintf(file, "second member %d\n", 2), 0);
  ASSERT_EQ(kfuFileWriteReopenAppend(file, KFU_COMPRESSED, -1, nullptr), 0);
  ASSERT_EQ(kfuFileWriteString(file, "third member\n"), 0);
  ASSERT_EQ(kfuFileClose(file), 0);
  EXPECT_GT(second, 0);
  RunResult tested = run({"gzip", "-t", path});
  EXPECT_EQ(tested.status, 0) << tested.output;
  RunResult unpacked = run({"gzip", "-dc", path});
  EXPECT_EQ(unpacked.output, "first member 1\nsecond member 2\nthird member\n");
  kfuFile *in = kfuFileOpenRead(path.c_str(), nullptr, 0);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(readAll(in), unpacked.output);
  kfuFileClose(in);
}

// The append variant on a named file and on a nameless outside stream; the
// latter's member goes into that stream, not into a file named after the
// placeholder "<pipe>".
TEST_F(FileWrite, AppendVariantKeepsThePlainStream) {
  for (bool outside : {false, true}) {
    std::string path = dir.path(outside ? "outside.bin" : "append.bin");
    // Opened for reading as well as writing, and owned by the test: closing the kfuFile leaves
    // this stream open, so it is closed separately below.
    FILE *stream = outside ? fopen(path.c_str(), "w+b") : nullptr;
    std::filesystem::path saved = std::filesystem::current_path();
    // A file wrongly created under the relative name "<pipe>" would land in the current directory,
    // so that is moved to the scratch directory, where the check below looks for it.
    std::filesystem::current_path(dir.dir);
    kfuFile *file =
        outside ? kfuFileOpen(nullptr, stream, KFU_WRITE) : kfuFileOpenWrite(path.c_str(), 0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(kfuFileWriteString(file, "HEAD"), 0);
    int64_t at = 0, end = 0;
    EXPECT_EQ(kfuFileWriteReopenAppend(file, KFU_COMPRESSED, -1, &at), 0);
    EXPECT_EQ(kfuFileWriteString(file, "packed"), 0);
    // Flags 0 return to plain writing after the member; end marks the first byte behind it, where
    // "TAIL" starts.
    EXPECT_EQ(kfuFileWriteReopenAppend(file, 0, -1, &end), 0);
    EXPECT_EQ(kfuFileWriteString(file, "TAIL"), 0);
    EXPECT_EQ(kfuFileClose(file), 0);
    if (stream) fclose(stream);
    std::filesystem::current_path(saved);
    EXPECT_FALSE(std::filesystem::exists(dir.path("<pipe>")));
    std::string bytes = kitReadFile(path);
    EXPECT_EQ(at, 4) << outside;
    EXPECT_EQ(bytes.substr(0, 4), "HEAD");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "TAIL") << outside;
    RunResult inflated = python(inflateAt, {path, std::to_string(at), std::to_string(end)});
    EXPECT_EQ(inflated.output, "packed") << outside << inflated.output;
    kfuFile *in = kfuFileOpenRead(path.c_str(), nullptr, 0);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(kfuFileReadReopen(in, 0, at, 0), 0);
    // Exactly the six packed bytes are requested, since plain text and not another member follows.
    EXPECT_EQ(readBytes(in, 6), "packed");
    kfuFileClose(in);
  }
}

TEST_F(FileWrite, GzipOnAnOutsideStream) {
  std::string path = dir.path("outside.gz");
  FILE *stream = fopen(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  kfuFile *file = kfuFileOpen(nullptr, stream, KFU_WRITE | KFU_COMPRESSED);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->path, "<pipe>");
  ASSERT_EQ(kfuFileWriteString(file, "through a descriptor copy\n"), 0);
  // Closing the handle writes the rest of the gzip member, so it has to come before the stream is
  // closed.
  ASSERT_EQ(kfuFileClose(file), 0);
  fclose(stream);
  EXPECT_EQ(run({"gzip", "-t", path}).status, 0);
  EXPECT_EQ(run({"gzip", "-dc", path}).output, "through a descriptor copy\n");
}

// A section that starts beyond 4 GiB: the file is grown with a hole (as if large
// sections came before) instead of writing gigabytes.
TEST_F(FileWrite, SectionOffsetsBeyondFourGigabytes) {
  // 5 * 2^30 + 7 is 5368709127, past the 32-bit limit of 4294967296, so an offset cut to 32 bits
  // would show. It has ten digits and just fits the header's field.
  const int64_t far = (int64_t{5} << 30) + 7;
  std::string path = dir.path("big.ol");
  std::string text = sampleText(30000);
  kfuFile *file = kfuFileOpenWrite(path.c_str(), 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kfuFileWriteString(file, "HEADER: 0000000000"), 0);
  // Switching to another plain section pushes the buffered header out to the file before the file
  // is resized by name behind the handle's back.
  ASSERT_EQ(kfuFileWriteReopen(file, 0, -1, nullptr), 0);
  if (truncate(path.c_str(), far) != 0) {
    kfuFileClose(file);
    GTEST_SKIP() << "no sparse files here";
  }
  int64_t at = 0, end = 0;
  ASSERT_EQ(kfuFileWriteReopen(file, KFU_COMPRESSED, -1, &at), 0);
  EXPECT_EQ(at, far);
  ASSERT_EQ(kfuFileWriteString(file, text.c_str()), 0);
  // Position 8 is just after "HEADER: ", so the ten digits written next replace the ten zeros.
  ASSERT_EQ(kfuFileWriteReopen(file, 0, 8, &end), 0);
  EXPECT_GT(end, far);
  ASSERT_EQ(kfuFilePrintf(file, "%010lld", static_cast<long long>(at)), 0);
  ASSERT_EQ(kfuFileClose(file), 0);

  // Acts as an independent reader: it takes the offset from the 18-byte header, seeks there and
  // inflates the rest, which works because the section is the last thing in the file.
  RunResult inflated = python(
      "import sys, zlib\n"
      "f = open(sys.argv[1], 'rb')\n"
      "head = f.read(18)\n"
      "f.seek(int(head[8:].decode()))\n"
      "sys.stdout.write(zlib.decompress(f.read(), 31).decode())\n",
      {path});
  EXPECT_EQ(inflated.status, 0) << inflated.output.substr(0, 300);
  // Compared as a plain condition so that a mismatch does not print two texts of 30000 characters.
  EXPECT_TRUE(inflated.output == text);
  kfuFile *in = kfuFileOpenRead(path.c_str(), nullptr, 0);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(kfuFileReadReopen(in, 0, at, 0), 0);
  EXPECT_EQ(readBytes(in, text.size()), text);
  kfuFileClose(in);
}

TEST_F(FileWrite, SectionsOnAnOutsideStream) {
  std::string path = dir.path("outside.ol");
  FILE *stream = fopen(path.c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  kfuFile *file = kfuFileOpen(nullptr, stream, KFU_WRITE);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kfuFileWriteString(file, "HDR:????"), 0);
  int64_t at = 0, end = 0;
  ASSERT_EQ(kfuFileWriteReopen(file, KFU_COMPRESSED, -1, &at), 0);
  ASSERT_EQ(kfuFileWriteString(file, "inside the section"), 0);
  // Position 4 follows "HDR:", so "done" replaces the four question marks and the file keeps its
  // length, as the comparison of end with the size confirms.
  ASSERT_EQ(kfuFileWriteReopen(file, 0, 4, &end), 0);
  ASSERT_EQ(kfuFileWriteString(file, "done"), 0);
  ASSERT_EQ(kfuFileClose(file), 0);
  fclose(stream);
  std::string bytes = kitReadFile(path);
  EXPECT_EQ(at, 8);
  EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(bytes.substr(0, 8), "HDR:done");
  kfuFile *in = kfuFileOpenRead(path.c_str(), nullptr, 0);
  ASSERT_EQ(kfuFileReadReopen(in, 0, at, 0), 0);
  EXPECT_EQ(readAll(in), "inside the section");
  kfuFileClose(in);
}

TEST_F(FileWrite, FormattedTextUsesTheCLocaleAndLongTexts) {
  // The result is null where this locale is not installed; the test then still checks the output
  // but skips the comma check.
  bool german = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  std::string path = dir.path("text.txt");
  kfuFile *file = kfuFileOpenWrite(path.c_str(), KFU_TEXT | KFU_C_LOCALE);
  ASSERT_NE(file, nullptr);
  std::string longText(20000, 'x');
  ASSERT_EQ(kfuFilePrintf(file, "%d %.2f %s\n", 7, 1.5, "done"), 0);
  ASSERT_EQ(kfuFilePrintf(file, "%s|", longText.c_str()), 0);
  // Formatting to nothing is a success with zero bytes, not a failure.
  ASSERT_EQ(kfuFilePrintf(file, "%s", ""), 0);
  ASSERT_EQ(kfuFileClose(file), 0);
  EXPECT_EQ(kitReadFile(path), "7 1.50 done\n" + longText + "|");
  if (german) {
    char check[16];
    // The comma shows that the process is still in the German locale after the writes, so the
    // point in "1.50" came from KFU_C_LOCALE and the caller's locale was left in place.
    snprintf(check, sizeof check, "%.1f", 1.5);
    EXPECT_STREQ(check, "1,5");
  }
  // The locale belongs to the whole process, so it is reset for the tests that follow.
  setlocale(LC_NUMERIC, "C");
}

TEST_F(FileWrite, ReopenErrors) {
  kitWriteFile(dir.path("r"), "read me");
  kfuFile *reader = kfuFileOpenRead(dir.path("r").c_str(), nullptr, 0);
  ASSERT_NE(reader, nullptr);
  // A handle opened for reading refuses the switch and the write, yet stays usable: its contents
  // are read in full afterwards.
  EXPECT_EQ(kfuFileWriteReopen(reader, KFU_COMPRESSED, -1, nullptr), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2014);
  EXPECT_EQ(kfuFileWriteInt(reader, 1), -1);
  EXPECT_EQ(readAll(reader), "read me");
  kfuFileClose(reader);
  EXPECT_EQ(kfuFileWriteReopen(nullptr, 0, 0, nullptr), -1);
}

// A section switch that cannot finish what was written (the end of a gzip
// member, buffered plain bytes) fails instead of losing the data silently.
TEST_F(FileWrite, SwitchReportsDataThatCouldNotBeWritten) {
  for (uint32_t flags : {static_cast<uint32_t>(KFU_COMPRESSED), 0u}) {
    // On Linux this device can be opened but every write to it fails for lack of space.
    FILE *full = fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    kfuFile *file = kfuFileOpen(nullptr, full, KFU_WRITE | flags);
    ASSERT_NE(file, nullptr);
    // Succeeds because the short text is only buffered; the failure can first surface when the
    // switch has to store it.
    ASSERT_EQ(kfuFileWriteString(file, "buffered, never stored"), 0);
    EXPECT_EQ(kfuFileWriteReopen(file, 0, -1, nullptr), -1) << flags;
    kfuFileClose(file);
    fclose(full);
  }
}

TEST_F(FileWrite, WriteCreatesParentDirectories) {
  // Neither a nor a/b exists yet in the fresh scratch directory.
  std::string path = dir.path("a/b/c.txt");
  kfuFile *file = kfuFileOpenWrite(path.c_str(), 0);
  ASSERT_NE(file, nullptr);
  kfuFileWriteString(file, "deep");
  kfuFileClose(file);
  EXPECT_EQ(kitReadFile(path), "deep");
}

TEST_F(FileWrite, CompressMove) {
  std::string text = sampleText(30000);
  kitWriteFile(dir.path("src.txt"), text);
  // The destination comes first, the source second. The directory out does not exist beforehand,
  // and the source is gone after success.
  ASSERT_EQ(kfuFileCompressMove(dir.path("out/dst.gz").c_str(), dir.path("src.txt").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path("src.txt")));
  EXPECT_EQ(run({"gzip", "-t", dir.path("out/dst.gz")}).status, 0);
  EXPECT_EQ(run({"gzip", "-dc", dir.path("out/dst.gz")}).output, text);
  EXPECT_EQ(kfuFileCompressMove(dir.path("x.gz").c_str(), dir.path("missing").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2030);
  // A destination that takes no data: the source stays.
  kitWriteFile(dir.path("keep.txt"), text);
  // Opened once only to learn whether the device exists; elsewhere this part is passed over.
  if (FILE *full = fopen("/dev/full", "wb")) {
    fclose(full);
    EXPECT_EQ(kfuFileCompressMove("/dev/full", dir.path("keep.txt").c_str()), -1);
    EXPECT_EQ(kpgErrorGetLastCode(), 2031);
    EXPECT_STREQ(kpgErrorGetLastMessage(), ("Failed to compress move file \"" +
                                            dir.path("keep.txt") + "\" to \"/dev/full\"\n")
                                               .c_str());
    EXPECT_EQ(kitReadFile(dir.path("keep.txt")), text);
  }
}

} // namespace

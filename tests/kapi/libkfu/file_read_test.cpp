// Reading through kfuFile: gzip detection, sections, lines, push back, seeks,
// byte swapping, the numeric locale, stream objects and damaged data.
#include "kfu_testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

using namespace kfutest;

namespace {

class FileRead : public Fixture {};

// Neither file name hints at compression and the open flags are 0, so telling gzip from plain text
// has to rest on the bytes themselves.
TEST_F(FileRead, PlainAndGzipFilesReadTheSame) {
  std::string text = sampleText(50000);
  kitWriteFile(dir.path("plain.txt"), text);
  kitWriteFile(dir.path("packed.bin"), gzipOf(text));
  for (const char *name : {"plain.txt", "packed.bin"}) {
    kfuFile *file = kfuFileOpenRead(dir.path(name).c_str(), nullptr, 0);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(readAll(file), text) << name;
    EXPECT_EQ(kfuFileClose(file), 0);
  }
}

TEST_F(FileRead, FileCompressedByRealGzipReadsTransparently) {
  std::string text = sampleText(200000);
  kitWriteFile(dir.path("data.txt"), text);
  // The gzip program stores the original file name in the header by default, so this input makes
  // the reader step over an optional header field. With -k the source stays and the result lands
  // beside it as data.txt.gz.
  ASSERT_EQ(run({"gzip", "-6", "-k", dir.path("data.txt")}).status, 0);
  kfuFile *file = kfuFileOpenRead(dir.path("data.txt.gz").c_str(), nullptr, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->flags & KFU_COMPRESSED);
  EXPECT_EQ(readBytes(file, text.size()), text);
  // The trailer after the deflate data must not come out as text: once text.size() bytes are read,
  // the next read is the end.
  EXPECT_EQ(kfuFileGetChar(file), -1);
  kfuFileClose(file);
}

// A one-byte file is refused just like a missing one; the code 2000 is checked for the one-byte
// case.
TEST_F(FileRead, ShortOrMissingFileFailsToOpen) {
  kitWriteFile(dir.path("one"), "x");
  EXPECT_EQ(kfuFileOpenRead(dir.path("one").c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 2000);
  EXPECT_EQ(kfuFileOpenRead(dir.path("missing").c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(kfuFileOpen(nullptr, nullptr, KFU_READ), nullptr);
}

TEST_F(FileRead, GetCharDeliversHighBytesAndEnd) {
  // The explicit length 3 is needed because the literal holds a zero byte; without it the string
  // would end after 0xff.
  kitWriteFile(dir.path("bytes"), std::string("\xff\x00\x7f", 3));
  kfuFile *file = kfuFileOpenRead(dir.path("bytes").c_str(), nullptr, 0);
  ASSERT_NE(file, nullptr);
  char unused;
  // Zero items of 8 bytes is a successful read that moves nothing: one char is room enough, and
  // the next call still gets the first byte.
  EXPECT_EQ(kfuFileRead(file, 0, 8, &unused), 0);
  // High bytes come back as 0 to 255. A sign-extended 0xff would be -1 and look like the end of
  // the data.
  EXPECT_EQ(kfuFileGetChar(file), 255);
  EXPECT_EQ(kfuFileGetChar(file), 0);
  EXPECT_EQ(kfuFileGetChar(file), 127);
  EXPECT_EQ(kfuFileGetChar(file), -1);
  kfuFileClose(file);
}

struct LineCase {
  const char *input;
  // Counts the terminating zero as well: with 3, "abcd\n" arrives as "ab", "cd", "\n", two
  // characters at most per call. It must not exceed the 80 bytes of the test's buffer.
  int bufferSize;
  std::vector<std::string> lines; // then -1
};

TEST_F(FileRead, GetLineOnPlainAndCompressedData) {
  // The rows fix the edge cases: "\r\n" is delivered as "\n", a last line without a newline is not
  // delivered at all ("ab" gives -1 at once), a long line is split over several calls, and empty
  // lines count as lines of length 1.
  const LineCase cases[] = {
      {"ab\r\ncd\n", 80, {"ab\n", "cd\n"}},
      {"ab", 80, {}},
      {"abcd\n", 3, {"ab", "cd", "\n"}},
      {"\n\nx\n", 80, {"\n", "\n", "x\n"}},
  };
  for (const auto &c : cases) {
    for (bool packed : {false, true}) {
      std::string path = dir.path("lines");
      kitWriteFile(path, packed ? gzipOf(c.input) : std::string(c.input));
      kfuFile *file = kfuFileOpenRead(path.c_str(), nullptr, 0);
      ASSERT_NE(file, nullptr);
      char buffer[80];
      for (const auto &expected : c.lines) {
        // The returned length includes the newline, so "ab\r\n" gives 3, and -1 stays free to mean
        // that no line is left.
        int n = kfuFileGetLine(file, c.bufferSize, buffer);
        ASSERT_EQ(n, static_cast<int>(expected.size())) << c.input << " packed " << packed;
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), expected);
      }
      EXPECT_EQ(kfuFileGetLine(file, c.bufferSize, buffer), -1) << c.input;
      EXPECT_EQ(kfuFileGetLine(file, 1, buffer), -1);
      kfuFileClose(file);
    }
  }
}

TEST_F(FileRead, PushBackOnCompressedHandle) {
  kitWriteFile(dir.path("p.gz"), gzipOf("xyz"));
  kfuFile *file = kfuFileOpenRead(dir.path("p.gz").c_str(), nullptr, 0);
  ASSERT_NE(file, nullptr);
  // Both refused calls are made at position 0: here nothing has been read yet, and further down
  // the one byte read has already been given back.
  EXPECT_EQ(kfuFileUngetChar(file, 'q'), -1);
  EXPECT_EQ(kfuFileGetChar(file), 'x');
  EXPECT_EQ(kfuFileUngetChar(file, 'x'), 0);
  EXPECT_EQ(kfuFileUngetChar(file, 'x'), -1);
  // A byte given back counts in the position, which returns from 1 to 0, and the read that follows
  // delivers the whole text again.
  EXPECT_EQ(kfuFileTell(file), 0);
  EXPECT_EQ(readAll(file), "xyz");
  kfuFileClose(file);
}

// A byte given back at the end of the data sits just before the (empty) chunk
// buffer; a seek before the start fails and must leave it in place.
TEST_F(FileRead, FailedSeekKeepsByteGivenBackAtEnd) {
  kitWriteFile(dir.path("e.gz"), gzipOf("abc"));
  kfuFile *file = kfuFileOpenRead(dir.path("e.gz").c_str(), nullptr, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readBytes(file, 3), "abc");
  EXPECT_EQ(kfuFileGetChar(file), -1);
  ASSERT_EQ(kfuFileUngetChar(file, 'c'), 0);
  // From position 2 (three bytes read, one given back) this aims at -8. The checks after it show
  // that position and returned byte both survive the failure.
  EXPECT_EQ(kfuFileSeek(file, -10, SEEK_CUR), -1);
  EXPECT_EQ(kfuFileTell(file), 2);
  EXPECT_EQ(kfuFileGetChar(file), 'c');
  EXPECT_EQ(kfuFileGetChar(file), -1);
  kfuFileClose(file);
}

TEST_F(FileRead, SeeksAndSizeOnCompressedData) {
  std::string text = sampleText(100000);
  kitWriteFile(dir.path("s.gz"), gzipOf(text));
  kfuFile *file = kfuFileOpenRead(dir.path("s.gz").c_str(), nullptr, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kfuFileSeek(file, 500, SEEK_SET), 0);
  // Asking for the size in mid-stream must put the position back, hence the seek to 500 before it
  // and the check after it.
  EXPECT_EQ(kfuFileGetSize(file), static_cast<int64_t>(text.size()));
  EXPECT_EQ(kfuFileTell(file), 500);
  EXPECT_EQ(kfuFileSeek(file, 0, SEEK_END), 0);
  EXPECT_EQ(kfuFileTell(file), static_cast<int64_t>(text.size()));
  // Backward seeks restart the inflation, forward seeks inflate ahead.
  for (int64_t at : {90000, 10, 8191, 8192, 70000, 0}) {
    // The offsets mix directions: 90000 to 10 goes back, 10 to 8191 goes ahead. The 16 bytes read
    // at 8191 cross offset 8192 and end at 8207, so the next target, 8192, is a short step back.
    ASSERT_EQ(kfuFileSeek(file, at, SEEK_SET), 0) << at;
    EXPECT_EQ(readBytes(file, 16), text.substr(static_cast<size_t>(at), 16)) << at;
  }
  // The loop ends with 16 bytes read from offset 0, so -8 leads to 8, and skipping 1000 leads to
  // 1008, where the next text is compared.
  EXPECT_EQ(kfuFileSeek(file, -8, SEEK_CUR), 0);
  EXPECT_EQ(kfuFileTell(file), 8);
  EXPECT_EQ(kfuFileSkip(file, 1000), 0);
  EXPECT_EQ(readBytes(file, 4), text.substr(1008, 4));
  // Seeking to the exact end succeeded above; one byte beyond it is an error.
  EXPECT_EQ(kfuFileSeek(file, static_cast<int64_t>(text.size()) + 1, SEEK_SET), -1);
  kfuFileClose(file);
}

// The size of inflated data larger than one 128 MB seek step is found in full.
TEST_F(FileRead, SizeOfLargeCompressedData) {
  // 150,000,000 bytes are more than one step of 128 MB (134,217,728), so finding the end takes a
  // second step.
  const size_t total = 150u * 1000 * 1000;
  std::string zeros(total, '\0');
  // A last byte unlike the rest proves that the seek from the end reaches the true end and not
  // just some zero before it.
  zeros[total - 1] = 'z';
  kitWriteFile(dir.path("zeros.gz"), gzipOf(zeros));
  zeros.clear();
  kfuFile *file = kfuFileOpenRead(dir.path("zeros.gz").c_str(), nullptr, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kfuFileGetSize(file), static_cast<int64_t>(total));
  ASSERT_EQ(kfuFileSeek(file, -1, SEEK_END), 0);
  EXPECT_EQ(kfuFileGetChar(file), 'z');
  kfuFileClose(file);
}

TEST_F(FileRead, SectionsReopenedByOffset) {
  std::string header = "HEADER....";
  std::string first = sampleText(30000), second = sampleText(20000).substr(7), tail = "plain tail";
  std::string gz = gzipOf(first), zl = zlibOf(second);
  // The plain header comes first so that the file opens as uncompressed; the sections behind it
  // are reached by their offsets.
  kitWriteFile(dir.path("sections"), header + gz + zl + tail);
  int64_t gzAt = static_cast<int64_t>(header.size());
  int64_t zlAt = gzAt + static_cast<int64_t>(gz.size());
  int64_t tailAt = zlAt + static_cast<int64_t>(zl.size());

  kfuFile *file = kfuFileOpenRead(dir.path("sections").c_str(), nullptr, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readBytes(file, header.size()), header);
  // With 0 as second argument the form is found from the data: gzip here, plain text for the tail
  // below. The zlib section is opened with 1 and its compressed length.
  ASSERT_EQ(kfuFileReadReopen(file, 0, gzAt, 0), 0);
  EXPECT_EQ(readBytes(file, first.size()), first);
  ASSERT_EQ(kfuFileReadReopen(file, 1, zlAt, static_cast<int64_t>(zl.size())), 0);
  EXPECT_EQ(readBytes(file, second.size()), second);
  // The zlib section ends here although the plain tail follows directly in the file.
  EXPECT_EQ(kfuFileGetChar(file), -1);
  // A backward seek inside a zlib section restarts it in its own form.
  ASSERT_EQ(kfuFileSeek(file, 3, SEEK_SET), 0);
  EXPECT_EQ(readBytes(file, 10), second.substr(3, 10));
  ASSERT_EQ(kfuFileReadReopen(file, 0, tailAt, 0), 0);
  EXPECT_EQ(readAll(file), tail);
  kfuFileClose(file);
}

TEST_F(FileRead, ByteSwappedItems) {
  // Three big-endian items lie back to back, 2, 4 and 8 bytes at offsets 0, 2 and 6. The expected
  // values assume a little-endian machine, where swapping restores them.
  const unsigned char big[] = {0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4, 5, 6, 7, 8};
  kitWriteFile(dir.path("big"), std::string(reinterpret_cast<const char *>(big), sizeof big));
  kfuFile *file = kfuFileOpenRead(dir.path("big").c_str(), nullptr, KFU_SWAP);
  ASSERT_NE(file, nullptr);
  uint16_t s;
  uint32_t i;
  uint64_t d;
  ASSERT_EQ(kfuFileRead(file, 1, 2, &s), 0);
  ASSERT_EQ(kfuFileRead(file, 1, 4, &i), 0);
  ASSERT_EQ(kfuFileRead(file, 1, 8, &d), 0);
  EXPECT_EQ(s, 0x0102);
  EXPECT_EQ(i, 0x0A0B0C0Du);
  EXPECT_EQ(d, 0x0102030405060708ull);
  // Swapping can be switched on an open handle: the same bytes 01 02 now read as 0x0201.
  ASSERT_EQ(kfuFileSetByteSwap(file, 0), 0);
  ASSERT_EQ(kfuFileSeek(file, 0, SEEK_SET), 0);
  ASSERT_EQ(kfuFileRead(file, 1, 2, &s), 0);
  EXPECT_EQ(s, 0x0201);
  kfuFileClose(file);
}

// Shows the numeric locale in force through the decimal sign: 1.5 becomes "1,5" under the German
// locale and "1.5" under C.
std::string formatted(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", value);
  return text;
}

TEST_F(FileRead, NumericLocaleIsCForTheHandlesLifetime) {
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  ASSERT_EQ(formatted(1.5), "1,5");
  kitWriteFile(dir.path("t"), "text");
  kfuFile *first = kfuFileOpenRead(dir.path("t").c_str(), nullptr, KFU_C_LOCALE);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(formatted(1.5), "1.5");
  EXPECT_STREQ(first->savedLocale, "de_DE.UTF-8");
  kfuFile *second = kfuFileOpenRead(dir.path("t").c_str(), nullptr, KFU_C_LOCALE);
  // The second handle finds the C locale already set and saves nothing, so closing it leaves C in
  // place. The first handle holds the old name and brings it back when closed.
  EXPECT_EQ(second->savedLocale, nullptr);
  kfuFileClose(second);
  EXPECT_EQ(formatted(1.5), "1.5");
  kfuFileClose(first);
  EXPECT_EQ(formatted(1.5), "1,5");
  // The locale belongs to the process, so it is set back to C for the tests that follow.
  setlocale(LC_NUMERIC, "C");
}

// Monitor topics 0x1 (open and close) and 0x2 (numeric locale) of "kfu".
TEST_F(FileRead, MonitorLines) {
  kitWriteFile(dir.path("m"), "mm");
  // The locale may not be installed; the test then still runs but leaves out the two locale lines.
  bool german = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  kpgMonitorSetFlags(kfuModuleIndex(), KFU_MONITOR_OPEN | KFU_MONITOR_LOCALE);
  kpgMessage.console = 2;
  // Text still buffered must go out before descriptor 2 is redirected, or it would end up in the
  // capture. The flush after the close serves the other direction: it gets the monitor lines into
  // the capture before the descriptor is restored.
  fflush(stderr);
  FILE *capture = tmpfile();
  int saved = dup(2);
  dup2(fileno(capture), 2);
  kfuFile *file = kfuFileOpenRead(dir.path("m").c_str(), nullptr, KFU_C_LOCALE);
  kfuFileClose(file);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  kpgMonitorSetFlags(kfuModuleIndex(), 0);
  setlocale(LC_NUMERIC, "C");
  std::string text(8192, '\0');
  rewind(capture);
  // Cuts the buffer to the bytes actually read, so the searches don't run over leftover zeros.
  text.resize(fread(text.data(), 1, text.size(), capture));
  fclose(capture);
  EXPECT_NE(text.find("MONITOR:kfu: Opening file \"" + dir.path("m") + "\" (21)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("MONITOR:kfu: Closing file \"" + dir.path("m") + "\"\n"), std::string::npos)
      << text;
  if (german) {
    EXPECT_NE(text.find("Changed numeric locale [de_DE.UTF-8] -> [C]\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Restored numeric locale to [de_DE.UTF-8]\n"), std::string::npos) << text;
  }
}

// An input stream object over a string, through the process-wide callbacks.
struct MemoryStream {
  std::string data;
  int64_t at = 0;
};

// Gives at most what is left: with 10 bytes of data and the position at 8, a request for 16
// returns 2. At or past the end it returns 0.
int64_t memRead(void *s, void *buffer, int64_t count) {
  auto *m = static_cast<MemoryStream *>(s);
  int64_t n = std::min<int64_t>(count, static_cast<int64_t>(m->data.size()) - m->at);
  if (n <= 0) return 0;
  memcpy(buffer, m->data.data() + m->at, static_cast<size_t>(n));
  m->at += n;
  return n;
}
// The target is not checked against the data; a position past the end is accepted and shows up as
// a read of 0 bytes.
int memSeek(void *s, int64_t offset, int whence) {
  auto *m = static_cast<MemoryStream *>(s);
  int64_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? m->at
                                      : static_cast<int64_t>(m->data.size());
  m->at = base + offset;
  return 0;
}
int64_t memTell(void *s) { return static_cast<MemoryStream *>(s)->at; }

TEST_F(FileRead, StreamObjectWithPlainAndGzipSections) {
  std::string payload = sampleText(40000);
  MemoryStream stream{"0123456789" + gzipOf(payload)};
  kfuFileSetStreamCallbacks(nullptr, memRead, memSeek, memTell, nullptr);
  kfuFileSetStream(&stream);
  kfuFile *file = kfuFileOpenRead("memory", nullptr, 0);
  // The stream is picked up by the open, so clearing the setting right after it leaves this handle
  // working. The stream object itself must outlive the handle, which reads from it until the
  // close.
  kfuFileSetStream(nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readBytes(file, 4), "0123");
  EXPECT_EQ(kfuFileUngetChar(file, '3'), 0);
  EXPECT_EQ(kfuFileGetChar(file), '3');
  // Offset 10 is the length of the plain digits in front of the gzip data.
  ASSERT_EQ(kfuFileReadReopenStream(file, 0, 10, 0), 0);
  EXPECT_EQ(readBytes(file, payload.size()), payload);
  // Positions count inflated bytes from the start of the section. The whole payload has been read
  // by now, so this goes backwards and needs the stream's seek callback.
  ASSERT_EQ(kfuFileSeek(file, 100, SEEK_SET), 0);
  EXPECT_EQ(readBytes(file, 5), payload.substr(100, 5));
  kfuFileClose(file);
  kfuFileSetStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Damaged data: every case ends in -1 with an error, never a crash or a hang.
TEST_F(FileRead, TruncatedAndCorruptCompressedDataGiveErrors) {
  std::string text = sampleText(60000);
  std::string gz = gzipOf(text), zl = zlibOf(text);
  std::string corrupt = gz;
  // XOR with a nonzero value changes each of the 60 bytes for certain; overwriting with a constant
  // might leave some as they were.
  for (size_t i = 200; i < 260; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  std::string badCrc = gz;
  // A gzip file ends with a 4-byte CRC and a 4-byte length. The sixth byte from the end lies in
  // the CRC, so the data inflates in full and just the check fails.
  badCrc[badCrc.size() - 6] ^= 1;
  // The last two fields go straight to the reopen call. In "zlib short length" the data is whole,
  // but the length passed cuts the input off after a third.
  struct Case {
    std::string name, data;
    int compressed;
    int64_t length;
  } cases[] = {
      {"gzip cut", gz.substr(0, gz.size() / 2), 0, 0},
      {"gzip cut in trailer", gz.substr(0, gz.size() - 3), 0, 0},
      {"gzip corrupt", corrupt, 0, 0},
      {"gzip bad check", badCrc, 0, 0},
      {"zlib cut", zl.substr(0, zl.size() / 2), 1, 0},
      {"zlib short length", zl, 1, static_cast<int64_t>(zl.size() / 3)},
      {"zlib garbage", std::string(5000, 'Z'), 1, 0},
  };
  for (const auto &c : cases) {
    // Four plain bytes in front let the open itself succeed; the damaged section starts at offset
    // 4.
    kitWriteFile(dir.path("bad"), "HEAD" + c.data);
    // Clears what an earlier case left behind, so that the code 2013 below must come from this
    // one.
    kpgErrorClearLast();
    kfuFile *file = kfuFileOpenRead(dir.path("bad").c_str(), nullptr, 0);
    ASSERT_NE(file, nullptr) << c.name;
    // Reopening succeeds even on damaged data; the error appears when bytes are read.
    ASSERT_EQ(kfuFileReadReopen(file, c.compressed, 4, c.length), 0) << c.name;
    // Asking for one byte more than the data holds reaches the damage in every case.
    std::string out(text.size() + 1, '\0');
    EXPECT_EQ(kfuFileRead(file, static_cast<int64_t>(out.size()), 1, out.data()), -1) << c.name;
    EXPECT_EQ(kpgErrorGetLastCode(), 2013) << c.name;
    EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("inflate failed"), std::string::npos)
        << c.name;
    // The failure lasts: a further read gives -1 again.
    EXPECT_EQ(kfuFileGetChar(file), -1) << c.name;
    kfuFileClose(file);
  }
}

TEST_F(FileRead, ReopenNeedsAReadHandle) {
  kfuFile *file = kfuFileOpenWrite(dir.path("w").c_str(), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kfuFileReadReopen(file, 0, 0, 0), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2011);
  kfuFileClose(file);
}

// Offsets beyond 4 GiB in a sparse file: sections there read back and the plain
// size is reported in full, without writing gigabytes.
TEST_F(FileRead, SectionsBeyondFourGigabytes) {
  // More than 32 bits hold: cut to 32 bits the offset would become 1 GiB + 123 and miss the
  // section. The 64-bit 5 is needed because the shift would overflow an int.
  const int64_t far = (int64_t{5} << 30) + 123;
  std::string text = sampleText(20000);
  std::string gz = gzipOf(text), zl = zlibOf(text);
  int fd = open(dir.path("sparse").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  // A short write counts as failure too, and the first failure ends the chain; the test is then
  // skipped.
  bool written = pwrite(fd, "HD", 2, 0) == 2 &&
                 pwrite(fd, gz.data(), gz.size(), far) == static_cast<ssize_t>(gz.size()) &&
                 pwrite(fd, zl.data(), zl.size(), far + static_cast<int64_t>(gz.size())) ==
                     static_cast<ssize_t>(zl.size());
  close(fd);
  if (!written) GTEST_SKIP() << "no sparse files here";
  kfuFile *file = kfuFileOpenRead(dir.path("sparse").c_str(), nullptr, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kfuFileGetSize(file), far + static_cast<int64_t>(gz.size() + zl.size()));
  ASSERT_EQ(kfuFileReadReopen(file, 0, far, 0), 0);
  EXPECT_EQ(readBytes(file, text.size()), text);
  ASSERT_EQ(kfuFileReadReopen(file, 1, far + static_cast<int64_t>(gz.size()),
                              static_cast<int64_t>(zl.size())),
            0);
  EXPECT_EQ(readBytes(file, text.size()), text);
  // Ten bytes before the gzip data lies the unwritten gap, which reads as zeros, so the section
  // opens as plain. In a plain section the position is the offset in the file, unlike in a
  // compressed one, where it starts from 0.
  ASSERT_EQ(kfuFileReadReopen(file, 0, far - 10, 0), 0);
  EXPECT_EQ(kfuFileTell(file), far - 10);
  kfuFileClose(file);
}

} // namespace

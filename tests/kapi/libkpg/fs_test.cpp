// UTF-8 mode and the file-system and environment wrappers.
#include "kpg.h"

#include <gtest/gtest.h>

#include "kapi/libkpg/fresh_process.h"
#include "kit_scratch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Output of a program started with an argument vector.
std::string runProgram(const std::vector<const char *> &words) {
  // Returns what the program writes to standard output. words[0] must be a path, since execv does
  // not search PATH.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "<pipe>";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    std::vector<char *> argv;
    for (const char *w : words) argv.push_back(const_cast<char *>(w));
    // execv finds the end of the arguments by this null.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied from
    // the test program.
    _exit(127);
  }
  // Without this the parent itself would hold a write end open, and the read loop below would
  // never see end of file.
  close(pipeEnds[1]);
  std::string out;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(got));
  close(pipeEnds[0]);
  // Waits only after the pipe is drained, since a child with more output than the pipe holds would
  // otherwise block forever. The exit status is dropped, so a program that could not start shows
  // up as empty output.
  waitpid(pid, nullptr, 0);
  return out;
}

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  std::string path(const std::string &name) const { return scratch.path(name); }
  // A failed ASSERT here returns from this helper only; the calling test carries on with its
  // failure recorded.
  void touch(const std::string &name, const char *contents = "x") const {
    FILE *f = fopen(path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(contents, f);
    fclose(f);
  }
  KitScratch scratch{"kpgfs"};
  // Declared after scratch because it is initialised from it.
  const std::string dir{scratch.dir};
};

// ---- mode ------------------------------------------------------------------

struct ModeCase {
  const char *value; // null: unset
  bool utf8;
};

TEST(FsMode, DecidedFromTheEnvironmentOnFirstUse) {
  // Only the word "false", in the spellings tried here, turns the mode off. "0" does not, so the
  // value is not read as a number.
  const ModeCase cases[] = {{nullptr, true}, {"FALSE", false}, {"false", false}, {"False", false},
                            {"1", true},     {"yes", true},    {"TRUE", true},   {"0", true}};
  for (const ModeCase &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "<unset>");
    // The mode is fixed once per process, so each case gets its own. The variable is set inside
    // the body, before the first kit call, and the answer travels back as the exit status.
    EXPECT_FRESH_PROCESS(c.utf8 ? 1 : 0, [&] {
      if (c.value)
        setenv("QXLENS_UTF8_ENCODING", c.value, 1);
      else
        unsetenv("QXLENS_UTF8_ENCODING");
      return kpgIsUTF8() ? 1 : 0;
    });
  }
}

TEST(FsMode, UnsetVariableIsPassedOnAsTrueToChildren) {
  EXPECT_FRESH_PROCESS(0, [] {
    unsetenv("QXLENS_UTF8_ENCODING");
    // This call both decides the mode and writes TRUE into the environment, which the program
    // started next inherits. Exit codes 2 and 3 tell which half failed.
    if (!kpgIsUTF8()) return 2;
    std::string seen = runProgram({"/usr/bin/printenv", "QXLENS_UTF8_ENCODING"});
    return seen == "TRUE\n" ? 0 : 3;
  });
}

TEST(FsMode, EnableChoosesOnlyBeforeFirstUse) {
  EXPECT_FRESH_PROCESS(0, [] {
    unsetenv("QXLENS_UTF8_ENCODING");
    kpgEnableUTF8(0);
    return kpgIsUTF8() ? 1 : 0;
  });
  // Expects 1 + 2: 1 because the mode is still UTF-8, 2 because the variable now reads FALSE.
  EXPECT_FRESH_PROCESS(3, [] {
    unsetenv("QXLENS_UTF8_ENCODING");
    kpgFileExists("/"); // any wrapper decides the mode
    kpgEnableUTF8(0);
    const char *value = getenv("QXLENS_UTF8_ENCODING");
    // the mode stays, the environment carries the new choice
    return (kpgIsUTF8() ? 1 : 0) + (value && strcmp(value, "FALSE") == 0 ? 2 : 0);
  });
}

TEST(FsMode, SpaceTestFollowsTheMode) {
  // UTF-8 mode: exactly the six ASCII white-space characters.
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "TRUE", 1);
    int spaces = 0;
    // Covers a byte both as a negative signed char and as a value up to 255. A high byte wrongly
    // taken for space would push the count above six.
    for (int c = -128; c < 256; ++c) spaces += kpgIsSpace(c) ? 1 : 0;
    return spaces == 6 && kpgIsSpace('\v') && kpgIsSpace('\r') && !kpgIsSpace(0xA0) ? 0 : 1;
  });
  // Otherwise the C library's test, also for bytes given as negative chars.
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
    return kpgIsSpace(' ') && kpgIsSpace('\t') && !kpgIsSpace('x') &&
                   !kpgIsSpace(static_cast<char>(0xE9))
               ? 0
               : 1;
  });
}

TEST(FsMode, NonAsciiTest) {
  EXPECT_FALSE(kpgStringHasNonAscii(nullptr));
  EXPECT_FALSE(kpgStringHasNonAscii(""));
  // 0x7F is the last ASCII code and must not count; 0x80 below is the first that must.
  EXPECT_FALSE(kpgStringHasNonAscii("plain ascii ~\x7f"));
  EXPECT_TRUE(kpgStringHasNonAscii("caf\xC3\xA9"));
  EXPECT_TRUE(kpgStringHasNonAscii("\x80"));
}

// ---- command line ------------------------------------------------------------

TEST(FsCommand, DataBaseVariableLeavesTheWordsAlone) {
  setenv("QXLENS_DATA_BASE", "1", 1);
  char word[] = "original";
  char *argv[4] = {word, nullptr, nullptr, nullptr};
  int argc = 1;
  kpgGetCommandW(&argc, argv);
  unsetenv("QXLENS_DATA_BASE");
  EXPECT_EQ(argc, 1);
  // Both sides are char pointers, so this compares addresses: the very same word must still be in
  // place, not a copy.
  EXPECT_EQ(argv[0], word);
}

TEST(FsCommand, RebuildsTheWordsOfTheCommandLine) {
  unsetenv("QXLENS_DATA_BASE");
  const std::vector<std::string> &started = ::testing::internal::GetArgvs(); // as main got them
  // Starts with nulls and a zero count, so the words that appear can come only from the process's
  // own command line. The array must have room for all of them.
  std::vector<char *> argv(started.size() + 1, nullptr);
  int argc = 0;
  kpgGetCommandW(&argc, argv.data());
  // Fatal on purpose, because the loop uses argc to index started.
  ASSERT_EQ(argc, static_cast<int>(started.size()));
  for (int i = 0; i < argc; ++i) {
    EXPECT_EQ(std::string(argv[i]), started[static_cast<size_t>(i)]);
    // Each rebuilt word is a separate allocation that the caller frees.
    free(argv[i]);
  }
}

// ---- null and empty arguments --------------------------------------------

TEST(FsWrappers, NullAndEmptyArgumentsAreAnsweredWithoutASystemCall) {
  kpgStatRecord status;
  kpgFindData w, n;
  EXPECT_EQ(kpgFopen("somefile", ""), nullptr);
  EXPECT_EQ(kpgFopen("", "r"), nullptr);
  EXPECT_EQ(kpgFopen(nullptr, "r"), nullptr);
  EXPECT_EQ(kpgFopen("somefile", nullptr), nullptr);
  // Removing nothing counts as success, while the stat, open and access calls here report -1.
  EXPECT_EQ(kpgUnlink(""), 0);
  EXPECT_EQ(kpgUnlink(nullptr), 0);
  EXPECT_EQ(kpgStat("", &status), -1);
  EXPECT_EQ(kpgStat(nullptr, &status), -1);
  EXPECT_EQ(kpgOpen("", O_RDONLY), -1);
  EXPECT_EQ(kpgOpen(nullptr, O_RDONLY), -1);
  EXPECT_EQ(kpgRmdir(""), 0);
  EXPECT_EQ(kpgFindFirstFile("", &w, &n), kpgFindInvalid);
  EXPECT_EQ(kpgFindFirstFile(nullptr, &w, &n), kpgFindInvalid);
  EXPECT_EQ(kpgAccess(nullptr, 0), -1);
  EXPECT_EQ(kpgChdir(nullptr), -1);
  EXPECT_NE(kpgRename(nullptr, "x"), 0);
  EXPECT_FALSE(kpgFileExists(nullptr));
  EXPECT_FALSE(kpgFileExists(""));
  EXPECT_EQ(kpgFindClose(kpgFindInvalid), -1);
  // Zero means there is no further entry, so a search loop ends cleanly even on an invalid handle.
  EXPECT_EQ(kpgFindNextFile(kpgFindInvalid, &w, &n), 0);
}

// ---- files -----------------------------------------------------------------

TEST_F(FsTest, Utf8FileNamesRoundTrip) {
  // Characters outside any single-byte code page.
  const std::string name =
      "Gr\xC3\xBC\xC3\x9F"
      "e_\xE6\x97\xA5\xE6\x9C\xAC_\xE2\x82\xAC.txt";
  FILE *f = kpgFopen(path(name).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("hello", f);
  fclose(f);

  kpgStatRecord status;
  ASSERT_EQ(kpgStat(path(name).c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 5);
  EXPECT_TRUE(kpgFileExists(path(name).c_str()));
  EXPECT_EQ(kpgAccess(path(name).c_str(), R_OK), 0);

  // A search fills one of two records: w in UTF-8 mode, n otherwise. kpgFindDataGetName takes both
  // and returns a string the caller frees.
  kpgFindData w, n;
  kpgFindHandle h = kpgFindFirstFile((dir + "/*.txt").c_str(), &w, &n);
  ASSERT_NE(h, kpgFindInvalid);
  char *found = kpgFindDataGetName(&w, &n);
  EXPECT_EQ(std::string(found), name);
  EXPECT_EQ(w.size, 5);
  free(found);
  // The pattern matches just one file, so the search is already exhausted.
  EXPECT_EQ(kpgFindNextFile(h, &w, &n), 0);
  EXPECT_EQ(kpgFindClose(h), 0);

  int fd = kpgOpen(path(name).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[8] = {};
  EXPECT_EQ(read(fd, buffer, sizeof buffer), 5);
  close(fd);

  const std::string moved = "\xD0\x96\xD1\x83\xD0\xBA.dat";
  EXPECT_EQ(kpgRename(path(name).c_str(), path(moved).c_str()), 0);
  EXPECT_FALSE(kpgFileExists(path(name).c_str()));
  EXPECT_EQ(kpgUnlink(path(moved).c_str()), 0);
  // A name that no longer exists is an error, unlike the empty and null names, which give 0.
  EXPECT_EQ(kpgUnlink(path(moved).c_str()), -1);
}

TEST_F(FsTest, OpenCreatesWithTheGivenFlags) {
  // kpgOpen takes no permission argument, so the new file's access rights are its own choice; the
  // check below needs them to include writing.
  int fd = kpgOpen(path("new.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  EXPECT_TRUE(kpgFileIsWritable(path("new.bin").c_str()));
  EXPECT_EQ(kpgOpen(path("missing.bin").c_str(), O_RDONLY), -1);
}

TEST_F(FsTest, AttributeTests) {
  touch("plain.txt");
  touch("readonly.txt");
  ASSERT_EQ(chmod(path("readonly.txt").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(path("sub").c_str(), 0777), 0);

  struct Case {
    std::string name;
    bool exists, directory, writable;
  } cases[] = {
      {"plain.txt", true, false, true},
      {"readonly.txt", true, false, false}, // also when running as root
      {"sub", true, true, false},
      {"missing", false, false, false},
  };
  for (const Case &c : cases) {
    std::string p = path(c.name);
    EXPECT_EQ(kpgFileExists(p.c_str()), c.exists) << c.name;
    EXPECT_EQ(kpgFileIsDirectory(p.c_str()), c.directory) << c.name;
    // A directory is reported as not writable, whatever its permissions, so this answers only for
    // files.
    EXPECT_EQ(kpgFileIsWritable(p.c_str()), c.writable) << c.name;
  }
}

TEST_F(FsTest, DirectoryCreationAndRemovalResults) {
  std::string sub = path("made");
  EXPECT_EQ(kpgMkdir(sub.c_str()), 0);
  // The same 1 comes back below for a missing parent, so this result alone does not show that the
  // directory is there.
  EXPECT_EQ(kpgMkdir(sub.c_str()), 1); // exists already
  EXPECT_TRUE(kpgFileIsDirectory(sub.c_str()));
  // The sense is the reverse of kpgUnlink: nonzero means removed, and 0 means there was nothing to
  // remove.
  EXPECT_NE(kpgRmdir(sub.c_str()), 0);
  EXPECT_EQ(kpgRmdir(sub.c_str()), 0); // gone
  EXPECT_EQ(kpgMkdir(path("no/such/parent").c_str()), 1);
}

// Lists the matching names in sorted order. No match and a missing directory both give an empty
// list.
std::vector<std::string> listNames(const std::string &pattern,
                                   std::vector<uint32_t> *attributes = nullptr) {
  std::vector<std::string> names;
  kpgFindData w, n;
  kpgFindHandle h = kpgFindFirstFile(pattern.c_str(), &w, &n);
  if (h == kpgFindInvalid) return names;
  // The first call has already filled in an entry, so it must be used before asking for the next.
  do {
    char *name = kpgFindDataGetName(&w, &n);
    names.push_back(name);
    // Attributes keep the order of discovery while the names are sorted later, so the two lists
    // pair up reliably only for a single match.
    if (attributes) attributes->push_back(kpgIsUTF8() ? w.attributes : n.attributes);
    free(name);
  } while (kpgFindNextFile(h, &w, &n));
  kpgFindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FsTest, FindWithWildcards) {
  touch("a.txt");
  touch("b.dat");
  touch("noext");
  touch("a[1].txt");
  ASSERT_EQ(mkdir(path("d").c_str(), 0777), 0);

  using V = std::vector<std::string>;
  // "*.*" matches every entry, even "noext" and "d", which have no dot, as well as the two
  // directory links.
  EXPECT_EQ(listNames(dir + "/*.*"), (V{".", "..", "a.txt", "a[1].txt", "b.dat", "d", "noext"}));
  EXPECT_EQ(listNames(dir + "/*.txt"), (V{"a.txt", "a[1].txt"}));
  EXPECT_EQ(listNames(dir + "/?.dat"), (V{"b.dat"}));
  EXPECT_EQ(listNames(dir + "/a[1].txt"), (V{"a[1].txt"})); // brackets are literal
  EXPECT_EQ(listNames(dir + "/n*t"), (V{"noext"}));
  EXPECT_EQ(listNames(dir + "/b.dat"), (V{"b.dat"}));
  EXPECT_EQ(listNames(dir + "/*.none"), V{});
  EXPECT_EQ(listNames(dir + "/missing/*.*"), V{});

  std::vector<uint32_t> attributes;
  EXPECT_EQ(listNames(dir + "/d", &attributes), (V{"d"}));
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0] & KPG_FILE_ATTRIBUTE_DIRECTORY, KPG_FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FsFind, NarrowRecordIsUsedOutsideUtf8Mode) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
    // Local to the body, so it is destroyed before the process leaves through _exit, which runs no
    // destructors for objects still alive.
    KitScratch scratch("kpgfs");
    if (scratch.dir.empty()) return 1;
    scratch.write("only.txt", "");
    // Both records start zeroed, so the empty w.name checked below shows that the wide record was
    // left alone.
    kpgFindData w{}, n{};
    kpgFindHandle h = kpgFindFirstFile(scratch.path("only*").c_str(), &w, &n);
    char *name = h == kpgFindInvalid ? nullptr : kpgFindDataGetName(&w, &n);
    bool ok = name && strcmp(name, "only.txt") == 0 && w.name[0] == '\0';
    free(name);
    kpgFindClose(h);
    return ok ? 0 : 2;
  });
}

TEST_F(FsTest, CurrentDirectory) {
  char saved[4096];
  // Kept to restore at the end, since the current directory belongs to the whole process and would
  // affect later tests.
  ASSERT_NE(kpgGetCwd(sizeof saved, saved), nullptr);
  ASSERT_EQ(kpgChdir(dir.c_str()), 0);
  char now[4096];
  kpgGetCwd(sizeof now, now);
  char real[4096];
  // The system reports the current directory with symbolic links resolved, so the expected path
  // must be resolved as well.
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  EXPECT_STREQ(now, real);
  // Five bytes hold four characters and the terminator.
  char small[5];
  kpgGetCwd(sizeof small, small); // cut to the buffer, never past it
  EXPECT_EQ(strlen(small), 4u);
  EXPECT_EQ(std::string(small), std::string(real).substr(0, 4));
  EXPECT_EQ(kpgChdir((dir + "/missing").c_str()), -1);
  ASSERT_EQ(kpgChdir(saved), 0);
}

// ---- environment -------------------------------------------------------------

TEST(FsEnvironment, PutCopiesAndEmptyValueRemoves) {
  char assignment[64];
  snprintf(assignment, sizeof assignment, "KPG_FS_TEST_VAR=caf\xC3\xA9");
  EXPECT_EQ(kpgPutenv(assignment), 0);
  // The C library's putenv would keep using the caller's array, and this overwrite would then
  // destroy the variable.
  memset(assignment, 'z', sizeof assignment - 1); // the environment keeps its own copy
  ASSERT_NE(kpgGetenv("KPG_FS_TEST_VAR"), nullptr);
  EXPECT_STREQ(kpgGetenv("KPG_FS_TEST_VAR"), "caf\xC3\xA9");
  // An assignment with nothing after the equals sign removes the variable instead of setting it to
  // an empty string.
  EXPECT_EQ(kpgPutenv("KPG_FS_TEST_VAR="), 0);
  EXPECT_EQ(kpgGetenv("KPG_FS_TEST_VAR"), nullptr);
  EXPECT_EQ(kpgPutenv("no equals sign"), -1);
  // An empty name is refused, just like a missing equals sign.
  EXPECT_EQ(kpgPutenv("=value"), -1);
  EXPECT_EQ(kpgPutenv(nullptr), -1);
  EXPECT_EQ(kpgGetenv(nullptr), nullptr);
  EXPECT_EQ(kpgGetenv(""), nullptr);
}

} // namespace

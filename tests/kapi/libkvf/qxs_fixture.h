// Shared fixture of the structure file tests: output-file objects whose trees
// the tests build through the kit's assembly operations, the written file's
// path, and the independent reader and xmllint run on it.
#pragma once

#include <cstring>
#include <string>

#include "kapi/libkfu/kfu_testutil.h"
#include "kvf_fixture.h"
#include "kvf_qxs.h"

class QxsTest : public KvfTest {
 protected:
  // An output-file object of the default recipe with extra adapter keys and
  // an empty tree: no libraries, no top component.
  kvfFile *bare(const std::vector<std::string> &keys = {}, bool xml = false) {
    std::vector<std::string> all = keys;
    if (xml) all.push_back("outputAsciiED=1");
    recipe(all);
    kvfFile *file = make();
    if (!file) return nullptr;
    kvfAssemblyFreeTree(file->libraryFirst);
    file->libraryFirst = file->libraryLast = nullptr;
    file->topComponent = file->topLibrary = nullptr;
    if (file->root) file->root->instance = nullptr;
    if (xml) file->outputFlags |= KVF_OUTPUT_ASCII_ED;
    return file;
  }

  static kvfAssembly *library(kvfFile *file, const char *name) {
    kvfAssembly *node = kvfAssemblyCreate();
    if (name) kvfAssemblySetName(node, name);
    kvfFileAddLibrary(file, node);
    return node;
  }

  static kvfAssembly *child(kvfAssembly *parent, const char *name) {
    kvfAssembly *node = kvfAssemblyCreate();
    if (name) kvfAssemblySetName(node, name);
    kvfAssemblyAddChild(parent, node);
    return node;
  }

  static kvfAssembly *instance(kvfAssembly *parent, kvfAssembly *target, const char *name) {
    kvfAssembly *node = child(parent, name);
    kvfAssemblySetAssemblyInstance(node, target);
    return node;
  }

  static std::string qxsPath(kvfFile *file) {
    kvfQxsWriter writer;
    kvfQxsWriterInit(&writer, file, 9);
    std::string p = writer.path ? writer.path : "";
    kvfQxsWriterFree(&writer);
    return p;
  }

  // The reader's dump of a file (full for the binary form, or plain).
  static kfutest::RunResult readBack(const std::string &file, bool plain = false) {
    std::vector<std::string> words = {
        "/usr/bin/python3", std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/qxs_reader.py"};
    if (plain) words.push_back("--plain");
    words.push_back(file);
    return kfutest::run(words);
  }

  // Writes the file at a level and gives the reader's dump of it, or why not.
  static std::string writeAndRead(kvfFile *file, int level = 9, bool plain = false) {
    if (kvfQxsFileWrite(file, level) <= 0)
      return std::string("<write failed> ") + kpgErrorGetLastMessage();
    kfutest::RunResult back = readBack(qxsPath(file), plain);
    return back.status == 0 ? back.output : "<read failed> " + back.output;
  }

  static kfutest::RunResult xmllint(const std::string &file) {
    return kfutest::run({"xmllint", "--noout", file});
  }

  // Writes the file and gives its plain dump from the first record of that
  // tag on, after checking the XML form with xmllint.
  static std::string writeAndReadFrom(kvfFile *file, int level, bool xml, const char *tag) {
    std::string back = writeAndRead(file, level, true);
    if (xml) {
      kfutest::RunResult lint = xmllint(qxsPath(file));
      EXPECT_EQ(lint.status, 0) << lint.output;
    }
    size_t at = back.find(tag);
    return at == std::string::npos ? back : back.substr(at);
  }

  // The plain dump of a written file, after xmllint has checked the XML form.
  static std::string lintAndRead(const std::string &file, bool xml) {
    if (xml) {
      kfutest::RunResult lint = xmllint(file);
      EXPECT_EQ(lint.status, 0) << lint.output;
    }
    kfutest::RunResult back = readBack(file, true);
    EXPECT_EQ(back.status, 0) << back.output;
    return back.output;
  }
};

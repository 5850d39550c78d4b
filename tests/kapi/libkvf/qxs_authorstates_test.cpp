// Author-state references in the structure file: one record per reference by
// its kind, each after its own XML file; names and file names given where the
// model has none; one default state per file with a warning for a second;
// the level-2 side file; references that cannot be written are reported and
// the file goes on. Read back through the independent reader; the XML forms
// through xmllint.
#include <filesystem>

#include "as_fixture.h"
#include "qxs_fixture.h"

namespace {

class QxsAuthorStates : public QxsTest {
 protected:
  kvfAssembly *top = nullptr;

  kvfFile *tree(bool xml) {
    kvfFile *file = bare({}, xml);
    if (!file) return nullptr;
    top = child(library(file, "lib_top"), "top");
    file->topComponent = top;
    file->outputFlags |= KVF_OUTPUT_AUTHOR_STATE;
    return file;
  }

  // A reference with a file of one set item, or with a file name only.
  kvfAuthorStateRef *add(uint8_t kind, const char *name, const char *fileName,
                         bool withFile = true) {
    kvfAuthorStateRef *ref = kvfAuthorStateRefCreate();
    ref->kind = kind;
    if (name) kvfAuthorStateRefSetName(ref, name);
    if (fileName) kvfAuthorStateRefSetFileName(ref, fileName);
    if (withFile) {
      ref->file = kvfAuthorStateFileCreate();
      ref->file->type = kind;
      kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
      item->type = KVF_ASI_SET;
      kvfAuthorStateItemSetName(item, name);
      kvfAuthorStateFileAddItem(ref->file, item);
    }
    kvfAssemblyAddAuthorStateRef(top, ref);
    return ref;
  }

  // The five kinds of the converter's model: a view state, a second default
  // one named after its file, a group without a file name, a kind the
  // structure file skips and a kind without a record.
  void states() {
    kvfAuthorStateRef *front = add(KVF_AS_VIEW_STATE, "Front", "front.qxa");
    front->defaultState = 1;
    front->number = 2;
    kvfAuthorStateRefSetId(front, "v1");
    add(KVF_AS_VIEW_STATE, nullptr, "Back.view.qxa")->defaultState = 1;
    add(KVF_AS_GROUP, "Parts", nullptr);
    add(KVF_AS_NOT_WRITTEN, "Hidden", "hidden.qxa");
    add(0, "Untyped", "untyped.qxa", false);
  }

  std::string out(const char *name) const { return path("out/") + name; }
};

TEST_F(QxsAuthorStates, RecordsByKindInBothForms) {
  std::string plain[2];
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = tree(xml);
    ASSERT_NE(file, nullptr);
    states();
    plain[xml] = writeAndReadFrom(file, 6, xml, "component name=\"top\"");
    plain[xml].resize(plain[xml].find("section_properties"));
    EXPECT_EQ(kpgErrorGetLastCode(), 11089); // the untyped one, reported on the way
    // Every written reference has its XML file, and xmllint takes each.
    for (const char *name : {"front.qxa", "Back.view.qxa", "model.qxa"}) {
      ASSERT_TRUE(std::filesystem::exists(out(name))) << name;
      kfutest::RunResult lint = xmllint(out(name));
      EXPECT_EQ(lint.status, 0) << lint.output;
    }
    EXPECT_FALSE(std::filesystem::exists(out("hidden.qxa")));
    // The names given stay in the model.
    EXPECT_STREQ(top->authorStateRefs->next->name, "Back.view.qxa");
    EXPECT_STREQ(top->authorStateRefs->next->next->fileName, "model.qxa");
  }
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_EQ(plain[0],
            "component name=\"top\"\n"
            "    model_view_state name=\"Front\" file_name=\"front.qxa\" index=\"2\" id=\"v1\" "
            "default=\"true\"\n"
            "    model_view_state name=\"Back.view\" file_name=\"Back.view.qxa\"\n"
            "    model_alternate_rep name=\"Parts\" file_name=\"model.qxa\"\n");
}

// Below level 6 neither the id nor the default is written, and no warning.
TEST_F(QxsAuthorStates, IdAndDefaultFromLevelSix) {
  kvfFile *file = tree(false);
  ASSERT_NE(file, nullptr);
  states();
  std::string back = writeAndReadFrom(file, 5, false, "component name=\"top\"");
  EXPECT_NE(back.find("model_view_state name=\"Front\" file_name=\"front.qxa\" index=\"2\"\n"),
            std::string::npos)
      << back;
  EXPECT_EQ(back.find("default"), std::string::npos) << back;
}

// At level 2 the first vocabulary's kinds are lines of the side file; from
// level 3 on they are records.
TEST_F(QxsAuthorStates, LevelTwoSideFile) {
  for (int level : {2, 3}) {
    kvfFile *file = tree(false);
    ASSERT_NE(file, nullptr);
    add(KVF_AS_GROUP, "Parts & more", "parts.qxa");
    add(KVF_AS_ADS, nullptr, "seq.qxa", false);
    std::string back = writeAndReadFrom(file, level, false, "component name=\"top\"");
    std::string side = out("model.etb");
    if (level == 2) {
      EXPECT_EQ(back.find("model_"), std::string::npos) << back;
      EXPECT_EQ(read(side),
                "0<@@>top<@@>model<@@><@@>Parts & more<@@>parts.qxa<@@>1\n"
                "0<@@>top<@@>ads<@@><@@>seq<@@>seq.qxa<@@>5\n");
      std::filesystem::remove(side);
    } else {
      EXPECT_NE(back.find("    model_alternate_rep name=\"Parts & more\" file_name=\"parts.qxa\"\n"
                          "    model_sequence name=\"seq\" file_name=\"seq.qxa\"\n"),
                std::string::npos)
          << back;
      EXPECT_FALSE(std::filesystem::exists(side));
    }
    EXPECT_TRUE(std::filesystem::exists(out("parts.qxa")));
  }
}

// Without author-state output nothing of them is written; a component whose
// only reference is skipped has no children.
TEST_F(QxsAuthorStates, OnlyWithAuthorStateOutput) {
  kvfFile *file = tree(false);
  ASSERT_NE(file, nullptr);
  add(KVF_AS_NOT_WRITTEN, "Hidden", "hidden.qxa");
  std::string back = writeAndRead(file, 9, true);
  EXPECT_NE(back.find("component name=\"top\"\n"), std::string::npos) << back;
  EXPECT_EQ(back.find("model_"), std::string::npos) << back;
  add(KVF_AS_VIEW_STATE, "Front", "front.qxa");
  file->outputFlags &= ~KVF_OUTPUT_AUTHOR_STATE;
  back = writeAndRead(file, 9, true);
  EXPECT_EQ(back.find("model_"), std::string::npos) << back;
  EXPECT_FALSE(std::filesystem::exists(out("front.qxa")));
}

} // namespace

namespace {

// Output generation at the end of a job writes the structure file with the
// view states the annotation writer attached, each with its XML file.
TEST_F(QxsAuthorStates, OutputGenerationWritesTheViewStates) {
  for (int xml = 0; xml < 2; ++xml) {
    recipe({"outputAssembly=1", "outputAuthorState=1", "outputAsciiED=" + std::to_string(xml)});
    kvfFile *file = make("axle.CATProduct");
    ASSERT_NE(file, nullptr);
    top = file->topComponent;
    ASSERT_NE(top, nullptr);
    // As the annotation writer builds a view: file, script, set item with the
    // annotation visibility on, the component's state with its camera.
    for (const char *view : {"Front", "Iso & Top"}) {
      kvfAuthorStateRef *ref = add(KVF_AS_VIEW_STATE, view, nullptr);
      kvfAuthorStateItem *item = ref->file->firstItem;
      item->flags = KVF_ASI_PMI_VISIBILITY | KVF_ASI_PMI_VISIBLE;
      addConverterScript(item);
      kvfComponentState *state = kvfAuthorStateItemGetCreateComponentState(item, "0", 1);
      kvfCamera *camera = kvfCameraCreate();
      kvfCameraSetName(camera, view);
      kvfComponentStateAddCamera(state, camera);
      kvfAuthorStateRefSetId(ref, view);
    }
    top->authorStateRefs->defaultState = 1;
    ASSERT_EQ(kvfFileGenerateOutput(file), 1) << kpgErrorGetLastMessage();
    std::string back = lintAndRead(out("axle.qxs"), xml);
    EXPECT_NE(back.find("    model_view_state name=\"Front\" file_name=\"axle.qxa\" id=\"Front\" "
                        "default=\"true\"\n"
                        "    model_view_state name=\"Iso & Top\" file_name=\"axle_2.qxa\" "
                        "id=\"Iso & Top\"\n"),
              std::string::npos)
        << back;
    for (const char *name : {"axle.qxa", "axle_2.qxa"}) {
      kfutest::RunResult lint = xmllint(out(name));
      EXPECT_EQ(lint.status, 0) << lint.output;
    }
    EXPECT_NE(read(out("axle_2.qxa")).find("<view name=\"Iso &amp; Top\"/>"), std::string::npos);
    std::filesystem::remove_all(path("out"));
  }
}

} // namespace

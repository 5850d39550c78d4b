// Viewables and views in the structure section: every viewable form with its
// additional files, drawing sheets and language records, the viewer-version
// switches, the older levels, and the top component's views; both forms read
// back through the independent reader and the XML form through xmllint.
#include <cstring>

#include "qxs_fixture.h"

namespace {

kvfViewable *viewable(kvfAssembly *owner, int kind, const char *fileName,
                      const char *name = nullptr) {
  kvfViewable *v = kvfViewableCreate(kind);
  if (fileName) kvfViewableSetFileName(v, fileName);
  if (name) kvfViewableSetName(v, name);
  kvfAssemblyAddViewable(owner, v);
  return v;
}

kvfAdditionalFile *additional(kvfViewable *v, const char *fileName, const char *relative,
                              const char *alternative) {
  kvfAdditionalFile *f = kvfAdditionalFileCreate();
  if (fileName) kvfAdditionalFileSetFileName(f, fileName);
  if (relative) kvfAdditionalFileSetRelativePath(f, relative);
  if (alternative) f->alternativeName = strdup(alternative);
  kvfViewableAddAdditionalFile(v, f);
  return f;
}

} // namespace

class QxsViewables : public QxsTest {
 protected:
  // One component "doc" holding a viewable of every form.
  kvfFile *documents(bool xml, const std::vector<std::string> &keys = {}) {
    kvfFile *file = bare(keys, xml);
    if (!file) return nullptr;
    kvfAssembly *doc = child(library(file, "lib_doc"), "doc");

    kvfViewable *thumb = viewable(doc, KVF_VIEWABLE_THUMBNAIL, "doc.png");
    thumb->index = 3;
    additional(thumb, "thumb_big.png", nullptr, nullptr);

    kvfViewable *ecad = viewable(doc, KVF_VIEWABLE_ECAD, "board.brd", "Board");
    ecad->type = 2;
    kvfViewableSetEcadType(ecad, 5);
    additional(ecad, "board.lib", "libs", "Library & parts");
    additional(ecad, nullptr, "ignored", nullptr); // no file name: not written

    kvfViewable *drawing = viewable(doc, KVF_VIEWABLE_DRAWING, "doc.pdf", "Sheet set");
    kvfViewableSetContinuesInNext(drawing, 1);
    kvfDrawingSheet *custom = kvfViewableAddDrawingSheet(drawing);
    custom->paperSize = 1;
    custom->lengthUnit = 4;
    custom->width = 210;
    custom->height = 297.5f;
    custom->orientation = 2;
    custom->name = strdup("S<1>");
    kvfViewableAddDrawingSheet(drawing)->paperSize = 3;

    kvfViewable *image = viewable(doc, KVF_VIEWABLE_IMAGE, "photo.jpg");
    image->thumbnail = strdup("photo_t.jpg");
    image->originalName = strdup("Photo \"1\"");
    kvfViewableCreateLanguageInfo(image, strdup("de"), strdup("de.xlf"), strdup("Foto"));
    kvfViewableAddSourceLanguage(image, strdup("en"), nullptr, strdup("Photo"));

    viewable(doc, KVF_VIEWABLE_DOCUMENT, nullptr, "no file"); // not written
    viewable(doc, KVF_VIEWABLE_NONE, "blank.txt");            // not written
    viewable(doc, KVF_VIEWABLE_SCHEMATIC, "plan.svg");
    return file;
  }

  // Writes the file and gives the plain dump of its structure section, after
  // checking the XML form with xmllint.
  std::string section(kvfFile *file, int level, bool xml) {
    return writeAndReadFrom(file, level, xml, "section_structure");
  }
};

TEST_F(QxsViewables, EveryFormReadsBackInBothForms) {
  std::string plain[2];
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = documents(xml);
    ASSERT_NE(file, nullptr);
    plain[xml] = section(file, 9, xml);
  }
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_EQ(plain[0],
            "section_structure\n"
            "  component name=\"doc\"\n"
            "    additional_files\n"
            "      additional_file file_name=\"thumb_big.png\"\n"
            "    model_thumbnail file_name=\"doc.png\" index=\"3\"\n"
            "    additional_files\n"
            "      additional_file file_name=\"board.lib\" relative_path=\"libs\" "
            "alternative_name=\"Library & parts\"\n"
            "    ecad_source file_name=\"board.brd\" name=\"Board\" type=\"2\" "
            "ecad_type=\"5\"\n"
            "    drawing_source file_name=\"doc.pdf\" name=\"Sheet set\"\n"
            "      drawing_sheet paper_type=\"1\" paper_unit=\"4\" "
            "paper_size=\"210,297.5\" type=\"2\" name=\"S<1>\"\n"
            "      drawing_sheet paper_type=\"3\"\n"
            "    image_source file_name=\"photo.jpg\" thumbnail=\"photo_t.jpg\" "
            "original_name=\"Photo \"1\"\"\n"
            "    illustrationschematic file_name=\"plan.svg\"\n"
            "    image_illustration_languages file_source=\"photo.jpg\" "
            "language_code=\"de\" language_xliff_file=\"de.xlf\" publish_name=\"Foto\" "
            "src_language_code=\"en\" src_language_xliff_file=\"\" "
            "src_publish_name=\"Photo\"\n")
      << plain[0];
}

// The binary form keeps the drawing's continuation bits, which the XML form
// has no attribute for, and the language record's fixed flags.
TEST_F(QxsViewables, BinaryFlagsOfDrawingsAndLanguages) {
  kvfFile *file = documents(false);
  ASSERT_NE(file, nullptr);
  std::string back = writeAndRead(file);
  EXPECT_NE(back.find("drawing_source flags=0x9 file_name=\"doc.pdf\""), std::string::npos) << back;
  EXPECT_NE(back.find("drawing_sheet flags=0x7 paper_type=\"1\""), std::string::npos) << back;
  EXPECT_NE(back.find("image_illustration_languages flags=0x8 "), std::string::npos) << back;
}

// The viewer version decides how drawings and ECAD sources are written and
// whether schematics are written at all (not even their additional files).
TEST_F(QxsViewables, ViewerVersionSwitches) {
  struct {
    int qxLens;
    const char *present;
    const char *absent;
  } cases[] = {
      {910, "    ecad_source file_name=\"board.brd\" name=\"Board\" type=\"2\"\n", "drawing_sheet"},
      {910, "    drawing_source file_name=\"doc.pdf\" name=\"Sheet set\"\n", "ecad_type"},
      {911, "      drawing_sheet paper_type=\"3\"\n", "illustrationschematic"},
      {1499, "ecad_type=\"5\"", "plan.svg"},
      {1500, "    illustrationschematic file_name=\"plan.svg\"\n", "<none>"},
  };
  for (auto c : cases) {
    kvfFile *file = documents(false, {"outputQxLens=" + std::to_string(c.qxLens)});
    ASSERT_NE(file, nullptr);
    kvfViewable *schematic = file->libraryFirst->firstChild->viewables;
    while (schematic->next) schematic = schematic->next;
    additional(schematic, "plan_fonts.zip", nullptr, nullptr);
    std::string back = section(file, 9, false);
    EXPECT_NE(back.find(c.present), std::string::npos) << c.qxLens << "\n" << back;
    EXPECT_EQ(back.find(c.absent), std::string::npos) << c.qxLens << "\n" << back;
    EXPECT_EQ(back.find("plan_fonts.zip") == std::string::npos, c.qxLens < 1500) << back;
  }
}

// Additional files and language records came with level 8.
TEST_F(QxsViewables, LevelSevenWritesNoAdditionalFilesOrLanguages) {
  kvfFile *file = documents(false);
  ASSERT_NE(file, nullptr);
  std::string back = section(file, 7, false);
  EXPECT_EQ(back.find("additional_file"), std::string::npos) << back;
  EXPECT_EQ(back.find("image_illustration_languages"), std::string::npos) << back;
  EXPECT_NE(back.find("model_thumbnail file_name=\"doc.png\""), std::string::npos) << back;
}

// A component whose only viewable has no file name still opens its children
// (it holds viewables) and closes them again.
TEST_F(QxsViewables, ViewableWithoutFileNameLeavesAnEmptyComponent) {
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = bare({}, xml);
    ASSERT_NE(file, nullptr);
    viewable(child(library(file, "lib_a"), "a"), KVF_VIEWABLE_IMAGE, nullptr, "unnamed");
    EXPECT_EQ(section(file, 9, xml), "section_structure\n  component name=\"a\"\n");
  }
}

// Views belong to the top component: a turned view carries its rotation as a
// quaternion, an unturned one none; a view without a name or with its skip
// bit is not written. The top component is named after the collection walk,
// which would otherwise ask for the properties section of the file's
// information.
TEST_F(QxsViewables, ViewsOfTheTopComponent) {
  std::string plain[2];
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = bare({}, xml);
    ASSERT_NE(file, nullptr);
    child(library(file, "lib_p"), "p");
    kvfAssembly *top = child(library(file, "lib_top"), "top");
    const char *names[] = {"front", "turned", "skipped", nullptr};
    for (const char *name : names) {
      kvfView *view = kvfViewCreate();
      if (name) kvfViewSetName(view, name);
      kvfFileAddView(file, view);
    }
    kvfView *turned = file->views->next;
    turned->transform[0] = turned->transform[5] = 0; // a quarter turn about z
    turned->transform[1] = 1;
    turned->transform[4] = -1;
    turned->transform[12] = 7; // the translation is not written
    file->views->next->next->flags = 1;
    kvfQxsWriter writer;
    kvfQxsWriterInit(&writer, file, 9);
    ASSERT_GT(kvfQxsFilePrepare(&writer), 0);
    file->topComponent = top;
    ASSERT_GT(kvfQxsFileOpen(&writer), 0);
    ASSERT_GT(kvfQxsStructureWrite(&writer), 0);
    ASSERT_GT(kvfQxsFileEnd(&writer, 1), 0);
    std::string qxs = writer.path;
    kvfQxsWriterFree(&writer);
    std::string back = lintAndRead(qxs, xml);
    plain[xml] = back.substr(back.find("section_structure"));
  }
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_EQ(plain[0],
            "section_structure\n"
            "  component name=\"top\"\n"
            "    view name=\"front\"\n"
            "    view name=\"turned\" orientation=\"0,0,0.70710677,0.70710677\"\n"
            "  component name=\"p\"\n")
      << plain[0];
}

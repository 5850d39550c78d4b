// The author-state XML file: a view state as the converter makes it and the
// records it can hold, checked whole against its expected text, by xmllint,
// and value by value through xmllint's XPath (so escaped texts come back as
// they were); the first vocabulary of the older kinds; the failures.
#include <cmath>
#include <filesystem>
#include <string>

#include "kapi/libkfu/kfu_testutil.h"
#include "as_fixture.h"
#include "kvf_fixture.h"

namespace {

// Each test hangs author-state references on the top component of a fresh file with reference(),
// fills the returned item, and has written() write and check the newest one.
class QxaFile : public KvfTest {
 protected:
  kvfFile *output = nullptr;
  kvfAssembly *node = nullptr;

  // The base class goes first because make() relies on its set-up. A failed assertion here keeps
  // the test body from running with null members.
  void SetUp() override {
    KvfTest::SetUp();
    output = make();
    ASSERT_NE(output, nullptr);
    node = output->topComponent;
    kvfFileUseQxaV3(output->recipe, 1);
  }

  // Runs in the reverse order of SetUp: the version switch is called first, now with a null
  // recipe, and then the base class cleans up.
  void TearDown() override {
    kvfFileUseQxaV3(nullptr, 1);
    KvfTest::TearDown();
  }

  // A reference of the kind on the node with a file of the same type and one
  // item of the type.
  kvfAuthorStateItem *reference(uint8_t kind, const char *fileName, uint8_t itemType = 1) {
    kvfAuthorStateRef *ref = kvfAuthorStateRefCreate();
    ref->kind = kind;
    kvfAuthorStateRefSetFileName(ref, fileName);
    ref->file = kvfAuthorStateFileCreate();
    ref->file->type = kind;
    kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
    item->type = itemType;
    kvfAuthorStateFileAddItem(ref->file, item);
    kvfAssemblyAddAuthorStateRef(node, ref);
    // The item already hangs in the file of the reference, so the caller only fills or changes it
    // and must not free it.
    return item;
  }

  // Returns null when the node has no reference. Tests that add several rely on each new one being
  // linked at the end of the list.
  kvfAuthorStateRef *lastRef() const {
    kvfAuthorStateRef *ref = node->authorStateRefs;
    while (ref && ref->next) ref = ref->next;
    return ref;
  }

  std::string outPath(const char *name) const {
    return std::string(output->outputDir) + "/" + name;
  }

  // Writes the last reference and gives the file, after xmllint checked it.
  std::string written(const char *name) {
    // EXPECT is used because the fatal ASSERT forms work only in functions that return void. After
    // a failure the function goes on and still returns what it can read.
    EXPECT_EQ(kvfQxaFileWrite(output, node, lastRef()), 0) << kpgErrorGetLastMessage();
    // With --noout xmllint only parses, and a status other than 0 means that the file is not
    // well-formed.
    kfutest::RunResult lint = kfutest::run({"xmllint", "--noout", outPath(name)});
    EXPECT_EQ(lint.status, 0) << lint.output;
    return read(outPath(name));
  }

  std::string xpath(const char *name, const std::string &expression) {
    std::string out = kfutest::run({"xmllint", "--xpath", expression, outPath(name)}).output;
    // xmllint ends its result with a line feed that is not part of the value. Just one is removed,
    // so a line feed belonging to the text would remain.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

// The view state of a captured view as the annotation writer builds it.
TEST_F(QxaFile, AViewStateAsTheConverterMakesIt) {
  kvfAuthorStateItem *item = reference(KVF_AS_VIEW_STATE, "view.qxa");
  kvfAuthorStateItemSetName(item, "Front & Back");
  item->flags = KVF_ASI_PMI_VISIBILITY | KVF_ASI_PMI_VISIBLE;
  addConverterScript(item);
  kvfComponentState *state = kvfAuthorStateItemGetCreateComponentState(item, "3", 1);
  kvfCamera *camera = kvfCameraCreate();
  kvfCameraSetName(camera, "Front & Back");
  // A quaternion holds half the angle: the sine of 45 degrees on y and the cosine of 45 degrees
  // last. The writer has to turn it into the axis (0, 1, 0) and the angle 90.
  const double half = std::sqrt(0.5);
  double q[4] = {0, half, 0, half}; // 90 degrees about y
  std::copy(q, q + 4, camera->orientation);
  camera->pan[0] = 1.5;
  camera->viewport[0] = 200, camera->viewport[1] = 100;
  camera->flags = 0x2 | 0x8 | 0x10 | 0x20;
  // Added in the wrong order on purpose, so that the sorted insertion has to bring pmi1 before
  // pmi2.
  for (const char *id : {"pmi2", "pmi1"}) {
    kvfLayerState *entry = kvfLayerStateCreate();
    kvfLayerStateSetName(entry, id);
    kvfLayerStateSetMode(entry, 1);
    // 0x3 agrees with the pmiVisibility of 1 on the item, so pmi2 is written without a visible
    // attribute. 0x1 differs from it and gives visible="0".
    entry->flags = std::string(id) == "pmi1" ? 0x1 : 0x3; // pmi1 hidden in a shown view
    kvfComponentStateAddLayerStateSorted(state, entry);
  }
  // The last element is 2 and multiplies the other values on output: the unit diagonal becomes 2,
  // and the translation 10, 20, 30 becomes 20, 40, 60.
  double moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 2};
  // After sorting, the second entry is pmi2, the one whose text transform is expected below.
  kvfLayerStateSetTransform(state->layerStates->next, moved);
  // The camera is added after the layer states, yet its view element comes before the pmi
  // elements. The order in the file is that of the writer, not that of the calls.
  kvfComponentStateAddCamera(state, camera);
  std::string text = written("view.qxa");
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<qxa xmlns:mvs=\"http://www.morvane.com/quixlens/namespace/mvs\" version=\"3.0\">\n"
            "  <set name=\"Front &amp; Back\" pmiVisibility=\"1\">\n"
            "    <script>\n"
            "      <body>Morvane Solutions defined View State</body>\n"
            "    </script>\n"
            "    <component id=\"3\">\n"
            "      <view name=\"Front &amp; Back\" type=\"orthographic\">\n"
            "        <orientation x=\"0.000000\" y=\"1.000000\" z=\"0.000000\" a=\"90.000000\"/>\n"
            "        <pan x=\"1.500000\" y=\"0.000000\"/>\n"
            "        <viewport w=\"200.000000\" h=\"100.000000\"/>\n"
            "      </view>\n"
            "      <pmi id=\"pmi1\" visible=\"0\"/>\n"
            "      <pmi id=\"pmi2\">\n"
            "        <text transform=\"2 0 0 0 2 0 0 0 2 20 40 60\"/>\n"
            "      </pmi>\n"
            "    </component>\n"
            "  </set>\n"
            "</qxa>\n");
  // Reading through an XML parser shows that the escaped ampersand stands for the original
  // character.
  EXPECT_EQ(xpath("view.qxa", "string(//set/@name)"), "Front & Back");
}

// Every record below a component state, in the second vocabulary with the
// object entries of version 3, and an appearance table in reverse order of
// discovery.
TEST_F(QxaFile, EveryRecordOfAComponentState) {
  kappMaterial red{}, plain{};
  // These values are the ones the writer leaves out: the plain material comes out as an appearance
  // element without attributes. Red starts from the same values, so just its colour and opacity
  // are written.
  for (kappMaterial *m : {&red, &plain}) {
    std::fill(m->ambient, m->ambient + 3, 1.0f);
    std::fill(m->diffuse, m->diffuse + 3, 0.85f);
    std::fill(m->specular, m->specular + 3, 0.8f);
    m->shininess = 32, m->opacity = 1;
  }
  red.ambient[1] = red.ambient[2] = 0;
  red.diffuse[0] = 0.85f, red.diffuse[1] = red.diffuse[2] = 0; // 0.85 x ambient
  red.opacity = 0.5f;
  kappAppearance first{}, second{};
  first.material = &red;
  second.material = &plain;
  kvfAuthorStateItem *item = reference(KVF_AS_VIEW_STATE, "all.qxa");
  kvfComponentState *state = kvfAuthorStateItemGetCreateComponentState(item, "1", 1);
  // A visibility bit says that the state is known, and the matching visible bit gives its value.
  // Self has only the first and is written as false, while child has both and is written as true.
  // The render modes are numbers shifted into the same word: 3 gives wireframe for self and 2
  // gives transparent for child.
  state->flags = KVF_CS_SECTIONED | KVF_CS_SECTION_SELF | KVF_CS_POSITION | KVF_CS_SCALE |
                 KVF_CS_ORIENTATION_DEFAULT | KVF_CS_SELF_VISIBILITY | KVF_CS_CHILD_VISIBILITY |
                 KVF_CS_CHILD_VISIBLE | (3u << KVF_CS_SELF_RENDER_SHIFT) |
                 (2u << KVF_CS_CHILD_RENDER_SHIFT);
  state->position[0] = 1, state->position[1] = 2, state->position[2] = 3;
  // Three equal factors are written as the single attribute s.
  std::fill(state->scale, state->scale + 3, 2.0);
  kvfComponentStateSetShapeSource(state, "part.ol");
  kvfLayerSetting *layer = kvfLayerSettingCreate();
  kvfLayerSettingSetName(layer, "L1");
  // 2 is written as on and 1 as off.
  layer->self = 2, layer->child = 1;
  kvfComponentStateAddLayerSetting(state, layer);
  kvfComponentStateAddLayerSetting(state, kvfLayerSettingCreate()); // nameless: skipped
  // The appearance used twice gets one table entry. Red is found first and plain second, and the
  // reversed table puts plain at 0 and red at 1, so the three states carry the indexes 1, 0, 1.
  for (kappAppearance *a : {&first, &second, &first}) {
    kvfAppearanceState *entry = kvfAppearanceStateCreate();
    entry->appearance = a;
    kvfComponentStateAddAppearanceState(state, entry);
  }
  // The head of the list is the first state added, so the face list belongs to that state and not
  // to the later one with the same appearance.
  kvfAppearanceStateSetFaceList(state->appearanceStates, "1,2");
  kvfSection *plane = kvfSectionCreate();
  kvfSectionSetName(plane, "P");
  // Type and flags stay as created, which gives a plane with self, child and isCapped all true.
  // The point is left at zero and is still written.
  plane->xAxis[0] = 1, plane->yAxis[1] = 1;
  kvfComponentStateAddSection(state, plane);
  kvfSection *offset = kvfSectionCreate();
  kvfSectionSetName(offset, "O");
  // Assigning the flags replaces the values a new section starts with, so child and isCapped turn
  // false here, unlike in the plane above.
  offset->type = 1, offset->flags = 0x1 | 0x10;
  kvfComponentStateAddSection(state, offset); // no sketch: a plane, no sketch element
  kvfObjectState *object = kvfObjectStateCreate();
  kvfObjectStateSetId(object, "o1");
  // As with the visibility of the component, this lone bit makes the writer state the visibility,
  // and the value it states is false.
  object->flags = 0x1;
  kvfComponentStateAddObject(state, object);
  kvfComponentStateGetCreateChild(state, "9", 1); // an empty child: one empty element
  std::string text = written("all.qxa");
  // The searched pieces include the indentation and line ends, so they also fix the nesting and
  // the order of neighbouring elements. The coordinates inside the plane of the offset section are
  // not compared.
  EXPECT_NE(text.find("  <appearance_table>\n"
                      "    <appearance/>\n"
                      "    <appearance base_color=\"1,0,0\" opacity=\"0.5\"/>\n"
                      "  </appearance_table>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    <component id=\"1\">\n"
                      "      <sectionCompProp self=\"include\" child=\"exclude\"/>\n"
                      "      <position x=\"1.000000\" y=\"2.000000\" z=\"3.000000\"/>\n"
                      "      <orientation default=\"true\"/>\n"
                      "      <scale s=\"2.000000\"/>\n"
                      "      <visible self=\"false\" child=\"true\"/>\n"
                      "      <render_mode self=\"wireframe\" child=\"transparent\"/>\n"
                      "      <shape_source file_name=\"part.ol\"/>\n"
                      "      <layer name=\"L1\" self=\"on\" child=\"off\"/>\n"
                      "      <appearanceState index=\"1\" facelist=\"1,2\"/>\n"
                      "      <appearanceState index=\"0\"/>\n"
                      "      <appearanceState index=\"1\"/>\n"
                      "      <section name=\"P\" type=\"plane\" self=\"true\" child=\"true\" "
                      "isCapped=\"true\">\n"
                      "        <point x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"/>\n"
                      "        <x_axis x=\"1.000000\" y=\"0.000000\" z=\"0.000000\"/>\n"
                      "        <y_axis x=\"0.000000\" y=\"1.000000\" z=\"0.000000\"/>\n"
                      "      </section>\n"
                      "      <section name=\"O\" type=\"offset\" self=\"true\" child=\"false\" "
                      "isCapped=\"false\" isOneSided=\"false\" flipped=\"false\">\n"
                      "        <plane>\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("<sketch>"), std::string::npos) << text;
  EXPECT_NE(text.find("        </plane>\n"
                      "      </section>\n"
                      "      <object id=\"o1\" visibility=\"false\"/>\n"
                      "      <component id=\"9\"/>\n"
                      "    </component>\n"),
            std::string::npos)
      << text;
}

// The older kinds keep the first vocabulary and version 2.0 whatever the
// version switch says; key times and shot durations.
TEST_F(QxaFile, TheFirstVocabularyAndItemTimes) {
  kvfAuthorStateItem *item = reference(KVF_AS_ADS, "ads.qxa");
  // Without the absolute flag the time is a percentage, so 25 is written as 25%. The shot further
  // down sets that flag, and its 2.5 is written as a plain duration.
  kvfAuthorStateItem *key = kvfAuthorStateItemGetCreateKey(item, KVF_ASI_TIME, 25, 1);
  kvfComponentState *state = kvfAuthorStateItemGetCreateComponentState(key, "2", 1);
  // Self and child are both known and both hidden, which this vocabulary expresses as one value of
  // false with recurse set to true.
  state->flags = KVF_CS_SELF_VISIBILITY | KVF_CS_CHILD_VISIBILITY | KVF_CS_POST_STEP |
                 (1u << KVF_CS_SELF_RENDER_SHIFT);
  kvfComponentStateSetShapeSource(state, "a.ol");
  // A camera with nothing set is not dropped but leaves an empty element.
  kvfComponentStateAddCamera(state, kvfCameraCreate());
  kvfAuthorStateItem *shot = kvfAuthorStateItemCreate();
  shot->type = KVF_ASI_SHOT;
  shot->flags = KVF_ASI_TIME | KVF_ASI_TIME_ABSOLUTE | KVF_ASI_COST;
  shot->time = 2.5, shot->cost = 1;
  // The shot is added to the item itself and not to the key, so it is written beside the key and
  // after it.
  kvfAuthorStateItemAddChild(item, shot);
  // SetUp has switched version 3 on, so the 2.0 and the element names prop, style and shapesource
  // show that this kind ignores the switch.
  EXPECT_EQ(written("ads.qxa"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<qxa xmlns:ads=\"http://www.morvane.com/quixlens/namespace/ads\" version=\"2.0\">\n"
            "  <set>\n"
            "    <key time=\"25%\">\n"
            "      <prop id=\"2\">\n"
            "        <visible value=\"false\" recurse=\"true\" imode=\"poststep\"/>\n"
            "        <style rendermode=\"shaded\"/>\n"
            "        <shapesource url=\"a.ol\"/>\n"
            "        <camera/>\n"
            "      </prop>\n"
            "    </key>\n"
            "    <shot duration=\"2.500000\" cost=\"1.000000\"/>\n"
            "  </set>\n"
            "</qxa>\n");
}

// Texts from the model never break the file: a line feed is a line break in
// element text and a character reference in an attribute, markup characters
// are escaped, and control bytes XML does not allow become "?".
TEST_F(QxaFile, ModelTextsAreEscapedIntoWellFormedXml) {
  kvfAuthorStateItem *item = reference(KVF_AS_VIEW_STATE, "text.qxa");
  // The space after \x01 ends the escape. Without it the compiler would take the following e as
  // another hexadecimal digit and read one different character.
  const std::string hostile = "a\nb & <c> \"d\"\x1c\x1d\x1e\x1f\t\x01 e";
  kvfAuthorStateItemSetName(item, hostile.c_str());
  kvfAuthorStateScript *script = kvfAuthorStateScriptCreate();
  kvfAuthorStateScriptBody *body = kvfAuthorStateScriptBodyCreate();
  kvfAuthorStateScriptBodySetText(body, "line 1\nline 2 & more");
  kvfAuthorStateScriptBodySetLanguage(body, "x\ny");
  kvfAuthorStateScriptAddBody(script, body);
  kvfAuthorStateItemAddScript(item, script);
  std::string text = written("text.qxa");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Line feeds are exempt because the writer ends its own lines with them. Tabs are not, so the
  // indentation has to consist of spaces.
  for (char c = 1; c < 0x20; ++c)
    if (c != '\n') {
      EXPECT_EQ(text.find(c), std::string::npos) << int(c);
    }
  // The same line feed needs two forms. In the attribute it is a character reference, and in the
  // body it is a br element.
  EXPECT_NE(text.find("<body language=\"x&#10;y\">line 1<br/>line 2 &amp; more</body>"),
            std::string::npos)
      << text;
  // The line feed survives because it was written as a reference; a parser turns a literal one in
  // an attribute into a space. The six question marks stand for the four bytes from \x1c to \x1f,
  // the tab and \x01.
  EXPECT_EQ(xpath("text.qxa", "string(//set/@name)"), "a\nb & <c> \"d\"?????? e");
  EXPECT_EQ(xpath("text.qxa", "count(//body/br)"), "1");
}

TEST_F(QxaFile, FailuresAreNumberedErrors) {
  // Everything is zero, so this reference has neither a file name nor a file behind it.
  kvfAuthorStateRef bare{};
  EXPECT_EQ(kvfQxaFileWrite(output, node, &bare), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 11078);

  // The reference is complete except for its kind, which is 0. The refusal must come before
  // anything is created, so no file may be left behind.
  reference(0, "none.qxa");
  EXPECT_EQ(kvfQxaFileWrite(output, node, lastRef()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 11077);
  EXPECT_FALSE(std::filesystem::exists(outPath("none.qxa")));

  // The kind is valid this time and the item type is 0. An unset type and the unknown type 9 set
  // below have separate error codes.
  kvfAuthorStateItem *item = reference(KVF_AS_VIEW_STATE, "untyped.qxa", 0);
  EXPECT_EQ(kvfQxaFileWrite(output, node, lastRef()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 11075);
  // Changes the item in place, so the second attempt writes the same reference with the item type
  // as the only difference.
  item->type = 9;
  EXPECT_EQ(kvfQxaFileWrite(output, node, lastRef()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 11076);

  // A file name that leaves the output directory is refused.
  reference(KVF_AS_VIEW_STATE, "../escape.qxa");
  EXPECT_EQ(kvfQxaFileWrite(output, node, lastRef()), -1);
  // The path still contains the "..", so this looks in the parent of the output directory, where
  // the file would have landed.
  EXPECT_FALSE(std::filesystem::exists(outPath("../escape.qxa")));
}

// A state that stands for a representation takes its visibility and children
// from the representation that a node below declares.
TEST_F(QxaFile, ASubstitutedStateWritesItsRepresentation) {
  kvfAssembly *wheel = kvfAssemblyCreate();
  // The ids differ in case from those used by the state below, "Wheel" against "wheel" and "LIGHT"
  // against "light". The representation is found only if case is ignored.
  kvfAssemblySetId(wheel, "Wheel");
  kvfAssemblyAddChild(node, wheel);
  kvfAuthorStateRef *rep = kvfAuthorStateRefCreate();
  rep->kind = KVF_AS_ALTERNATE_REP;
  kvfAuthorStateRefSetId(rep, "LIGHT");
  rep->file = kvfAuthorStateFileCreate();
  rep->file->type = KVF_AS_ALTERNATE_REP;
  kvfAuthorStateItem *repItem = kvfAuthorStateItemCreate();
  repItem->type = KVF_ASI_SET;
  kvfAuthorStateFileAddItem(rep->file, repItem);
  kvfComponentState *repState = kvfAuthorStateItemGetCreateComponentState(repItem, "r", 1);
  // Known but not visible, so the substituted state must be written with self="false". The state
  // itself sets no visibility flags, which shows where the value comes from.
  repState->flags = KVF_CS_SELF_VISIBILITY;
  kvfComponentStateGetCreateChild(repState, "spoke", 1);
  // The representation hangs on the wheel and not on the top node, so lastRef() still finds the
  // view state added next.
  kvfAssemblyAddAuthorStateRef(wheel, rep);

  kvfAuthorStateItem *item = reference(KVF_AS_VIEW_STATE, "sub.qxa");
  kvfComponentState *state = kvfAuthorStateItemGetCreateComponentState(item, "wheel", 1);
  // This type and the representation id together make the state stand for the representation.
  state->substituteType = 6;
  kvfComponentStateSetRepresentationId(state, "light");
  // The shape source is the state's own and has to be kept. Visibility and the child "spoke" come
  // from the representation, whose own id "r" does not appear in the output.
  kvfComponentStateSetShapeSource(state, "own.ol");
  std::string text = written("sub.qxa");
  EXPECT_NE(text.find("    <component id=\"wheel\">\n"
                      "      <visible self=\"false\"/>\n"
                      "      <shape_source file_name=\"own.ol\"/>\n"
                      "      <component id=\"spoke\"/>\n"
                      "    </component>\n"),
            std::string::npos)
      << text;
}

} // namespace

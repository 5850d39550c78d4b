// Property sections of the structure file: the properties of components and
// instances under delta-coded references, in the main section and in the
// sections of property groups, flagged properties, the adapter and source
// properties; read back through the independent reader, the XML form through
// xmllint, and the plain dumps of both forms agree.
#include "kvcon.h"
#include "qxs_fixture.h"

class QxsProperties : public QxsTest {
 protected:
  kvfSource source{};

  static void addGroupValue(kvfFile *file, kvfAssembly *node, const char *group, const char *name,
                            const char *value, bool flagged = false) {
    kvfPropertyGroup *g = kvfAssemblyGetPropertyGroup(node, group);
    if (flagged)
      kvfPropertyGroupAddFlaggedValue(file, g, name, value);
    else
      kvfPropertyGroupAddValue(file, g, name, value);
    if (!g->owner) kvfAssemblyAddPropertyGroup(node, g);
  }

  static void flag(kvfAssembly *node, const char *name) {
    kpgAttributeListFind(&node->attributes, name)->flags |= 0x20;
  }

  // lib_part { part }, lib_empty { empty }, lib_top { top { part x 4 } }:
  // components 0 (part), 1 (empty, no properties) and 2 (top). Of top's
  // instances only the third and fourth have properties. Libraries are listed
  // newest first, so the referenced ones are made last.
  kvfFile *tree(bool xml, int groups = 1) {
    kvfFile *file = bare({"useAttributeGroups=" + std::to_string(groups)}, xml);
    if (!file) return nullptr;
    kvfAssembly *top = child(library(file, "lib_top"), "top");
    child(library(file, "lib_empty"), "empty");
    kvfAssembly *part = child(library(file, "lib_part"), "part");
    file->topComponent = top;
    kvfAssemblyAddAttribute(file, top, "Owner", "Quenby & Co <design>");
    for (const char *value : {"rough", "matte", "polished"})
      kvfAssemblyAddAttribute(file, part, "Finish", value);
    kvfAssemblyAddAttribute(file, part, "Secret", "yes");
    flag(part, "Secret");
    kvfAssemblyAddAttribute(file, part, "", "nameless"); // not written
    addGroupValue(file, part, "Material", "Density", "7.85", true);
    source.path = const_cast<char *>("C:\\models\\part.CATPart");
    source.part = const_cast<char *>("P1");
    part->source = &source;
    kvfAssembly *placed[4];
    for (int i = 0; i < 4; ++i)
      placed[i] = instance(top, part, ("part." + std::to_string(i + 1)).c_str());
    kvfAssemblyAddAttribute(file, placed[2], "Color", "red");
    kvfAssemblyAddAttribute(file, placed[3], "Color", "blue");
    addGroupValue(file, placed[3], "Material", "Coating", "zinc");
    return file;
  }

  // The plain dump from the first properties section on, after xmllint.
  std::string properties(kvfFile *file, int level, bool xml) {
    return writeAndReadFrom(file, level, xml, "section_properties");
  }

  static std::string adapter() {
    return std::string("    property name=\"Adapter_name\" value=\"") + kpgProgramGetName() +
           "\"\n    property name=\"Adapter_version\" value=\"" + kvconGetBuild() +
           "\"\n    property name=\"Adapter_platform\" value=\"x86e_linux64\"\n";
  }
};

TEST_F(QxsProperties, MainAndGroupSectionsInBothForms) {
  std::string plain[2];
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = tree(xml);
    ASSERT_NE(file, nullptr);
    plain[xml] = properties(file, 9, xml);
  }
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_EQ(plain[0],
            "section_properties\n"
            "  property_component_ref\n"
            "    property name=\"Finish\" value=\"polished\"\n"
            "    property name=\"Secret\" value=\"yes\"\n"
            "    property name=\"Source_file_name\" value=\"part.CATPart\"\n"
            "    property name=\"Source_part_name\" value=\"P1\"\n"
            "  property_component_ref index_offset=\"2\"\n"
            "    property name=\"Owner\" value=\"Quenby & Co <design>\"\n" +
                adapter() +
                "    property_instance_ref index_offset=\"3\"\n"
                "      property name=\"Color\" value=\"red\"\n"
                "    property_instance_ref\n"
                "      property name=\"Color\" value=\"blue\"\n"
                "section_properties\n"
                "  property_component_ref\n"
                "    property name=\"Density\" value=\"7.85\"\n"
                "  property_component_ref index_offset=\"2\"\n"
                "    property_instance_ref index_offset=\"4\"\n"
                "      property name=\"Coating\" value=\"zinc\"\n");
}

// The flag of a property is carried from level 4 on, for attributes and for
// properties of groups alike; the XML form has no place for it.
TEST_F(QxsProperties, FlaggedPropertiesFromLevelFour) {
  for (int level : {3, 4}) {
    kvfFile *file = tree(false);
    ASSERT_NE(file, nullptr);
    std::string expected = level >= 4 ? "flags=0x20" : "flags=0x0";
    std::string full = writeAndRead(file, level); // the full dump shows the record flags
    for (const char *name : {"\"Secret\"", "\"Density\""}) {
      size_t at = full.find(name);
      ASSERT_NE(at, std::string::npos) << full;
      size_t line = full.rfind('\n', at);
      EXPECT_EQ(full.substr(line + 1, at - line - 1), "    property " + expected + " name=")
          << level;
    }
    EXPECT_NE(full.find("property flags=0x0 name=\"Finish\""), std::string::npos) << full;
  }
}

// Without attribute groups every group is written into the main section,
// after the attributes of its owner.
TEST_F(QxsProperties, GroupsInTheMainSectionWithoutAttributeGroups) {
  kvfFile *file = tree(true, 0);
  ASSERT_NE(file, nullptr);
  std::string back = properties(file, 9, true);
  EXPECT_EQ(back.find("section_properties", 1), std::string::npos) << back;
  EXPECT_NE(back.find("    property name=\"Source_part_name\" value=\"P1\"\n"
                      "    property name=\"Density\" value=\"7.85\"\n"),
            std::string::npos)
      << back;
  EXPECT_NE(back.find("    property_instance_ref\n"
                      "      property name=\"Color\" value=\"blue\"\n"
                      "      property name=\"Coating\" value=\"zinc\"\n"),
            std::string::npos)
      << back;
}

// A model that names its adapter or its source file keeps its own attribute
// and gets none of the generated properties; an excluded child takes no
// instance position, and the children of a merged component are not
// referenced.
TEST_F(QxsProperties, OwnAdapterAndSourceAttributesAndPositions) {
  kvfFile *file = bare({}, false);
  ASSERT_NE(file, nullptr);
  kvfAssembly *top = child(library(file, "lib_top"), "top");
  kvfAssembly *merged = child(library(file, "lib_merged"), "merged");
  kvfAssembly *part = child(library(file, "lib_part"), "part");
  file->topComponent = top;
  kvfAssemblyAddAttribute(file, top, "Adapter_name", "other");
  kvfAssemblyAddAttribute(file, part, "Source_file_name", "given.prt");
  source.path = const_cast<char *>("/models/part.prt");
  part->source = &source;
  child(top, "skipped")->stateFlags |= KVF_ASSEMBLY_EXCLUDED;
  kvfAssemblyAddAttribute(file, instance(top, part, "p"), "Color", "red");
  kvfAssemblyAddAttribute(file, instance(merged, part, "q"), "Color", "green");
  merged->stateFlags |= KVF_ASSEMBLY_CHILDREN_MERGED;
  EXPECT_EQ(properties(file, 9, false),
            "section_properties\n"
            "  property_component_ref\n"
            "    property name=\"Source_file_name\" value=\"given.prt\"\n"
            "  property_component_ref index_offset=\"3\"\n" // the excluded child is 2
            "    property name=\"Adapter_name\" value=\"other\"\n"
            "    property_instance_ref\n"
            "      property name=\"Color\" value=\"red\"\n");
}

// Only components 0 and 3 have properties: the second reference steps by 3.
TEST_F(QxsProperties, ComponentsZeroAndThreeGiveOffsetThree) {
  kvfFile *file = bare({}, true);
  ASSERT_NE(file, nullptr);
  kvfAssembly *nodes[4];
  for (int i = 3; i >= 0; --i) {
    std::string name = "c" + std::to_string(i);
    nodes[i] = child(library(file, ("lib_" + name).c_str()), name.c_str());
  }
  file->topComponent = nodes[3];
  kvfAssemblyAddAttribute(file, nodes[3], "Adapter_name", "own");
  kvfAssemblyAddAttribute(file, nodes[0], "Mass", "1 kg");
  EXPECT_EQ(properties(file, 9, true),
            "section_properties\n"
            "  property_component_ref\n"
            "    property name=\"Mass\" value=\"1 kg\"\n"
            "  property_component_ref index_offset=\"3\"\n"
            "    property name=\"Adapter_name\" value=\"own\"\n");
}

// A workspace text that carries a password never reaches the file in the
// clear: not as a property, not as a symbol of the binary form, not as the
// source file name that would otherwise be the part after its last colon.
TEST_F(QxsProperties, PasswordsAreMaskedInBothForms) {
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = tree(xml);
    ASSERT_NE(file, nullptr);
    const char *workspace = "plm:user:bob:passwd:s3cret";
    kvfAssemblyAddAttribute(file, file->topComponent, "Workspace", workspace);
    kvfAssemblyAddAttribute(file, file->topComponent->firstChild, "Workspace", workspace);
    source.path = const_cast<char *>("ws:passwd:s3cret");
    std::string plain = properties(file, 9, xml);
    std::string raw = xml ? read(qxsPath(file)) : writeAndRead(file, 9); // full dump: symbols
    for (const std::string &text : {plain, raw})
      EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(plain.find("property name=\"Workspace\" value=\"plm:user:bob:passwd:***\""),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("property name=\"Source_file_name\" value=\"***\""), std::string::npos)
        << plain;
  }
}

// Attribute values with line feeds and the separator bytes 28 to 31 keep the
// XML form well-formed; the line feed comes back as it was.
TEST_F(QxsProperties, ControlBytesInValuesKeepTheXmlWellFormed) {
  kvfFile *file = bare({}, true);
  ASSERT_NE(file, nullptr);
  kvfAssembly *top = child(library(file, "lib_top"), "top");
  file->topComponent = top;
  kvfAssemblyAddAttribute(file, top, "Note", "line 1\nline 2\x1c\x1d\x1e\x1f end");
  std::string back = properties(file, 9, true); // xmllint checks the file
  EXPECT_NE(back.find("property name=\"Note\" value=\"line 1\nline 2"), std::string::npos) << back;
  std::string raw = read(qxsPath(file));
  for (char c : {'\x1c', '\x1d', '\x1e', '\x1f'}) EXPECT_EQ(raw.find(c), std::string::npos);
}

// Product-link requests: reading a request file into its tree, the warnings
// and errors of its content, the structural failures, the text dump, the
// walks with and without replacements, parameter comparison, and trees far
// deeper than any request may be.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ikdpl.h"
#include "kit_scratch.h"
#include "kpg.h"

namespace {

// Reads small XML requests into component trees and checks the trees, the logged messages, the
// text dump, the walks and the parameter comparison. Each test writes its XML to a scratch file
// through readText() and gets a request it must free, or null when the read fails. SetUp registers
// the library, sends messages to a log file and clears the last error. A test takes the log's size
// as a mark before a read and later looks only at what since() returns. log() flushes the open log
// first, as buffered messages would otherwise be missing from the file.
class RequestTest : public testing::Test, public KitScratch {
 protected:
  RequestTest() : KitScratch("kdpl_test") {}
  void SetUp() override {
    kdplLibraryRegister(nullptr);
    kpgMessage.console = -1;
    kpgMessage.warningLevel = 2;
    ASSERT_EQ(kpgLogOpen(path("log").c_str(), 0), 0);
    kpgErrorClearLast();
  }

  kdplRequest *readText(const std::string &xml) {
    return kdplRequestRead(write("r.xml", xml).c_str());
  }
  std::string log() const {
    if (kpgMessage.log) std::fflush(kpgMessage.log);
    return read(path("log"));
  }
  // Messages logged since the mark.
  std::string since(size_t mark) const { return log().substr(mark); }
};

// Puts the model content into an otherwise valid request, so a failed or warned read comes from
// that content. The reqinfo part has nested and empty elements that the reader must get past.
std::string wrap(const std::string &model) {
  return "<?xml version=\"1.0\"?>\n<request generatorinfo=\"PDM 7\">\n"
         "  <reqinfo><user name=\"anna\"/><prty level=\"2\"><varspec/>notes</prty></reqinfo>\n"
         "  <model>" +
         model + "</model>\n</request>\n";
}

// Returns the first parameter with that name, or null. Parameters without a name are passed over,
// as building a string from a null pointer is undefined.
const kdplParameter *parameter(const kdplComponent *node, const char *name) {
  for (const kdplParameter *p = node->parameters; p; p = p->next)
    if (p->name && std::string(p->name) == name) return p;
  return nullptr;
}

TEST_F(RequestTest, AFullRequestBecomesItsTree) {
  kdplRequest *request = readText(wrap(
      "<reqaction name=\"STEP\"/><reqaction name=\"QXLENS\"><ignored></ignored></reqaction>"
      "<src><location name=\"shown\" cadname=\"bracket.CATPart\" id=\"7\" partid=\"p\"/></src>"
      "<dst><location name=\"out/bracket\"/></dst>"
      "<parameter name=\"count\" type=\"java.lang.LONG\">42</parameter>"
      "<parameter name=\"plain\" cadname=\"cadName\" type=\"String\">text &amp; more</parameter>"
      "<parameter name=\"flag\" type=\"java.lang.Boolean\">true</parameter>"
      "<parameter name=\"tol\" type=\"double\" generatorinfo=\"g\">0.25</parameter>"
      "<component><id state=\"suppress\">C1</id><id>C2</id>"
      "  <model><src><location name=\"child.CATPart\"/></src>"
      "    <component><model><src><location name=\"grandchild\"/></src></model></component>"
      "  </model></component>"
      "<dwg><src><location name=\"sheet.CATDrawing\"/></src></dwg>"
      "<reference><src><location name=\"ref\"/></src></reference>"
      "<replace generatorinfo=\"swap\"><src><location name=\"other.CATPart\"/></src></replace>"));
  ASSERT_NE(request, nullptr) << log();
  EXPECT_STREQ(request->generatorInfo, "PDM 7");
  const kdplComponent *root = request->root;
  // Actions are a bit set: each reqaction sets the bit numbered by its action, and the request's
  // actionMask repeats the root's bits here.
  EXPECT_EQ(root->actions, (1u << KDPL_ACTION_STEP) | (1u << KDPL_ACTION_QXLENS));
  EXPECT_EQ(request->actionMask, root->actions);
  // A cadname wins over a name: the source is "bracket.CATPart" and not "shown". The destination
  // has no cadname and keeps its name.
  EXPECT_STREQ(root->source, "bracket.CATPart");
  EXPECT_STREQ(root->destination, "out/bracket");

  const kdplParameter *count = parameter(root, "count");
  ASSERT_NE(count, nullptr);
  // "java.lang.LONG" is read as a plain int, so neither the Java prefix nor the upper case matters
  // here.
  EXPECT_EQ(count->type, KDPL_INT);
  EXPECT_EQ(count->value.i, 42);
  // The cadname replaces the parameter's name too, so a search for "plain" finds nothing.
  ASSERT_NE(parameter(root, "cadName"), nullptr);
  EXPECT_EQ(parameter(root, "plain"), nullptr);
  EXPECT_STREQ(parameter(root, "cadName")->value.s, "text & more");
  EXPECT_EQ(parameter(root, "flag")->value.b, 1);
  EXPECT_DOUBLE_EQ(parameter(root, "tol")->value.d, 0.25);
  EXPECT_STREQ(parameter(root, "tol")->generatorInfo, "g");

  const kdplComponent *component = root->children;
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->kind, KDPL_COMPONENT);
  // ids and idStates run in parallel, and an id without a state attribute counts as normal.
  ASSERT_EQ(component->idCount, 2);
  EXPECT_STREQ(component->ids[0], "C1");
  EXPECT_EQ(component->idStates[0], KDPL_STATE_SUPPRESS);
  EXPECT_EQ(component->idStates[1], KDPL_STATE_NORMAL);
  EXPECT_STREQ(component->source, "child.CATPart");
  ASSERT_NE(component->children, nullptr);
  EXPECT_STREQ(component->children->source, "grandchild");
  EXPECT_EQ(component->children->parent, component);
  // Components and drawings share one sibling list in document order, told apart by kind. The
  // replacement is not in that list but hangs from root->replace.
  ASSERT_NE(component->next, nullptr);
  EXPECT_EQ(component->next->kind, KDPL_DRAWING);
  EXPECT_TRUE(kdplComponentHasDrawings(root));
  EXPECT_TRUE(kdplComponentHasReferences(root));
  // The drawing is a sibling of this component and not below it, so it must not count.
  EXPECT_FALSE(kdplComponentHasDrawings(component));
  ASSERT_NE(root->replace, nullptr);
  EXPECT_EQ(root->replace->kind, KDPL_REPLACE);
  EXPECT_STREQ(root->replace->generatorInfo, "swap");
  kdplRequestFree(request);
}

TEST_F(RequestTest, ContentThatIsWarnedAboutOrDroppedAsATable) {
  struct Case {
    const char *model;
    const char *logged; // a message the read leaves
    int code;           // the last numbered error, 0 for a warning alone
    const char *kept;   // a parameter that stays, or null
  } cases[] = {
      {"<reqaction name=\"step\"/>", "Unknown reqaction \"step\"", 0, nullptr},
      {"<parameter name=\"p\" type=\"java.lang.Float\">1</parameter>",
       "Unknown <parameter> parameter data type \"java.lang.Float\"", 12003, nullptr},
      {"<parameter name=\"p\">1</parameter>", "Data type for <parameter> has not been set", 12003,
       nullptr},
      {"<parameter type=\"int\">1</parameter>", "Data missing for <parameter>", 12003, nullptr},
      {"<parameter name=\"p\" type=\"boolean\">yes</parameter>", "Unknown boolean value \"yes\"",
       12000, "p"},
      {"<parameter name=\"p\" type=\"lang.long\">1</parameter>", "data type \"lang.long\"", 12003,
       nullptr},
      {"<component><id state=\"hidden\">X</id></component>", "Unknown component state \"hidden\"",
       0, nullptr},
      {"<unknown><deeper><model/></deeper></unknown><parameter name=\"p\" "
       "type=\"int\">3</parameter>",
       "Unexpected token", 2019, "p"},
      {"<src><location name=\"a\" state=\"x\"/></src><parameter name=\"p\" "
       "type=\"int\">3</parameter>",
       "Unexpected attribute state", 2019, "p"},
      {"<reqaction name=\"VDA\"><extra>x</extra>text</reqaction>"
       "<parameter name=\"p\" type=\"int\">3</parameter>",
       "Skipping token <extra>", 0, "p"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    kpgErrorClearLast();
    // Taken before the read, so that a message from an earlier case cannot satisfy the search.
    size_t mark = log().size();
    kdplRequest *request = readText(wrap(c.model));
    ASSERT_NE(request, nullptr) << since(mark);
    EXPECT_NE(since(mark).find(c.logged), std::string::npos) << since(mark);
    EXPECT_EQ(kpgErrorGetLastCode(), c.code);
    // A parameter with a bad type or no name is dropped, while the one with the bad boolean value
    // "yes" stays in the tree despite its error.
    EXPECT_EQ(request->root->parameters != nullptr, c.kept != nullptr);
    if (c.kept) {
      EXPECT_NE(parameter(request->root, c.kept), nullptr);
    }
    // Action names are case-sensitive: "step" is warned about and must not set the STEP bit.
    EXPECT_EQ(request->actionMask & (1u << KDPL_ACTION_STEP), 0u);
    kdplRequestFree(request);
  }
}

TEST_F(RequestTest, BrokenStructuresFailTheRead) {
  // Each text breaks a rule of the outer structure: a wrong root element, an extra attribute, a
  // required part that is absent or doubled, a second request, or input that ends too early.
  // Unlike the content in the table above, these give no tree at all.
  const char *cases[] = {
      "<model/>",
      "<request generatorinfo=\"a\" other=\"b\"><reqinfo/><model/></request>",
      "<request><model/></request>",
      "<request><reqinfo/></request>",
      "<request><reqinfo/><model/><model/></request>",
      "<request><reqinfo/><model/></request><request/>",
      "<request><reqinfo/><model><component><model>",
      "<request><reqinfo><user>",
      "",
      "<request><reqinfo/><model><parameter name=\"p\" type=\"int\">",
      // The token reader reads the attributes of an element whose word it
      // does not know as text, and its ">" as an error.
      "<request><reqinfo/><model><other a=\"1\"></other></model></request>",
  };
  for (const char *xml : cases) {
    SCOPED_TRACE(xml);
    EXPECT_EQ(readText(xml), nullptr);
  }
  EXPECT_EQ(kdplRequestRead(path("missing.xml").c_str()), nullptr);
  EXPECT_EQ(kdplRequestRead(nullptr), nullptr);
}

TEST_F(RequestTest, TheTextDump) {
  kdplRequest *request = readText(
      wrap("<reqaction name=\"IGES\"/><src><location name=\"top\"/></src>"
           "<parameter name=\"n\" type=\"int\">3</parameter>"
           "<component><id>A</id><model><src><location name=\"a\"/></src></model></component>"
           "<replace><dst><location name=\"b\"/></dst></replace>"));
  ASSERT_NE(request, nullptr) << log();
  // The whole text is compared, so order, indentation and left-out fields all count. The root
  // prints as "Model", the content of reqinfo does not appear, and the replacement shows no source
  // line because it has none.
  EXPECT_EQ(ikdplRequestText(request),
            "XML File {\n"
            "  GeneratorInfo : PDM 7\n"
            "  Model {\n"
            "    Action list   : IGES\n"
            "    Source        : top\n"
            "    Parameter {\n"
            "      Name          : n\n"
            "      Type          : int\n"
            "      Value         : 3\n"
            "    }\n"
            "    Component {\n"
            "      ID List       : A\n"
            "      ID State      : normal\n"
            "      Source        : a\n"
            "    }\n"
            "    Replace {\n"
            "      Destination   : b\n"
            "    }\n"
            "  }\n"
            "}\n");
  kdplRequestFree(request);
}

// A visitor that records the names it is given, stopping at "stop".
int record(void *, kdplComponent *component, void *userData) {
  auto *names = static_cast<std::vector<std::string> *>(userData);
  names->push_back(ikdplComponentName(component));
  // 1 lets the walk go on. 7 is an arbitrary other value that the walk must hand back unchanged.
  return names->back() == "stop" ? 7 : 1;
}

TEST_F(RequestTest, WalksWithAndWithoutReplacements) {
  kdplRequest *request = readText(
      wrap("<src><location name=\"root\"/></src>"
           "<component><model><src><location name=\"a\"/></src>"
           "  <component><model><src><location name=\"a1\"/></src></model></component>"
           "  <replace><src><location name=\"r\"/></src>"
           "    <component><model><src><location name=\"r1\"/></src></model></component></replace>"
           "</model></component>"
           "<component><model><src><location name=\"b\"/></src></model></component>"));
  ASSERT_NE(request, nullptr) << log();
  using Names = std::vector<std::string>;
  Names names;
  // The third argument sets the order: 1 visits a parent before its children, 0 after them. A
  // source walk passes over the replacement under "a".
  EXPECT_EQ(kdplRequestVisitSrcComponents(request, record, 1, &names), 1);
  EXPECT_EQ(names, (Names{"root", "a", "a1", "b"}));
  names.clear();
  EXPECT_EQ(kdplRequestVisitDstComponents(request, record, 1, &names), 1);
  // In a destination walk "r" stands in for "a" and brings its own children, so "a1" is gone as
  // well and "r1" takes its place.
  EXPECT_EQ(names, (Names{"root", "r", "r1", "b"}));
  names.clear();
  EXPECT_EQ(kdplRequestVisitDstComponents(request, record, 0, &names), 1);
  // Children come first now: "r1" before "r", and "root" last of all.
  EXPECT_EQ(names, (Names{"r1", "r", "b", "root"}));
  names.clear();
  EXPECT_EQ(kdplComponentVisitSrcComponents(request, request->root, record, 0, &names), 1);
  // Starting from a component visits what lies below it but not the component itself, so "root" is
  // missing.
  EXPECT_EQ(names, (Names{"a1", "a", "b"}));
  EXPECT_EQ(kdplRequestVisitSrcComponents(request, nullptr, 1, nullptr), -1);

  // A visitor's other result stops the walk and is its result.
  std::free(request->root->children->next->source);
  // The tree owns this text and frees it later, so the new one has to be a heap copy and not a
  // literal.
  request->root->children->next->source = kpgStrdup("stop");
  names.clear();
  EXPECT_EQ(kdplRequestVisitSrcComponents(request, record, 1, &names), 7);
  EXPECT_EQ(names, (Names{"root", "a", "a1", "stop"}));
  kdplRequestFree(request);
}

TEST_F(RequestTest, ParametersCompareAsATable) {
  // expected is 0 for equal and 1 for different. The doubles show a tolerance: a gap of 1e-7 still
  // counts as equal, 1e-5 does not. An int 3 and a double 3 differ because their types do.
  struct Case {
    int typeA, typeB;
    const char *nameA, *nameB;
    double a, b;
    int expected;
  } cases[] = {
      {KDPL_DOUBLE, KDPL_DOUBLE, "x", "x", 1.0, 1.0 + 1e-7, 0},
      {KDPL_DOUBLE, KDPL_DOUBLE, "x", "x", 1.0, 1.0 + 1e-5, 1},
      {KDPL_INT, KDPL_INT, "x", "x", 3, 3, 0},
      {KDPL_INT, KDPL_INT, "x", "x", 3, 4, 1},
      {KDPL_INT, KDPL_DOUBLE, "x", "x", 3, 3, 1},
      {KDPL_BOOL, KDPL_BOOL, "x", "y", 1, 1, 1},
      {KDPL_BOOL, KDPL_BOOL, "x", "x", 1, 0, 1},
  };
  for (const Case &c : cases) {
    kdplParameter *a = kdplParameterCreate(), *b = kdplParameterCreate();
    // kdplParameterFree releases the names, so each parameter gets a copy of its own.
    a->name = kpgStrdup(c.nameA);
    b->name = kpgStrdup(c.nameB);
    a->type = c.typeA;
    b->type = c.typeB;
    // Writes only the value member that belongs to the parameter's type, so the type must be set
    // before this is called.
    auto set = [](kdplParameter *p, double v) {
      if (p->type == KDPL_DOUBLE) p->value.d = v;
      if (p->type == KDPL_INT) p->value.i = static_cast<int32_t>(v);
      if (p->type == KDPL_BOOL) p->value.b = static_cast<unsigned char>(v);
    };
    set(a, c.a);
    set(b, c.b);
    EXPECT_EQ(kdplParameterCmp(a, b), c.expected) << c.nameA << " " << c.a << " " << c.b;
    kdplParameterFree(a);
    kdplParameterFree(b);
  }
  // Strings, and a copy that owns its own texts.
  kdplParameter *s = kdplParameterCreate();
  s->name = kpgStrdup("s");
  s->type = KDPL_STRING;
  s->value.s = kpgStrdup("value");
  kdplParameter *copy = kdplParameterCopy(s);
  EXPECT_EQ(kdplParameterCmp(s, copy), 0);
  // Were the text shared with the first parameter, this would free it there too, and the
  // comparison below would read released memory.
  std::free(copy->value.s);
  copy->value.s = kpgStrdup("other");
  EXPECT_EQ(kdplParameterCmp(s, copy), 1);
  kdplParameterFree(s);
  kdplParameterFree(copy);
}

// Requests and trees thousands of levels deep: the read refuses what is
// deeper than its limit, skipped content of any depth is read past, and
// walks and releases of a deeper tree keep to their own stacks.
TEST_F(RequestTest, DeepNestingFailsCleanly) {
  std::string open, close;
  for (int i = 0; i < 5000; i++) {
    open += "<component><model>";
    close += "</model></component>";
  }
  // Makes sure the depth error checked below comes from this read.
  kpgErrorClearLast();
  EXPECT_EQ(readText(wrap(open + close)), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KDPL_ERROR_DEPTH);

  std::string unknownOpen, unknownClose;
  // Unknown elements build no components, so the depth limit does not apply to them: 100000 levels
  // are skipped and the read still succeeds.
  for (int i = 0; i < 100000; i++) {
    unknownOpen += "<x>";
    unknownClose += "</x>";
  }
  kdplRequest *skipped = readText(wrap(unknownOpen + unknownClose));
  ASSERT_NE(skipped, nullptr);
  kdplRequestFree(skipped);

  // Exactly at the limit the read succeeds.
  std::string fits, fitsClose;
  // That many nested components below the root model must still be accepted.
  for (int i = 0; i < KDPL_DEPTH_LIMIT; i++) {
    fits += "<component><model>";
    fitsClose += "</model></component>";
  }
  kdplRequest *deepest = readText(wrap(fits + fitsClose));
  ASSERT_NE(deepest, nullptr) << since(0);
  kdplRequestFree(deepest);

  // The reader refuses a tree this deep, so the levels are added by hand to a request with an
  // empty model.
  kdplRequest *request = readText(wrap(""));
  ASSERT_NE(request, nullptr);
  kdplComponent *at = request->root;
  for (int i = 0; i < 200000; i++) {
    kdplComponent *child = kdplComponentCreate();
    ikdplComponentAddChild(at, child);
    // Moving down to the new child makes one chain and not 200000 siblings.
    at = child;
  }
  int visited = 0;
  auto count = [](void *, kdplComponent *, void *data) {
    // The visitor gets its counter through the user data pointer. A lambda that captured it could
    // not be passed as a plain function pointer.
    ++*static_cast<int *>(data);
    return 1;
  };
  EXPECT_EQ(kdplRequestVisitDstComponents(request, count, 0, &visited), 1);
  // The 200000 added components and the root. With children first, the root comes last, so the
  // walk has to remember the whole path down.
  EXPECT_EQ(visited, 200001);
  // The release meets the same depth, where one nested call per level could exhaust the program's
  // stack.
  kdplRequestFree(request);
}

} // namespace

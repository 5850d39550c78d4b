// The recipe's character-set keys with the UTF-8 mode off, the one mode in
// which the system and kit character sets are visible as they are set (in
// UTF-8 mode both read as UTF-8). The mode is chosen on first use, so this
// program turns it off before any test runs.
#include <cstdlib>

#include "kpg_charset.h"
#include "kpg_fs.h"
#include "settings_fixture.h"

namespace {

const bool utf8Off = setenv("QXLENS_UTF8_ENCODING", "FALSE", 1) == 0;

class krcpCharSet : public SettingsTest {};

TEST_F(krcpCharSet, SystemSetThenLanguageThenKitSet) {
  ASSERT_TRUE(utf8Off);
  ASSERT_FALSE(kpgIsUTF8());
  setenv("QXLENS_CATX_RECIPE", dir.c_str(), 1);
  write("catx.qxr", "file=catx-qxr\nver=5\nadapter/systemCharSet=iso-8859-1\n");
  krcpFile *r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  krcpFileSetCharSets(r);
  EXPECT_EQ(kpgCharSetGetSystem(), (int)KPG_CHARSET_LATIN1);
  // No "language" key: the system language, whose set the kit set follows.
  EXPECT_EQ(kpgLanguageGetCurrent(), kpgLanguageGetSystem());
  krcpFileClose(r);

  write("catx.qxr",
        "file=catx-qxr\nver=5\nadapter/systemCharSet=WIN-CP1252\n"
        "adapter/language=English\nadapter/charSet=My-Own-Set\n");
  r = krcpFileOpen("catx", nullptr);
  ASSERT_NE(r, nullptr);
  int count = kpgCharSetGetCount();
  krcpFileSetCharSets(r);
  EXPECT_EQ(kpgCharSetGetSystem(), (int)KPG_CHARSET_CP1252);
  EXPECT_EQ(kpgLanguageGetCurrent(), (int)KPG_LANGUAGE_ENGLISH);
  // "charSet" comes last: an unknown name is installed and becomes the kit set.
  EXPECT_EQ(kpgCharSetGetCount(), count + 1);
  EXPECT_EQ(kpgCharSetGetKapi(), count);
  EXPECT_STREQ(kpgCharSetGetName(kpgCharSetGetKapi()), "My-Own-Set");
  krcpFileClose(r);
  unsetenv("QXLENS_CATX_RECIPE");
}

} // namespace

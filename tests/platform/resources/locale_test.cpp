/*
 * Checks how POSIX locale variables turn into language tags and which of them decides the user's
 * language. One test converts single names directly; the others set variables in the process
 * environment and ask for the default locale, the list of preferred languages or the first choice.
 * The environment is the shared state, so the fixture clears it around each test, and steps within
 * a test build on the variables set before them. When nothing usable is set, the answer is en-US.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/resources/locale.h"

namespace {

using platform::String;
using namespace platform::resources;

// Each test sets the locale variables it needs and clears the rest.
class LocaleTest : public ::testing::Test {
 protected:
  // Clearing beforehand matters because variables inherited from the shell running the tests would
  // outrank or replace the ones a test sets. Clearing afterwards leaves all four unset.
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) unsetenv(v);
  }
};

TEST_F(LocaleTest, PosixNamesBecomeTags) {
  // The charset is dropped and letter case is normalised. A script modifier moves between language
  // and region, so sr_RS@latin becomes sr-Latn-RS, while @euro disappears. A region is two letters
  // or three digits: es_419 passes and en_USA does not. C, POSIX and malformed names give an empty
  // tag instead of an error.
  struct Case {
    const char* posix;
    const char16_t* tag;
  } cases[] = {
      {"ru_RU.UTF-8", u"ru-RU"},   {"en_US", u"en-US"},          {"de_DE.ISO-8859-15@euro", u"de-DE"},
      {"uk_UA.utf8", u"uk-UA"},    {"pt_BR.UTF-8", u"pt-BR"},    {"fr", u"fr"},
      {"sr_RS@latin", u"sr-Latn-RS"}, {"uz_UZ.UTF-8@cyrillic", u"uz-Cyrl-UZ"}, {"es_419", u"es-419"},
      {"FI_fi", u"fi-FI"},         {"ast_ES", u"ast-ES"},
      {"C", u""},                  {"C.UTF-8", u""},             {"POSIX", u""},
      {"", u""},                   {"x", u""},                   {"english", u""},
      {"en_USA", u""},             {"e1_US", u""},               {"/etc/passwd", u""},
      {"en_U$", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posix);
    EXPECT_EQ(LocaleNameFromPosix(c.posix), String(c.tag));
  }
}

TEST_F(LocaleTest, DefaultLocaleFollowsTheCLibraryOrder) {
  EXPECT_EQ(GetUserDefaultLocaleName(), String(u"en-US"));  // nothing set
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultLocaleName(), String(u"de-DE"));
  setenv("LC_MESSAGES", "uk_UA.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultLocaleName(), String(u"uk-UA"));
  // Each step adds a stronger variable while the weaker ones stay set: LC_ALL beats LC_MESSAGES,
  // which beats LANG.
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultLocaleName(), String(u"ru-RU"));
  setenv("LC_ALL", "", 1);  // empty counts as unset
  EXPECT_EQ(GetUserDefaultLocaleName(), String(u"uk-UA"));
  // C is a real choice, unlike an empty value. The search stops here and gives en-US, although
  // LANG still says de_DE.
  setenv("LC_MESSAGES", "C", 1);
  EXPECT_EQ(GetUserDefaultLocaleName(), String(u"en-US"));
  setenv("LC_MESSAGES", "POSIX", 1);
  EXPECT_EQ(GetUserDefaultLocaleName(), String(u"en-US"));
  setenv("LC_MESSAGES", "pt_BR.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultLocaleName(), String(u"pt-BR"));
}

TEST_F(LocaleTest, PreferredLanguages) {
  EXPECT_EQ(GetPreferredLanguages(), std::vector<String>{String(u"en-US")});
  setenv("LANG", "ru_RU.UTF-8", 1);
  // The list keeps its order and converts each name. The empty entry between the two colons and
  // the malformed last one are skipped, and ru-RU appears once although LANG names it too.
  setenv("LANGUAGE", "uk:ru_RU:de_DE::bad_NAME_X", 1);
  EXPECT_EQ(GetPreferredLanguages(), (std::vector<String>{String(u"uk"), String(u"ru-RU"), String(u"de-DE")}));
  // LANGUAGE is ignored under the C locale.
  setenv("LANG", "C", 1);
  EXPECT_EQ(GetPreferredLanguages(), std::vector<String>{String(u"en-US")});
}

// The answer is kept between calls, so each step changes the variables in a way that must make the
// kept one stale, including setting, overriding and removing them.
TEST_F(LocaleTest, PreferredLanguageFollowsEveryChangeOfTheVariables) {
  EXPECT_EQ(PreferredLanguage(), String(u"en-US"));
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(PreferredLanguage(), String(u"de-DE"));
  EXPECT_EQ(PreferredLanguage(), String(u"de-DE"));  // unchanged: kept
  setenv("LANG", "ru_RU.UTF-8", 1);                  // same length, other text
  EXPECT_EQ(PreferredLanguage(), String(u"ru-RU"));
  setenv("LANGUAGE", "uk", 1);
  EXPECT_EQ(PreferredLanguage(), String(u"uk"));
  setenv("LC_MESSAGES", "C", 1);  // LANGUAGE then counts only under a real locale
  EXPECT_EQ(PreferredLanguage(), String(u"en-US"));
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(PreferredLanguage(), String(u"uk"));
  Clear();
  EXPECT_EQ(PreferredLanguage(), String(u"en-US"));
}

}  // namespace

// The shared GUI functions: counted-text forms under each language
// override, file sizes at every band edge (also under a locale with a
// decimal comma), phone texts before and after stripping, and the search
// of a named part.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "GUI/Controls/gui_helpers.h"
#include "platform/resources/application_languages.h"
#include "platform/xaml/controls/panels.h"
#include "tests/support/gui/scoped_string_table.h"

namespace gui_helpers_test {
namespace {

using platform::make;
using platform::String;
using platform::resources::ApplicationLanguages;
namespace controls = platform::xaml::controls;

// Sets the application-wide primary language for one scope and puts the earlier value back on
// leaving it. In a loop, each object is destroyed before the next one is built, so each one saves
// the value from before the loop and not the language of the previous round.
class LanguageOverride {
 public:
  // The old value is read in the initializer list, before the body overwrites it. Read in the body
  // after the write, it would save the new language and the destructor would restore nothing.
  explicit LanguageOverride(const String& language) : saved_(ApplicationLanguages::PrimaryLanguageOverride()) {
    ApplicationLanguages::PrimaryLanguageOverride(language);
  }
  ~LanguageOverride() { ApplicationLanguages::PrimaryLanguageOverride(saved_); }

 private:
  String saved_;
};

// The three forms are the literal words "one", "few" and "many", so a result names the form that
// was chosen. UTF-8 keeps failure output readable.
std::string Form(std::int32_t n) { return GUI::GetPluralForm(n, u"one", u"few", u"many").ToUtf8(); }

TEST(GetPluralFormTest, ThreeFormsUnderRussianTwoOtherwise) {
  struct Case {
    std::int32_t count;
    const char* russian;
    const char* other;
  };
  // Under Russian the last two digits decide: 21 ends in 1 and takes "one", 22 takes "few", but
  // 11, 12, 111 and 114 take "many". Otherwise only exactly 1 takes "one". Negative counts follow
  // the sign of the C++ remainder: -21 % 10 is -1, which is not 1, and "few" is expected; -20 % 10
  // is 0, which gives "many".
  const Case cases[] = {
      {0, "many", "many"},     {1, "one", "one"},       {21, "one", "many"},      {101, "one", "many"},
      {1001, "one", "many"},   {2, "few", "many"},      {4, "few", "many"},       {22, "few", "many"},
      {104, "few", "many"},    {122, "few", "many"},    {5, "many", "many"},      {20, "many", "many"},
      {11, "many", "many"},    {111, "many", "many"},   {1011, "many", "many"},   {12, "many", "many"},
      {114, "many", "many"},   {-1, "few", "many"},     {-5, "few", "many"},      {-11, "few", "many"},
      {-21, "few", "many"},    {-10, "many", "many"},   {-20, "many", "many"},
  };
  for (const char16_t* language : {u"ru", u"ru-RU", u"en", u"", u"RU"}) {
    LanguageOverride scoped(language);
    // The search is case-sensitive: "ru-RU" counts as Russian through its first two letters, while
    // "RU" is expected to use the two-form rule.
    const bool russian = std::u16string_view(language).find(u"ru") != std::u16string_view::npos;
    for (const auto& c : cases) {
      EXPECT_EQ(Form(c.count), russian ? c.russian : c.other)
          << "count " << c.count << " under \"" << String(language).ToUtf8() << "\"";
    }
  }
  // The last override has been destroyed with its loop round, so this also checks that the
  // restoring worked. It relies on no override being set when the test starts.
  EXPECT_TRUE(ApplicationLanguages::PrimaryLanguageOverride().IsEmpty());  // unset: empty
}

class FormatFileSizeTest : public ::testing::Test {
 protected:
  // The unit names come from string resources, so the table must be written before the first call
  // of FormatFileSize.
  void SetUp() override {
    strings_.Write("en-US", {{"one_byte", "B"},
                             {"one_kilobyte", "KB"},
                             {"one_megabyte", "MB"},
                             {"one_gigabyte", "GB"},
                             {"one_terabyte", "TB"}});
  }
  velkin_test::ScopedStringTable strings_;
};

TEST_F(FormatFileSizeTest, EveryBandEdge) {
  // The band is chosen from the raw size and rounding comes afterwards. 1048575 is one byte short
  // of a megabyte, so it stays in KB; 1048575 / 1024 is 1023.999, which prints as 1024.0. Negative
  // sizes stay in bytes whatever their magnitude, so INT64_MIN needs no negation, which would
  // overflow.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {1099511627775, "1024.0 GB"},
      {1099511627776, "1.0 TB"},
      {INT64_MIN, "-9223372036854775808 B"},
  };
  // A locale with a decimal comma changes nothing.
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the string the returned pointer refers
  // to.
  const std::string saved_locale = saved ? saved : "C";
  for (const char* locale : {"C", "de_DE.UTF-8", "ru_RU.UTF-8"}) {
    // Where a locale is not installed, setlocale returns null and leaves the current one in force,
    // so that round repeats the sizes under the previous locale.
    std::setlocale(LC_NUMERIC, locale);
    for (const auto& [size, text] : cases) {
      EXPECT_EQ(GUI::FormatFileSize(size).ToUtf8(), text) << size << " under " << locale;
    }
  }
  // The locale belongs to the whole process and would otherwise carry over into later tests.
  std::setlocale(LC_NUMERIC, saved_locale.c_str());
}

TEST(PhoneNumberTest, ValidOnlyAfterStripping) {
  const String typed = u"+7 (012) 345-67-89";
  const String spoken = u"8 012 345-67-89";
  EXPECT_FALSE(GUI::IsValidPhoneNumber(typed));
  EXPECT_FALSE(GUI::IsValidPhoneNumber(spoken));
  EXPECT_EQ(GUI::StripPhoneNumber(typed), String(u"+70123456789"));
  EXPECT_EQ(GUI::StripNonDigits(typed), String(u"70123456789"));
  EXPECT_TRUE(GUI::IsValidPhoneNumber(GUI::StripPhoneNumber(typed)));
  // The digits left are 80123456789: the prefix 8 and the ten digits of the number. No "+" is
  // needed for a prefix to be accepted.
  EXPECT_TRUE(GUI::IsValidPhoneNumber(GUI::StripNonDigits(spoken)));
  EXPECT_EQ(typed, String(u"+7 (012) 345-67-89"));  // arguments unchanged
  // Letters of any alphabet go; a tab goes with StripPhoneNumber.
  EXPECT_EQ(GUI::StripNonDigits(u"тел. 8\u0436(012)\u00a0345"), String(u"8012345"));
  EXPECT_EQ(GUI::StripPhoneNumber(u"\t+7\t(01)"), String(u"+701"));
}

TEST(PhoneNumberTest, TheAnchoredPattern) {
  // The accepted shape is an optional prefix and then exactly ten digits, with nothing before or
  // after. The prefix is an optional "+", one to three digits, at most one white space, at most
  // one "-" and at most one more white space. So "+7  0123456789" passes with two spaces, and a
  // third space fails.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"0123456789", true},
      {u"10123456789", true},
      {u"1230123456789", true},
      {u"+70123456789", true},
      {u"+7 0123456789", true},
      {u"+7-0123456789", true},
      {u"+7 - 0123456789", true},
      {u"+7  0123456789", true},           // two white spaces around no "-"
      {u"+7\u00a00123456789", true},       // ECMAScript white space
      {u"+7\u20030123456789", true},
      {u"+7\n0123456789", true},
      {u"", false},
      {u"012345678", false},               // nine digits
      {u"12340123456789", false},          // fourteen digits
      {u"+12340123456789", false},         // four prefix digits
      {u"+0123456789", false},             // "+" needs a prefix digit
      {u"01234 56789", false},             // space inside the ten
      {u"+7 -- 0123456789", false},
      {u"+7   0123456789", false},
      {u"++70123456789", false},
      {u"+7x0123456789", false},
      {u"012345678\u0661", false},         // an Arabic-Indic digit is no [0-9]
      {u"0123456789 ", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(GUI::IsValidPhoneNumber(text), valid) << String(text).ToUtf8();
}

TEST(FindElementByNameTest, PreOrderFirstMatchAndNeverTheRoot) {
  auto root = make<controls::StackPanel>();
  // The root bears the searched name too, so a search that tested its starting element would
  // return the root and fail the first check.
  root->Name(u"target");
  auto first = make<controls::StackPanel>();
  auto deep_holder = make<controls::Border>();
  auto deep = make<controls::Border>();
  deep->Name(u"target");
  // A Border holds its part in Child and a panel in Children; the search has to go down through
  // both to reach this element, three levels below the root.
  deep_holder->Child(deep);
  first->Children()->Append(deep_holder);
  auto near = make<controls::Border>();
  near->Name(u"target");
  root->Children()->Append(first);
  root->Children()->Append(near);
  // The deep match of the first child wins over the nearer later sibling.
  EXPECT_EQ(GUI::FindElementByName(root, u"target"), platform::Ref<platform::xaml::DependencyObject>(deep));
  // Names are compared with case.
  EXPECT_EQ(GUI::FindElementByName(root, u"TARGET"), nullptr);
  EXPECT_EQ(GUI::FindElementByName(root, u""), nullptr);
  EXPECT_EQ(GUI::FindElementByName(nullptr, u"target"), nullptr);
  auto alone = make<controls::Border>();
  alone->Name(u"self");
  EXPECT_EQ(GUI::FindElementByName(alone, u"self"), nullptr);
}

}  // namespace
}  // namespace gui_helpers_test

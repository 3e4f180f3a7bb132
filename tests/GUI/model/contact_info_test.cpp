// The contact profile: filled from the core's user-info containers, its
// derived texts under a fixed clock and time zone, in two languages, the
// cached avatar with hostile addresses, and the search form's choices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GUI/model/contact_info.h"
#include "core/model/user_info.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using platform::Clock;
using platform::Ref;
using platform::String;

// Unix seconds of a civil date at 03:00 UTC (noon in Tokyo).
std::int64_t NoonInTokyo(int y, unsigned m, unsigned d) {
  // The count runs in years that start in March, so January and February belong to the year before
  // and a leap day falls at the very end of its year.
  y -= m <= 2;
  // Division in C++ rounds toward zero; taking 399 off a negative year first makes it round down,
  // so the year within the 400-year era stays in 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February month 11. The -3 turns into a huge unsigned value, but the
  // sum wraps back to the right month. For 15 June the month is 3, (153 * 3 + 2) / 5 is 92, and 92
  // + 15 - 1 gives day 106 of the March year.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and 1
  // January 1970. For 2024-06-15 the sum is 5 * 146097 + 8872 - 719468 = 19889 days, which is
  // 1718409600 seconds before the three hours are added.
  return (era * 146097 + static_cast<std::int64_t>(doe) - 719468) * 86400 + 3 * 3600;
}

// Noon keeps the instant far from both midnights, so the civil day is the same in Tokyo and in
// UTC, and a small change of zone offset cannot move it.
DateTime Date(int y, unsigned m, unsigned d) { return DateTime{Clock::UnixSecondsToTicks(NoonInTokyo(y, m, d))}; }

// Every test: Tokyo time, 2024-06-15 12:00 there, English texts.
class ContactInfoTest : public ::testing::Test {
 protected:
  // TZ belongs to the whole process, so its old state is kept here and put back in TearDown;
  // otherwise later tests in the same binary would run in Tokyo time.
  void SetUp() override {
    had_tz_ = std::getenv("TZ") != nullptr;
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has changed the variable.
    if (had_tz_) saved_tz_ = std::getenv("TZ");
    setenv("TZ", "Asia/Tokyo", 1);
    // Only the signs that the tests below expect have a text here. A new zodiac case with another
    // sign needs its key added first.
    strings_.Write("en-US", {{"search_contact_male", "Male"},
                             {"search_contact_female", "Female"},
                             {"search_contact_any", "Any"},
                             {"Zodiac_1", "Aries"},
                             {"Zodiac_10", "Capricorn"},
                             {"Zodiac_11", "Aquarius"},
                             {"Zodiac_12", "Pisces"}});
    // These are the UTF-8 bytes of the word that BirthDateStringInTwoLanguages expects as UTF-16
    // escapes. Russian has no other text here, so a test in that language can check only the male
    // gender.
    strings_.Write("ru-RU", {{"search_contact_male", "\xD0\x9C\xD1\x83\xD0\xB6\xD1\x81\xD0\xBA\xD0\xBE\xD0\xB9"}});
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      // A variable that was not set must be removed again, since an empty TZ is not the same as a
      // missing one.
      unsetenv("TZ");
    }
  }

  platform::ScopedTestClock clock_{Clock::UnixSecondsToTicks(NoonInTokyo(2024, 6, 15))};
  velkin_test::ScopedStringTable strings_;
  bool had_tz_ = false;
  std::string saved_tz_;
};

// The container comes from the core's own writer, not from keys typed into the test, so a key or
// value type on which writer and reader disagree makes the tests fail.
Ref<CValueContainer> Written(const XOBRA_CUserInfo& info) {
  auto c = platform::make<CValueContainer>();
  info.WriteToContainer(c);
  return c;
}

TEST_F(ContactInfoTest, ANewProfile) {
  auto info = platform::make<CContactInfo>();
  EXPECT_EQ(info->GetRuntimeClassName(), u"GUI.CContactInfo");
  for (const String& text : {info->Nick(), info->FirstName(), info->LastName(), info->AvatarUrl(),
                             info->BigAvatarUrl(), info->Email(), info->HomeCity(), info->HomeState(),
                             info->HomeCountry(), info->Gender(), info->GenderShort(), info->Age(), info->Zodiac(),
                             info->BirthDateString(), info->Residence(), info->FullName(), info->UnreadMailCount(),
                             info->TotalMailCount()}) {
    EXPECT_TRUE(text.IsEmpty());
  }
  EXPECT_EQ(info->BirthDate().UniversalTime, 0);
  EXPECT_EQ(info->GenderCode(), -1);  // not given: never read as female
  // The count of mutual friends starts as the text "0", while the two mail counts in the loop
  // above start as empty texts.
  EXPECT_EQ(info->MutalFriends(), u"0");
  EXPECT_EQ(info->iMutalFriends(), 0);
  EXPECT_FALSE(info->HasUnreadMail());
  EXPECT_FALSE(info->PhoneList());
  // The image exists even without an address: a profile with no avatar shows the picture from the
  // package.
  ASSERT_TRUE(info->AvatarImage());
  EXPECT_EQ(info->AvatarImage()->UriSource(), u"ms-appx:///Resources/ContactList/tazu/avatar.png");
}

TEST_F(ContactInfoTest, AWholeContainerFromTheCore) {
  XOBRA_CUserInfo user;
  user.SetNick(XOBRA_CString(u"nick"));
  user.SetImageUrl(XOBRA_CString(u"http://avt.example/a.png"));
  user.SetBigImageUrl(XOBRA_CString(u"http://avt.example/big.png"));
  user.SetFirstName(XOBRA_CString(u"Ann"));
  user.SetLastName(XOBRA_CString(u"Lee"));
  user.SetEmail(XOBRA_CString(u"ann@example.com"));
  user.SetHomeCity(XOBRA_CString(u"Kyoto"));
  user.SetHomeState(XOBRA_CString(u"Kansai"));
  user.SetHomeCountry(XOBRA_CString(u"Japan"));
  user.SetGender(0);
  // The core holds the birth date as 32-bit Unix seconds, so test dates that pass through it must
  // lie between late 1901 and early 2038. Earlier dates, such as the year 987 below, are set
  // directly on the profile.
  user.SetBirthDate(static_cast<std::int32_t>(NoonInTokyo(1990, 3, 20)));
  user.SetMutualCount(7);
  user.SetMailboxUnread(3);
  user.SetMailboxTotal(1200);
  user.SetPhones({{1, XOBRA_CString(u"+100")}, {2, XOBRA_CString(u"+200")}});
  auto info = platform::make<CContactInfo>();
  info->ReadFrom(Written(user));
  EXPECT_EQ(info->Nick(), u"nick");
  EXPECT_EQ(info->AvatarUrl(), u"http://avt.example/a.png");
  EXPECT_EQ(info->BigAvatarUrl(), u"http://avt.example/big.png");
  EXPECT_EQ(info->FullName(), u"Ann Lee");
  EXPECT_EQ(info->Email(), u"ann@example.com");
  EXPECT_EQ(info->Residence(), u"Japan, Kansai, Kyoto");
  EXPECT_EQ(info->Gender(), u"Female");
  EXPECT_EQ(info->GenderShort(), u"F");
  EXPECT_EQ(info->BirthDate(), Date(1990, 3, 20));
  // By the fixed clock of 15 June 2024 the birthday on 20 March has passed, so the age is the full
  // 2024 - 1990 = 34.
  EXPECT_EQ(info->Age(), u"34");
  EXPECT_EQ(info->Zodiac(), u"Aries");
  EXPECT_EQ(info->BirthDateString(), u"20 Mar 1990");
  EXPECT_EQ(info->MutalFriends(), u"7");
  EXPECT_EQ(info->UnreadMailCount(), u"3");
  EXPECT_EQ(info->TotalMailCount(), u"999+");
  EXPECT_TRUE(info->HasUnreadMail());
  ASSERT_TRUE(info->PhoneList());
  // Only the numbers reach the list, in the order they were set; the 1 and 2 beside them do not
  // show.
  EXPECT_EQ(info->PhoneList()->Items(), (std::vector<String>{String(u"+100"), String(u"+200")}));
}

TEST_F(ContactInfoTest, APartialContainerChangesOnlyItsKeys) {
  auto info = platform::make<CContactInfo>();
  info->FirstName(String(u"Ann"));
  info->BirthDate(Date(1990, 1, 1));
  auto c = platform::make<CValueContainer>();
  c->SetValue(u"info_nick", platform::box(String(u"only")));
  c->SetValue(u"info_birthdate", platform::box<std::int32_t>(0));  // 0: no date, the stored one stays
  c->SetValue(u"info_gender", platform::box(String(u"1")));       // another kind: absent
  info->ReadFrom(c);
  EXPECT_EQ(info->Nick(), u"only");
  EXPECT_EQ(info->FirstName(), u"Ann");
  EXPECT_EQ(info->BirthDate(), Date(1990, 1, 1));
  // The text "1" is not converted to a number, so the code keeps its starting value of -1.
  EXPECT_EQ(info->GenderCode(), -1);
  // A container without the phone key leaves the list null. That differs from the empty list
  // below, where the core did send phones but had none.
  EXPECT_FALSE(info->PhoneList());

  // An empty phone list gives an empty vector.
  XOBRA_CUserInfo user;
  info->ReadFrom(Written(user));
  ASSERT_TRUE(info->PhoneList());
  EXPECT_EQ(info->PhoneList()->Size(), 0u);
  EXPECT_EQ(info->Nick(), u"only");  // the core's empty texts travel as null: absent
}

// The pairs 19 and 20 March and 20 and 21 January test both sides of a change of sign. The
// December dates check that Capricorn runs over the end of the year.
TEST_F(ContactInfoTest, ZodiacSignsAtTheirEdgesInTheLocalZone) {
  struct Case {
    int m, d;
    const char16_t* sign;
  } cases[] = {{3, 19, u"Pisces"}, {3, 20, u"Aries"}, {1, 20, u"Capricorn"}, {1, 21, u"Aquarius"},
               {12, 31, u"Capricorn"}, {12, 22, u"Capricorn"}, {2, 19, u"Pisces"}};
  auto info = platform::make<CContactInfo>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.d));
    info->BirthDate(Date(1990, static_cast<unsigned>(c.m), static_cast<unsigned>(c.d)));
    EXPECT_EQ(info->Zodiac(), String(c.sign));
  }
  // 19 March 20:30 UTC is already 20 March in Tokyo.
  info->BirthDate(DateTime{Clock::UnixSecondsToTicks(NoonInTokyo(1990, 3, 19) + 17 * 3600 + 1800)});
  // 03:00 UTC plus 17.5 hours is 20:30 UTC, which is 05:30 on 20 March at nine hours ahead.
  EXPECT_EQ(info->Zodiac(), u"Aries");
  // Only the zone changes and the birth date is not set again, so the sign has to be worked out at
  // each call from the current TZ. TearDown restores the variable.
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(info->Zodiac(), u"Pisces");
}

// The age is the difference of the years, less one while this year's birthday is still to come. 1
// July shows that the month counts before the day. A date ahead of the clock goes below zero: 16
// June 2024 gives 0 - 1, and 1 January 2030 gives -6 with nothing taken off.
TEST_F(ContactInfoTest, AgeAroundTheBirthday) {
  struct Case {
    int y, m, d;
    const char16_t* age;
  } cases[] = {
      {1990, 6, 15, u"34"},  // the birthday
      {1990, 6, 16, u"33"},  // tomorrow
      {1990, 6, 14, u"34"},
      {1990, 7, 1, u"33"},
      {2024, 1, 1, u"0"},
      {2024, 6, 16, u"-1"},  // in the future
      {2030, 1, 1, u"-6"},
  };
  auto info = platform::make<CContactInfo>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    info->BirthDate(Date(c.y, static_cast<unsigned>(c.m), static_cast<unsigned>(c.d)));
    EXPECT_EQ(info->Age(), String(c.age));
  }
}

TEST_F(ContactInfoTest, BirthDateStringInTwoLanguages) {
  auto info = platform::make<CContactInfo>();
  info->BirthDate(Date(987, 3, 5));
  // The day is padded to two digits and the year to four.
  EXPECT_EQ(info->BirthDateString(), u"05 Mar 0987");
  info->BirthDate(Date(1990, 11, 19));
  EXPECT_EQ(info->BirthDateString(), u"19 Nov 1990");
  strings_.SetLanguage(u"ru-RU");
  // The same object gives a new text after the language changes, so the text must not be cached
  // with the date.
  EXPECT_EQ(info->BirthDateString(), u"19 \u043d\u043e\u044f\u0431. 1990");
  info->ReadFrom([] {
    auto c = platform::make<CValueContainer>();
    c->SetValue(u"info_gender", platform::box<std::int32_t>(1));
    return c;
  }());
  EXPECT_EQ(info->Gender(), u"\u041c\u0443\u0436\u0441\u043a\u043e\u0439");
  // The short form is the first letter of the translated word, which is why it follows the
  // language without a key of its own.
  EXPECT_EQ(info->GenderShort(), u"\u041c");
}

// Zero gives an empty text, not "0", and counts above 999 are cut to "999+". The largest 32-bit
// value would show as negative if it passed through a signed integer on its way from the core.
TEST_F(ContactInfoTest, MailCounters) {
  struct Case {
    std::uint32_t count;
    const char16_t* text;
    bool unread;
  } cases[] = {{0, u"", false}, {1, u"1", true}, {999, u"999", true}, {1000, u"999+", true},
               {4294967295u, u"999+", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    XOBRA_CUserInfo user;
    user.SetMailboxUnread(c.count);
    user.SetMailboxTotal(c.count);
    auto info = platform::make<CContactInfo>();
    info->ReadFrom(Written(user));
    EXPECT_EQ(info->UnreadMailCount(), String(c.text));
    EXPECT_EQ(info->TotalMailCount(), String(c.text));
    EXPECT_EQ(info->HasUnreadMail(), c.unread);
  }
}

// The nick stands in only when both names are empty. With one name the joining space stays, before
// or after it, so the expected texts "Ann " and " Lee" are meant literally.
TEST_F(ContactInfoTest, FullNameAndResidence) {
  struct NameCase {
    const char16_t *first, *last, *nick, *full;
  } names[] = {{u"Ann", u"", u"n", u"Ann "},  {u"", u"Lee", u"n", u" Lee"}, {u"Ann", u"Lee", u"n", u"Ann Lee"},
               {u"", u"", u"nick", u"nick"}, {u"", u"", u"", u""}};
  for (const NameCase& c : names) {
    auto info = platform::make<CContactInfo>();
    info->FirstName(String(c.first));
    info->LastName(String(c.last));
    info->Nick(String(c.nick));
    EXPECT_EQ(info->FullName(), String(c.full));
  }
  struct PlaceCase {
    // Empty parts are left out together with their separator, so no text starts or ends with a
    // comma.
    const char16_t *country, *state, *city, *residence;
  } places[] = {{u"", u"", u"Kyoto", u"Kyoto"},        {u"Japan", u"", u"Kyoto", u"Japan, Kyoto"},
                {u"", u"Kansai", u"", u"Kansai"},       {u"Japan", u"Kansai", u"", u"Japan, Kansai"},
                {u"", u"", u"", u""}};
  for (const PlaceCase& c : places) {
    auto info = platform::make<CContactInfo>();
    info->HomeCountry(String(c.country));
    info->HomeState(String(c.state));
    info->HomeCity(String(c.city));
    EXPECT_EQ(info->Residence(), String(c.residence));
  }
}

// An unknown code such as 2 is kept as it came, but both of its texts are empty.
TEST_F(ContactInfoTest, GenderCodes) {
  struct Case {
    std::int32_t code;
    const char16_t *text, *short_text;
  } cases[] = {{-1, u"", u""}, {0, u"Female", u"F"}, {1, u"Male", u"M"}, {2, u"", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    XOBRA_CUserInfo user;
    user.SetGender(c.code);
    auto info = platform::make<CContactInfo>();
    info->ReadFrom(Written(user));
    EXPECT_EQ(info->GenderCode(), c.code);
    EXPECT_EQ(info->Gender(), String(c.text));
    EXPECT_EQ(info->GenderShort(), String(c.short_text));
  }
}

TEST_F(ContactInfoTest, TheAvatarIsCachedAndOnlyWebOrPackageAddressesAreTaken) {
  auto info = platform::make<CContactInfo>();
  info->AvatarUrl(String(u"https://avt.example/a.png"));
  auto image = info->AvatarImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->UriSource(), u"https://avt.example/a.png");
  info->AvatarUrl(String(u"https://avt.example/b.png"));
  // The image made by the first call stays, even though the address has changed since. That is why
  // the loop below makes a new profile for each address.
  EXPECT_EQ(info->AvatarImage(), image);

  // The list covers schemes that are not taken, a text that is no address, a missing host, a
  // broken percent escape and a network path. For each of them the profile must give the package
  // picture and must not throw.
  const char16_t* hostile[] = {
      u"file:///etc/passwd", u"javascript:alert(1)", u"ms-appdata:///local/x.png", u"not a uri",
      u"http://", u"http://h/%zz", u"\\\\server\\share\\a.png", u"data:image/png;base64,AAAA",
  };
  for (const char16_t* address : hostile) {
    SCOPED_TRACE(String(address).ToUtf8());
    auto other = platform::make<CContactInfo>();
    other->AvatarUrl(String(address));
    Ref<platform::xaml::media::imaging::BitmapImage> avatar;
    EXPECT_NO_THROW(avatar = other->AvatarImage());
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->UriSource(), u"ms-appx:///Resources/ContactList/tazu/avatar.png");
  }
  auto package = platform::make<CContactInfo>();
  package->AvatarUrl(String(u"ms-appx:///../Resources/ContactList/velkin/avatar.png"));
  // The ".." has nothing above the root to remove, so it is dropped and the path stays inside the
  // package.
  EXPECT_EQ(package->AvatarImage()->UriSource(), u"ms-appx:///Resources/ContactList/velkin/avatar.png");
}

// A start of -1 means no age limit, and an end of -1 leaves the range open, as in "18...". For the
// gender choice the value 7 reads as Female, unlike the profile, where an unknown code has no
// text.
TEST_F(ContactInfoTest, SearchChoices) {
  struct AgeCase {
    std::int32_t start, end;
    const char16_t* text;
  } ages[] = {{-1, -1, u"Any"}, {13, 17, u"13-17"}, {60, 100, u"60-100"}, {18, -1, u"18..."}};
  for (const AgeCase& c : ages) {
    auto age = platform::make<CUserAgeData>(c.start, c.end);
    EXPECT_EQ(age->Age(), String(c.text));
    EXPECT_EQ(age->iStartRange(), c.start);
    EXPECT_EQ(age->iEndRange(), c.end);
  }
  struct GenderCase {
    std::int32_t value;
    const char16_t* text;
  } genders[] = {{-1, u"Any"}, {1, u"Male"}, {0, u"Female"}, {7, u"Female"}};
  for (const GenderCase& c : genders) {
    auto gender = platform::make<CUserGenderData>(c.value);
    EXPECT_EQ(gender->Gender(), String(c.text));
    EXPECT_EQ(gender->iGenderValue(), c.value);
  }
}

}  // namespace

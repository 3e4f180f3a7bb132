/*
 * Checks the user search record in both directions: the search criteria it reads from a GUI
 * request, with their defaults and text forms, and the error key it writes for an outcome code.
 * Requests are filled key by key and passed to ReadControl, after which the getters are compared.
 * The error test skips the request, sets a code with SetResult and inspects the container that
 * WriteToContainer fills.
 */
#include <gtest/gtest.h>

#include "core/dispatcher/requests/user_match_criteria.h"
#include "request_test_support.h"

namespace {

using namespace request_test;

TEST(UserMatchCriteriaSearchTest, DefaultsForMissingKeys) {
  auto request = NewContainer();
  PutText(request, u"usersearch_nick", u"neo");
  XOBRA_CUserMatchCriteriaSearch record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(Str(record.GetNick()), u"neo");
  // A missing gender reads as -1 and not as 0, which keeps "not given" apart from a real value
  // such as the 1 used in the next test.
  EXPECT_EQ(record.GetGender(), -1);
  EXPECT_TRUE(record.IsOnlineOnly());
  EXPECT_EQ(record.GetPosition(), 0);
  EXPECT_EQ(record.GetMinAge(), 0);
  EXPECT_EQ(record.GetMaxAge(), 0);
  EXPECT_TRUE(record.GetAgeRangeText().IsEmpty());
  // The text getters turn the flag into "1" or "0" and the position into decimal digits, so the
  // default of true shows up as "1".
  EXPECT_EQ(Str(record.GetOnlineText()), u"1");
  EXPECT_EQ(Str(record.GetPositionText()), u"0");
  EXPECT_TRUE(record.GetUserIds().empty());
  EXPECT_TRUE(record.GetUserId().IsEmpty());
  EXPECT_TRUE(record.GetCountry().IsEmpty());
  EXPECT_EQ(record.GetRequestContainer(), nullptr);
}

TEST(UserMatchCriteriaSearchTest, ReadsEveryKey) {
  auto request = NewContainer();
  PutText(request, u"usersearch_id", u"12345");
  PutText(request, u"usersearch_country", u"DE");
  Put<std::int32_t>(request, u"usersearch_age_max", 40);
  Put<std::int32_t>(request, u"usersearch_age_min", 20);
  Put<std::int32_t>(request, u"usersearch_gender", 1);
  Put<std::int32_t>(request, u"usersearch_position", 60);
  // The flag is on by default, so only an explicit false shows that the key is read at all.
  Put(request, u"usersearch_online", false);
  PutText(request, u"usersearch_nick", u"n");
  PutText(request, u"usersearch_name", u"First");
  PutText(request, u"usersearch_family", u"Last");
  // Cancel and retry are not this record's business.
  Put(request, u"gui_request_cancel", true);
  XOBRA_CUserMatchCriteriaSearch record(TestGuid(6));
  record.ReadControl(request);
  EXPECT_EQ(Str(record.GetUserId()), u"12345");
  // The single id text also becomes a list with one entry.
  ASSERT_EQ(record.GetUserIds().size(), 1u);
  EXPECT_EQ(Str(record.GetCountry()), u"DE");
  EXPECT_EQ(Str(record.GetAgeRangeText()), u"20-40");
  EXPECT_EQ(record.GetGender(), 1);
  EXPECT_EQ(Str(record.GetPositionText()), u"60");
  EXPECT_EQ(Str(record.GetOnlineText()), u"0");
  EXPECT_EQ(Str(record.GetFirstName()), u"First");
  EXPECT_EQ(Str(record.GetLastName()), u"Last");
  EXPECT_FALSE(record.IsFailed());
  // The search id is the request id that was passed to the constructor; no request key supplies
  // it.
  EXPECT_EQ(record.GetSearchId(), TestGuid(6));
}

// A range text needs both ages above zero, otherwise it is empty: 0 and 25 give "", and so do -5
// and 10. The order of the two is not checked or corrected, so 30 and 20 give "30-20".
TEST(UserMatchCriteriaSearchTest, AgeRangeText) {
  struct Case {
    std::int32_t min, max;
    const char16_t* text;
  } cases[] = {
      {18, 25, u"18-25"}, {0, 25, u""}, {30, 20, u"30-20"}, {1, 1, u"1-1"}, {25, 0, u""}, {-5, 10, u""},
  };
  for (const Case& c : cases) {
    auto request = NewContainer();
    Put<std::int32_t>(request, u"usersearch_age_min", c.min);
    Put<std::int32_t>(request, u"usersearch_age_max", c.max);
    XOBRA_CUserMatchCriteriaSearch record(TestGuid());
    record.ReadControl(request);
    EXPECT_EQ(Str(record.GetAgeRangeText()), c.text) << c.min << "-" << c.max;
  }
}

// Both records read the same request. If they added to one common list, it would hold two entries
// after the second read.
TEST(UserMatchCriteriaSearchTest, EachRecordKeepsItsOwnUserIds) {
  auto request = NewContainer();
  PutText(request, u"usersearch_id", u"a");
  XOBRA_CUserMatchCriteriaSearch first(TestGuid(1));
  XOBRA_CUserMatchCriteriaSearch second(TestGuid(2));
  first.ReadControl(request);
  second.ReadControl(request);
  EXPECT_EQ(first.GetUserIds().size(), 1u);
  EXPECT_EQ(second.GetUserIds().size(), 1u);
}

TEST(UserMatchCriteriaSearchTest, ValuesOfAnotherKindAreIgnored) {
  auto request = NewContainer();
  // The boxed type must match exactly. An age of 18 held in 64 bits is not narrowed to 32, the
  // text "false" is not parsed as a flag, and the number 5 is not turned into a nick, so all three
  // defaults stay.
  Put<std::int64_t>(request, u"usersearch_age_min", 18);
  PutText(request, u"usersearch_online", u"false");
  Put<std::int32_t>(request, u"usersearch_nick", 5);
  XOBRA_CUserMatchCriteriaSearch record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(record.GetMinAge(), 0);
  EXPECT_TRUE(record.IsOnlineOnly());
  EXPECT_TRUE(record.GetNick().IsEmpty());
}

TEST(UserMatchCriteriaSearchTest, ErrorTexts) {
  // Codes 17 and 48 share one text and 38 has its own. Other failures, negative codes included,
  // get the generic text.
  struct Case {
    std::int32_t code;
    const char16_t* error;  // null: no error key
  } cases[] = {
      {0, nullptr},
      {17, u"usersearch_error_not_found"},
      {48, u"usersearch_error_not_found"},
      {38, u"usersearch_error_wrong_request"},
      {1, u"usersearch_error_generic"},
      {-1, u"usersearch_error_generic"},
  };
  for (const Case& c : cases) {
    XOBRA_CUserMatchCriteriaSearch record(TestGuid(8));
    record.SetResult(c.code);
    auto result = NewContainer();
    record.WriteToContainer(result);
    EXPECT_EQ(Value<platform::Guid>(result, u"gui_request_id"), TestGuid(8));
    EXPECT_FALSE(Has(result, u"operation_contact_error_type")) << c.code;
    if (c.error) {
      EXPECT_EQ(Text(result, u"usersearch_error_type"), c.error) << c.code;
    } else {
      EXPECT_EQ(Keys(result), (std::set<std::u16string>{u"gui_request_id"}));
    }
  }
}

}  // namespace

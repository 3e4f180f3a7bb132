/*
 * Checks how a contact operation record is filled from a request container and how its outcome is
 * written back. ReadControl takes the target, groups, name, phones and permission kind, and the
 * getters show what was kept. A record can become failed in three ways here: a malformed phone
 * list during reading, a RequirePermissionKind call without a known kind, or a non-zero SetResult.
 * WriteToContainer then reports them all with the same generic error text, next to the request id.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "request_test_support.h"

namespace {

using namespace request_test;

using Phones = std::vector<std::pair<std::int32_t, std::u16string>>;

// Flattens the phones into plain pairs in the record's own iteration order, so a single comparison
// covers kinds, numbers, order and repeated kinds.
Phones PhonesOf(const XOBRA_CContactOperationData& record) {
  Phones phones;
  for (const auto& [kind, number] : record.GetPhones()) phones.emplace_back(kind, Str(number));
  return phones;
}

// Boxes the number as a platform string, the usual form of a phone value here; the ordering test
// also passes a boxed integer.
platform::Ref<platform::Object> Number(const char16_t* text) { return platform::box(platform::String(text)); }

// The request carries neither phones nor a permission type, and their absence leaves an empty list
// and kNoPermission without marking the record as failed.
TEST(ContactOperationDataTest, ReadsTargetGroupsAndName) {
  auto request = NewContainer();
  PutText(request, u"operation_contact_target", u"buddy");
  PutText(request, u"operation_contact_srcgroup", u"Friends");
  PutText(request, u"operation_contact_destgroup", u"Work");
  PutText(request, u"operation_contact_friendlyname", u"Bud");
  XOBRA_CContactOperationData record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(Str(record.GetLogin()), u"buddy");
  EXPECT_EQ(Str(record.GetSourceGroup()), u"Friends");
  EXPECT_EQ(Str(record.GetDestinationGroup()), u"Work");
  EXPECT_EQ(Str(record.GetFriendlyName()), u"Bud");
  EXPECT_TRUE(record.GetPhones().empty());
  EXPECT_EQ(record.GetPermissionKind(), XOBRA_CContactOperationData::kNoPermission);
  EXPECT_FALSE(record.HasPermissionKind());
  EXPECT_FALSE(record.IsFailed());
}

// An empty container is a valid request: each absent key leaves its default, and nothing counts as
// a failure.
TEST(ContactOperationDataTest, MissingKeysKeepDefaults) {
  XOBRA_CContactOperationData record(TestGuid());
  record.ReadControl(NewContainer());
  EXPECT_TRUE(record.GetLogin().IsEmpty());
  EXPECT_TRUE(record.GetSourceGroup().IsEmpty());
  EXPECT_TRUE(record.GetFriendlyName().IsEmpty());
  EXPECT_FALSE(record.HasPermissionKind());
  EXPECT_FALSE(record.IsFailed());
}

// The list is deliberately out of order, repeats the home key and ends with a key that differs
// from the SMS one only in its capital letter.
TEST(ContactOperationDataTest, PhonesAreOrderedByKind) {
  auto request = NewContainer();
  request->SetValue(u"contact_phonelist",
                    PairList({{u"contact_phone_work", Number(u"111")},
                              {u"contact_phone_home", Number(u"333")},
                              {u"contact_phone_sms", Number(u"000")},
                              {u"contact_phone_home", Number(u"334")},
                              {u"contact_phone_mobile", Number(u"222")},
                              {u"contact_phone_other", Number(u"223")},
                              {u"Contact_phone_sms", platform::box<std::int32_t>(5551234)}}));
  XOBRA_CContactOperationData record(TestGuid());
  record.ReadControl(request);
  // Kinds sort as SMS 0, work 1, mobile and other 2, home 3, and entries of equal kind keep their
  // list order, so 333 stays before 334. Key matching is case-sensitive: Contact_phone_sms is not
  // taken as SMS but lands in kind 2 after 223, and its integer 5551234 is turned into text.
  const Phones expected = {{0, u"000"}, {1, u"111"}, {2, u"222"}, {2, u"223"},
                           {2, u"5551234"}, {3, u"333"}, {3, u"334"}};
  EXPECT_EQ(PhonesOf(record), expected);
  EXPECT_FALSE(record.IsFailed());
}

// One bad entry discards the complete list. The valid home number stands before the bad item in
// one list and after it in the other, so neither entries already read nor later ones may be kept.
// The third value is not a list at all.
TEST(ContactOperationDataTest, MalformedPhoneListIsRefusedWhole) {
  auto notPairs = platform::make<GUI::CObjectsCustomList>();
  auto pair = platform::make<GUI::CValueContainerPair>();
  pair->Key(platform::String(u"contact_phone_home"));
  pair->Value(Number(u"333"));
  notPairs->Add(pair);
  notPairs->Add(Number(u"444"));
  auto withNull = platform::make<GUI::CObjectsCustomList>();
  withNull->Add(nullptr);
  withNull->Add(pair);

  const platform::Ref<platform::Object> values[] = {notPairs, withNull, Number(u"not a list")};
  for (const auto& value : values) {
    auto request = NewContainer();
    PutText(request, u"operation_contact_friendlyname", u"Bud");
    request->SetValue(u"contact_phonelist", value);
    XOBRA_CContactOperationData record(TestGuid());
    // Reading alone marks the record as failed; no SetResult call is needed for the error to reach
    // the result.
    record.ReadControl(request);
    EXPECT_TRUE(record.GetPhones().empty());
    EXPECT_TRUE(record.IsFailed());
    auto result = NewContainer();
    record.WriteToContainer(result);
    EXPECT_EQ(Text(result, u"operation_contact_error_type"), u"operation_contact_error_generic");
  }
}

// An empty list is a valid value, unlike a malformed one: it yields no phones and no failure.
TEST(ContactOperationDataTest, EmptyPhoneListIsFine) {
  auto request = NewContainer();
  request->SetValue(u"contact_phonelist", platform::make<GUI::CObjectsCustomList>());
  XOBRA_CContactOperationData record(TestGuid());
  record.ReadControl(request);
  EXPECT_TRUE(record.GetPhones().empty());
  EXPECT_FALSE(record.IsFailed());
}

// Each text maps to its own number from 4 to 9, with the even kinds adding and the odd ones
// removing. A new record per case keeps a kind from an earlier case out of the check.
TEST(ContactOperationDataTest, PermissionKinds) {
  struct Case {
    const char16_t* text;
    std::int32_t kind;
  } cases[] = {
      {u"operation_contact_add_ignore", 4},    {u"operation_contact_remove_ignore", 5},
      {u"operation_contact_add_invisible", 6}, {u"operation_contact_remove_invisible", 7},
      {u"operation_contact_add_visible", 8},   {u"operation_contact_remove_visible", 9},
  };
  for (const Case& c : cases) {
    auto request = NewContainer();
    PutText(request, u"operation_contact_permition_type", c.text);
    XOBRA_CContactOperationData record(TestGuid());
    record.ReadControl(request);
    EXPECT_EQ(record.GetPermissionKind(), c.kind);
    EXPECT_TRUE(record.HasPermissionKind());
  }
}

// An unrecognised text is ignored rather than treated as a reset: a new record still has no kind,
// and one that already read remove_invisible keeps it after the unknown request is read again.
TEST(ContactOperationDataTest, UnknownPermissionLeavesKind) {
  XOBRA_CContactOperationData record(TestGuid());
  auto unknownFirst = NewContainer();
  PutText(unknownFirst, u"operation_contact_permition_type", u"operation_contact_add_friend");
  record.ReadControl(unknownFirst);
  EXPECT_FALSE(record.HasPermissionKind());

  auto known = NewContainer();
  PutText(known, u"operation_contact_permition_type", u"operation_contact_remove_invisible");
  record.ReadControl(known);
  record.ReadControl(unknownFirst);
  EXPECT_EQ(record.GetPermissionKind(), XOBRA_CContactOperationData::kRemoveInvisible);
}

// RequirePermissionKind is a check with a side effect. With a known kind it returns true and
// changes no failure state; without one it returns false and marks the record as failed, so that
// the written result carries the error.
TEST(ContactOperationDataTest, PermissionChangeWithoutKindIsRefused) {
  XOBRA_CContactOperationData withKind(TestGuid());
  auto request = NewContainer();
  PutText(request, u"operation_contact_permition_type", u"operation_contact_add_visible");
  withKind.ReadControl(request);
  EXPECT_TRUE(withKind.RequirePermissionKind());
  EXPECT_FALSE(withKind.IsFailed());

  // The null entry stands for a request without the permission key. It needs the cast because the
  // element type of the braced list is deduced, and a bare nullptr would not match the text
  // pointer.
  for (const char16_t* text : {u"operation_contact_add_everything", static_cast<const char16_t*>(nullptr)}) {
    auto other = NewContainer();
    PutText(other, u"operation_contact_target", u"buddy");
    if (text) PutText(other, u"operation_contact_permition_type", text);
    XOBRA_CContactOperationData record(TestGuid());
    record.ReadControl(other);
    // The other four requests do not need a kind: reading alone refuses
    // nothing.
    EXPECT_FALSE(record.IsFailed());
    EXPECT_FALSE(record.RequirePermissionKind());
    EXPECT_TRUE(record.IsFailed());
    auto result = NewContainer();
    record.WriteToContainer(result);
    EXPECT_EQ(Text(result, u"operation_contact_error_type"), u"operation_contact_error_generic");
  }
}

// Unlike the SMS record, this one has no special text for code 54; it reports the generic error as
// for the other codes, including the negative one. Comparing the full key set also shows that
// nothing but the id and the error is written.
TEST(ContactOperationDataTest, EveryFailureIsGeneric) {
  for (std::int32_t code : {1, 2, 17, 54, -1}) {
    XOBRA_CContactOperationData record(TestGuid(3));
    record.SetResult(code);
    auto result = NewContainer();
    record.WriteToContainer(result);
    EXPECT_EQ(Keys(result), (std::set<std::u16string>{u"gui_request_id", u"operation_contact_error_type"}));
    EXPECT_EQ(Text(result, u"operation_contact_error_type"), u"operation_contact_error_generic");
  }
  // Code 0 leaves the error key out altogether, so success shows only as its absence.
  XOBRA_CContactOperationData ok(TestGuid(3));
  ok.SetResult(0);
  auto result = NewContainer();
  ok.WriteToContainer(result);
  EXPECT_EQ(Keys(result), (std::set<std::u16string>{u"gui_request_id"}));
  EXPECT_EQ(Value<platform::Guid>(result, u"gui_request_id"), TestGuid(3));
}

}  // namespace

/*
 * Checks the multichat records that ask for a chat's contacts, create a chat and add contacts to
 * one. Each is filled by ReadControl and reports through WriteToContainer, but they differ in what
 * they need and return. Creating reads nothing without a member list, while adding reads members
 * even when the chat login is absent. Both of these report a non-zero result as the generic error
 * and hand back the chat login, whereas the contacts request writes just its id.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/dispatcher/requests/multichat_requests.h"
#include "request_test_support.h"

namespace {

using namespace request_test;

// Copies the members in stored order, repeats included, so the comparisons notice any sorting or
// merging.
std::vector<std::u16string> Members(const XOBRA_CMultichatMembers& members) {
  std::vector<std::u16string> out;
  for (const auto& m : members) out.push_back(Str(m));
  return out;
}

// The chat login is read from the general contact target key, not from multichat_login, which the
// add request uses.
TEST(MultichatRequestContactsTest, ReadsChatLoginAndWritesOnlyTheId) {
  auto request = NewContainer();
  PutText(request, u"operation_contact_target", u"chat@conference");
  XOBRA_CMultichatRequestContacts record(TestGuid(1));
  record.ReadControl(request);
  EXPECT_EQ(Str(record.GetChatLogin()), u"chat@conference");

  // Even a non-zero result adds no error key to this record's output, so a caller cannot tell
  // success from failure by the container.
  record.SetResult(7);
  auto result = NewContainer();
  record.WriteToContainer(result);
  EXPECT_EQ(Keys(result), (std::set<std::u16string>{u"gui_request_id"}));
  EXPECT_EQ(Value<platform::Guid>(result, u"gui_request_id"), TestGuid(1));

  XOBRA_CMultichatRequestContacts empty(TestGuid());
  empty.ReadControl(NewContainer());
  EXPECT_TRUE(empty.GetChatLogin().IsEmpty());
}

// The member list gates the whole read: name and owner flag are in the request but stay at their
// defaults. A missing list is not a failure, though.
TEST(MultichatRequestCreateTest, WithoutMemberListNothingIsRead) {
  auto request = NewContainer();
  PutText(request, u"multichat_name", u"Team");
  Put(request, u"multichat_owner", true);
  XOBRA_CMultichatRequestCreate record(TestGuid());
  record.ReadControl(request);
  EXPECT_TRUE(record.GetMembers().empty());
  EXPECT_TRUE(record.GetName().IsEmpty());
  EXPECT_FALSE(record.IsOwner());
  EXPECT_FALSE(record.IsFailed());
}

// An empty list counts as present, so name and owner are read. Treating it like a missing list
// would lose both.
TEST(MultichatRequestCreateTest, EmptyMemberListStillReadsNameAndOwner) {
  auto request = NewContainer();
  request->SetValue(u"multichat_contacts", TextList({}));
  PutText(request, u"multichat_name", u"Team");
  Put(request, u"multichat_owner", true);
  XOBRA_CMultichatRequestCreate record(TestGuid());
  record.ReadControl(request);
  EXPECT_TRUE(record.GetMembers().empty());
  EXPECT_EQ(Str(record.GetName()), u"Team");
  EXPECT_TRUE(record.IsOwner());
}

// Members are neither sorted nor merged: b, a, b comes back as given.
TEST(MultichatRequestCreateTest, KeepsMembersInOrderWithDuplicates) {
  auto request = NewContainer();
  request->SetValue(u"multichat_contacts", TextList({u"b", u"a", u"b"}));
  XOBRA_CMultichatRequestCreate record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(Members(record.GetMembers()), (std::vector<std::u16string>{u"b", u"a", u"b"}));
  // No name and no owner flag: empty name, not the owner.
  EXPECT_TRUE(record.GetName().IsEmpty());
  EXPECT_FALSE(record.IsOwner());
}

// The valid "a" ahead of the boxed 5 must not survive. One item of the wrong type empties the
// member list and marks the record as failed.
TEST(MultichatRequestCreateTest, ListWithNonTextItemIsRefused) {
  auto list = TextList({u"a"});
  list->Add(platform::box<std::int32_t>(5));
  auto request = NewContainer();
  request->SetValue(u"multichat_contacts", list);
  PutText(request, u"multichat_name", u"Team");
  XOBRA_CMultichatRequestCreate record(TestGuid());
  record.ReadControl(request);
  EXPECT_TRUE(record.GetMembers().empty());
  EXPECT_TRUE(record.IsFailed());
}

// The chat login and both avatar addresses are supplied through setters, not read from a request.
// Code 0 returns the three texts with the id and no error key.
TEST(MultichatRequestCreateTest, Results) {
  XOBRA_CMultichatRequestCreate record(TestGuid(2));
  record.SetChatLogin(XOBRA_CString(u"chat@conference"));
  record.SetAvatarUrl(XOBRA_CString(u"http://a/s"));
  record.SetBigAvatarUrl(XOBRA_CString(u"http://a/b"));
  record.SetResult(0);
  auto ok = NewContainer();
  record.WriteToContainer(ok);
  EXPECT_EQ(Keys(ok), (std::set<std::u16string>{u"gui_request_id", u"multichat_login", u"contact_avatar",
                                                u"contact_avatar_big"}));
  EXPECT_EQ(Text(ok, u"multichat_login"), u"chat@conference");
  EXPECT_EQ(Text(ok, u"contact_avatar"), u"http://a/s");
  EXPECT_EQ(Text(ok, u"contact_avatar_big"), u"http://a/b");

  // A new record is used so that its texts were never set; their keys must appear in the failed
  // result all the same, beside the error.
  XOBRA_CMultichatRequestCreate failed(TestGuid(2));
  failed.SetResult(3);
  auto result = NewContainer();
  failed.WriteToContainer(result);
  EXPECT_EQ(Text(result, u"operation_contact_error_type"), u"operation_contact_error_generic");
  // The texts come back also when empty.
  EXPECT_TRUE(Has(result, u"multichat_login"));
  EXPECT_TRUE(Has(result, u"contact_avatar_big"));
}

// Login and members are read independently here: without multichat_login the login stays empty,
// yet the single member is still taken.
TEST(MultichatRequestAddContactsTest, ReadsLoginAndMembers) {
  auto request = NewContainer();
  PutText(request, u"multichat_login", u"chat@conference");
  request->SetValue(u"multichat_contacts", TextList({u"x", u"y"}));
  XOBRA_CMultichatRequestAddContacts record(TestGuid());
  record.ReadControl(request);
  EXPECT_EQ(Str(record.GetChatLogin()), u"chat@conference");
  EXPECT_EQ(Members(record.GetMembers()), (std::vector<std::u16string>{u"x", u"y"}));

  XOBRA_CMultichatRequestAddContacts noLogin(TestGuid());
  auto onlyMembers = NewContainer();
  onlyMembers->SetValue(u"multichat_contacts", TextList({u"x"}));
  noLogin.ReadControl(onlyMembers);
  EXPECT_TRUE(noLogin.GetChatLogin().IsEmpty());
  EXPECT_EQ(noLogin.GetMembers().size(), 1u);
}

// The login read from the request is echoed in each result, both while the operation runs and
// after it has failed.
TEST(MultichatRequestAddContactsTest, Results) {
  XOBRA_CMultichatRequestAddContacts record(TestGuid(4));
  auto request = NewContainer();
  PutText(request, u"multichat_login", u"chat@conference");
  record.ReadControl(request);
  // Progress is set before any result, so the container describes a running operation: it gains
  // the progress key and has no error key.
  record.SetProgress(0.25);
  auto running = NewContainer();
  record.WriteToContainer(running);
  EXPECT_EQ(Keys(running), (std::set<std::u16string>{u"gui_request_id", u"gui_request_progress", u"multichat_login"}));

  // The same record then moves from running to failed, and code 9 becomes the generic error while
  // the login is kept.
  record.SetResult(9);
  auto failed = NewContainer();
  record.WriteToContainer(failed);
  EXPECT_EQ(Text(failed, u"operation_contact_error_type"), u"operation_contact_error_generic");
  EXPECT_EQ(Text(failed, u"multichat_login"), u"chat@conference");
}

}  // namespace

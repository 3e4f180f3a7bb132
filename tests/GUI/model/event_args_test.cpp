// The event-argument classes: each property kind read back as set, the
// constructors' starting values and time stamps, the row count, and every
// class made by its runtime class name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/model/event_args.h"
#include "platform/clock/clock.h"
#include "platform/xaml/markup/xaml_metadata.h"
#include "tests/GUI/model/model_test_times.h"

namespace {

using platform::Ref;
using platform::String;
using namespace GUI;

using model_test::kStart;

// Exercises the event-argument classes mostly through tables: a row wraps one property or class in
// closures, and a single loop applies the same checks to all rows. SCOPED_TRACE names the row,
// since a failure inside a shared loop would otherwise not tell which property broke. The object
// rows also compare reference counts, and the time rows run on a test clock that the test moves
// itself. The last test goes through a type registry that has to be filled before names can be
// looked up.
TEST(EventArgsTest, ObjectPropertiesHoldACountedReferenceAndAcceptNull) {
  struct Case {
    const char* name;
    // Everything is passed as platform::Object so that properties of unrelated types fit one
    // table. The setters cast back to the property's own type.
    std::function<Ref<platform::Object>()> get;
    std::function<void(Ref<platform::Object>)> set;
    std::function<Ref<platform::Object>()> make_value;
  };
  auto message = platform::make<CIncommingMessageEventArgs>();
  auto update = platform::make<CContactListUpdateArgs>();
  auto info = platform::make<CMyInfoEventArgs>();
  auto call = platform::make<CIncomingCallArgs>();
  auto results = platform::make<CSearchResultsReceivedArgs>();
  auto add = platform::make<CAddContactEventArgs>();
  // The closures capture the argument objects by reference, so those locals must outlive the
  // table.
  std::vector<Case> cases = {
      {"Contact", [&] { return Ref<platform::Object>(message->Contact()); },
       [&](Ref<platform::Object> v) { message->Contact(platform::as<CContact>(v)); },
       [] { return Ref<platform::Object>(platform::make<CVelkinContact>()); }},
      {"Group", [&] { return Ref<platform::Object>(update->Group()); },
       [&](Ref<platform::Object> v) { update->Group(platform::as<CGroup>(v)); },
       [] { return Ref<platform::Object>(platform::make<CGroup>()); }},
      {"IM", [&] { return Ref<platform::Object>(info->IM()); },
       [&](Ref<platform::Object> v) { info->IM(platform::as<CBaseIM>(v)); },
       [] { return Ref<platform::Object>(platform::make<CBaseIM>()); }},
      {"Call", [&] { return Ref<platform::Object>(call->Call()); },
       [&](Ref<platform::Object> v) { call->Call(platform::as<CCall>(v)); },
       [] { return Ref<platform::Object>(platform::make<CCall>()); }},
      {"Results", [&] { return results->Results(); }, [&](Ref<platform::Object> v) { results->Results(v); },
       [] { return Ref<platform::Object>(platform::make<CValueContainer>()); }},
      {"screen Contact", [&] { return Ref<platform::Object>(add->Contact()); },
       [&](Ref<platform::Object> v) { add->Contact(platform::as<CContact>(v)); },
       [] { return Ref<platform::Object>(platform::make<CVelkinContact>()); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.get(), nullptr);
    auto value = c.make_value();
    // The baseline is taken before the property holds the value, so the checks below measure only
    // what the setter adds or releases.
    const int refs = value->RefCount();
    c.set(value);
    EXPECT_EQ(c.get(), value);
    // The temporary returned by get() in the line before is gone by now, so the one extra count
    // belongs to the property itself.
    EXPECT_EQ(value->RefCount(), refs + 1);
    c.set(value);  // the value already held: nothing changes
    EXPECT_EQ(value->RefCount(), refs + 1);
    // Setting null must release the old value: the count falls from refs + 1 back to refs. A
    // setter that only cleared its pointer would leak the object.
    c.set(nullptr);
    EXPECT_EQ(c.get(), nullptr);
    EXPECT_EQ(value->RefCount(), refs);
  }
}

TEST(EventArgsTest, StringPropertiesKeepACopyAndNullIsEmpty) {
  auto message = platform::make<CIncommingMessageEventArgs>();
  auto error = platform::make<CLoginErrorOccuredArgs>();
  auto more = platform::make<CLoadMoreSearchItemsArgs>();
  auto added = platform::make<CNewContactAddedArgs>();
  struct Case {
    const char* name;
    std::function<String()> get;
    std::function<void(String)> set;
  };
  std::vector<Case> cases = {
      {"Rtf", [&] { return message->Rtf(); }, [&](String v) { message->Rtf(v); }},
      {"SimpleText", [&] { return message->SimpleText(); }, [&](String v) { message->SimpleText(v); }},
      {"MessageFrom", [&] { return message->MessageFrom(); }, [&](String v) { message->MessageFrom(v); }},
      {"ErrorText", [&] { return error->ErrorText(); }, [&](String v) { error->ErrorText(v); }},
      {"screen ErrorText", [&] { return more->ErrorText(); }, [&](String v) { more->ErrorText(v); }},
      {"Text", [&] { return added->Text(); }, [&](String v) { added->Text(v); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.get().IsEmpty());
    std::u16string source = u"text";
    c.set(String(source));
    // The source buffer changes after the set. The property still reads "text", so it does not
    // share storage with the caller's string.
    source[0] = u'X';
    EXPECT_EQ(c.get(), u"text");
    // A default-constructed String and an empty literal must be indistinguishable to a reader of
    // the property, hence the two checks.
    c.set(String());
    EXPECT_TRUE(c.get().IsEmpty());
    EXPECT_EQ(c.get(), String(u""));
  }
}

TEST(EventArgsTest, PlainValuePropertiesReadBackAsSet) {
  auto typing = platform::make<CIncommingTypingEventArgs>();
  auto total = platform::make<CTotalCallsEventArgs>();
  auto keyboard = platform::make<CKeyboardShowedArgs>();
  auto call = platform::make<CCallMessageArgs>();
  auto input = platform::make<CMessageInputSizeChanged>();
  auto service = platform::make<CServiceTextMessageEventArgs>();
  auto size = platform::make<CContactListSizeChangedArgs>();

  // Int32
  for (std::int32_t v : {0, 3, -1, INT32_MAX, INT32_MIN}) {
    // The three call counters get the same value. The extremes and -1 show that the setters store
    // what they are given, with no clamping to a sensible count.
    total->CallCount(v);
    total->IncomingOrLaterCallCount(v);
    total->AlertingCallCount(v);
    size->RowCount(v);
    EXPECT_EQ(total->CallCount(), v);
    EXPECT_EQ(total->IncomingOrLaterCallCount(), v);
    EXPECT_EQ(total->AlertingCallCount(), v);
    EXPECT_EQ(size->RowCount(), v);
  }
  // Boolean
  for (bool v : {true, false}) {
    typing->IsTyping(v);
    call->IsOutgoing(v);
    call->IsAlertingOrTerminated(v);
    EXPECT_EQ(typing->IsTyping(), v);
    EXPECT_EQ(call->IsOutgoing(), v);
    EXPECT_EQ(call->IsAlertingOrTerminated(), v);
  }
  // Double
  for (double v : {0.0, 312.5, -1.25}) {
    // Exact comparison works because the value is only stored, not computed with. A negative
    // height is kept too.
    keyboard->Height(v);
    EXPECT_EQ(keyboard->Height(), v);
  }
  // Guid
  EXPECT_TRUE(call->CallId().IsEmpty());
  const platform::Guid id = platform::Guid::NewGuid();
  // The identifier starts empty and is not generated by the constructor, so whoever raises the
  // event has to supply it.
  call->CallId(id);
  EXPECT_EQ(call->CallId(), id);
  // Size
  input->NewSize(platform::xaml::Size{320.5, 48});
  // Both 320.5 and 48 have exact binary forms, so the comparison needs no tolerance.
  EXPECT_EQ(input->NewSize(), (platform::xaml::Size{320.5, 48}));
  // Date-time
  EXPECT_EQ(service->Time(), DateTime{});  // not stamped
  service->Time(DateTime{123456789});
  EXPECT_EQ(service->Time(), DateTime{123456789});
}

TEST(EventArgsTest, ConstructorsStartWithTheTableValues) {
  auto query = platform::make<CSearchQueryChangedArgs>();
  EXPECT_FALSE(query->IsSubmitted());
  auto keyboard = platform::make<CKeyboardShowedArgs>();
  // The keyboard arguments start as shown with a height of 0, so a handler can see "shown" before
  // any height has been set.
  EXPECT_TRUE(keyboard->IsShowed());
  EXPECT_EQ(keyboard->Height(), 0.0);
  EXPECT_TRUE(platform::make<EnableSoundsArgs>(true)->IsEnabled());
  EXPECT_FALSE(platform::make<EnableSoundsArgs>(false)->IsEnabled());
  EXPECT_TRUE(platform::make<EnableEmailNotificationsArgs>(true)->IsEnabled());
  auto activation = platform::make<CContactChatActivationArgs>();
  EXPECT_EQ(activation->Reason, 0);
  EXPECT_TRUE(activation->Text().IsEmpty());
  // These members start as null, so a reader has to check them before use. The account list below
  // differs: its constructor creates an empty vector.
  EXPECT_EQ(platform::make<CContactListUpdateArgs>()->Contacts, nullptr);
  EXPECT_EQ(platform::make<CIncommingFileSharingEventArgs>()->FileData, nullptr);
  EXPECT_EQ(platform::make<CIncommingMessageMultichatSystemArgs>()->MemberLogins(), nullptr);
  auto accounts = platform::make<CUserAccountEventArgs>();
  // ASSERT rather than EXPECT, because the next line dereferences the list and would crash on
  // null.
  ASSERT_NE(accounts->List, nullptr);
  EXPECT_EQ(accounts->List->GetCount(), 0u);
  auto more = platform::make<CLoadMoreSearchItemsArgs>();
  EXPECT_FALSE(more->IsError());
  EXPECT_FALSE(more->IsFirstPage());
}

TEST(EventArgsTest, StampedClassesTakeTheTimeOfConstruction) {
  // Replaces the running clock for this scope, so time moves only when the test advances it and
  // stamps can be compared for equality.
  platform::ScopedTestClock clock(kStart);
  // The rows hold functions and not finished objects. Construction, and with it the stamp, happens
  // when the loop calls make_time, after the clock has moved.
  std::vector<std::pair<const char*, std::function<DateTime()>>> stamped = {
      {"message", [] { return platform::make<CIncommingMessageEventArgs>()->Time(); }},
      {"typing", [] { return platform::make<CIncommingTypingEventArgs>()->Time(); }},
      {"auth", [] { return platform::make<CIncommingAuthMessageEventArgs>()->Time(); }},
      {"file", [] { return platform::make<CIncommingFileSharingEventArgs>()->Time(); }},
      {"multichat", [] { return platform::make<CIncommingMessageMultichatSystemArgs>()->Time(); }},
      {"call", [] { return platform::make<CCallMessageArgs>()->Time(); }},
      {"mail", [] { return platform::make<CIncomingEMailArgs>()->Time(); }},
      {"trace", [] { return platform::make<CCallTraceArgs>()->Time(); }},
  };
  for (auto& [name, make_time] : stamped) {
    SCOPED_TRACE(name);
    // Moving on by seven seconds before each construction gives every row its own expected time. A
    // stamp left from the start of the test or from an earlier row would not match.
    platform::Clock::AdvanceForTest(7 * platform::Clock::kTicksPerSecond);
    EXPECT_EQ(make_time().UniversalTime, platform::Clock::NowTicks());
  }
  // A raiser's own time overwrites the stamp.
  auto message = platform::make<CIncommingMessageEventArgs>();
  // Ten ticks before the clock's start, a value that no constructor in this test could have
  // stamped.
  message->Time(DateTime{kStart - 10});
  EXPECT_EQ(message->Time(), DateTime{kStart - 10});
}

TEST(EventArgsTest, RowCountTruncatesRowsOfSixtyUnits) {
  struct Case {
    float height;
    std::int32_t rows;
  };
  // The pairs sit on both sides of the steps: 59 / 60 gives 0 and 119.9 / 60 is about 1.998 and
  // gives 1, where rounding would give 1 and 2. A part row is not counted, so 600.5 gives 10.
  for (const Case& c : {Case{0.0f, 0}, Case{59.0f, 0}, Case{60.0f, 1}, Case{119.9f, 1}, Case{120.0f, 2}, Case{600.5f, 10}}) {
    EXPECT_EQ(CContactListSizeChangedArgs::RowCountForHeight(c.height), c.rows) << c.height;
  }
}

TEST(EventArgsTest, VectorMembersKeepInsertionOrderAndAreShared) {
  auto args = platform::make<CIncommingMessageMultichatSystemArgs>();
  auto logins = platform::make<StringVector>();
  logins->Append(String(u"b"));
  logins->Append(String(u"a"));
  // The property keeps a reference to the vector, not a copy of its items. The append that follows
  // is therefore visible through the arguments, and the size becomes 3.
  args->MemberLogins(logins);
  logins->Append(String(u"c"));  // the subscriber sees the same vector
  ASSERT_EQ(args->MemberLogins()->Size(), 3u);
  // b was appended before a and stays first, so the logins are not sorted.
  EXPECT_EQ(args->MemberLogins()->GetAt(0), u"b");
  EXPECT_EQ(args->MemberLogins()->GetAt(2), u"c");
}

TEST(EventArgsTest, EveryClassIsMadeByItsRuntimeClassName) {
  platform::xaml::markup::XamlTypeRegistry registry;
  // The registry is local and holds nothing for these names until this call, so it has to come
  // before the lookups.
  RegisterEventArgsTypes(registry);
  const char16_t* names[] = {
      u"GUI.CIncommingMessageEventArgs", u"GUI.CIncommingTypingEventArgs", u"GUI.CIncommingAuthMessageEventArgs",
      u"GUI.CIncommingFileSharingEventArgs", u"GUI.CMyInfoEventArgs", u"GUI.CIncommingMessageMultichatSystemArgs",
      u"GUI.CContactChatActivationArgs", u"GUI.CContactListUpdateArgs", u"GUI.CContactListSizeChangedArgs",
      u"GUI.CLoginErrorOccuredArgs", u"GUI.CRegistrationErrorOccuredArgs", u"GUI.CSearchQueryChangedArgs",
      u"GUI.CKeyboardShowedArgs", u"GUI.CCallMessageArgs", u"GUI.CIncomingCallArgs", u"GUI.CIncomingEMailArgs",
      u"GUI.CRecentCallsItemsChangedArgs", u"GUI.CRemoveContactArgs", u"GUI.CServiceTextMessageEventArgs",
      u"GUI.CActiveChatGroupEventArgs", u"GUI.EnableSoundsArgs", u"GUI.EnableEmailNotificationsArgs",
      u"GUI.CTotalCallsEventArgs", u"GUI.CLastUnreadMessageRequestArgs", u"GUI.CContactsHistoryLoadedEventArgs",
      u"GUI.CAppbarCommandArgs", u"GUI.CMessageInputSizeChanged", u"GUI.CMainControlLoadedArgs",
      u"GUI.CSearchResultsReceivedArgs", u"GUI.CCallTraceArgs", u"GUI.CContactStatusChangedArgs",
      u"GUI.CPlaySoundArgs", u"GUI.\u0421NewContactAddedArgs", u"GUI.CUserAccountEventArgs",
      u"GUI.CAddContactEventArgs", u"GUI.CContactSelectionArgs", u"GUI.CLoadMoreSearchItemsArgs"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(String(name).ToUtf8());
    auto type = registry.GetXamlType(name);
    // A failed ASSERT leaves the whole test, so the names after it go unchecked in that run. It is
    // needed because the following lines use the type and its activator.
    ASSERT_TRUE(type);
    ASSERT_TRUE(type->activator);
    auto object = type->activator();
    ASSERT_TRUE(object);
    // The name used for the lookup and the name the object reports are defined separately. This
    // catches an activator registered under another class's name.
    EXPECT_EQ(object->GetRuntimeClassName(), String(name));
  }
  // The Latin spelling names no class.
  EXPECT_FALSE(registry.GetXamlType(u"GUI.CNewContactAddedArgs"));
  // The three screen classes are dependency objects.
  EXPECT_TRUE(platform::as<platform::xaml::DependencyObject>(registry.GetXamlType(u"GUI.CContactSelectionArgs")->activator()));
}

}  // namespace

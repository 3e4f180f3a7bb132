#include "GUI/app/tiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/data/xml_dom.h"
#include "tests/GUI/app/toast_test_support.h"

namespace {

using GUI::CContact;
using GUI::ContactVector;
using platform::Ref;
using platform::String;
using platform::notifications::NotificationLog;

class TilesTest : public ::testing::Test, public toast_test::ToastFixture {
 protected:
  // A vector of new contacts of two accounts with these unread counts.
  Ref<ContactVector> Contacts(const std::vector<std::int32_t>& counts) {
    auto v = platform::make<ContactVector>();
    for (std::size_t i = 0; i < counts.size(); ++i) {
      auto& account = i % 2 ? tazu_ : velkin_;
      auto c = toast_test::MakeContact(account, (u"c" + std::u16string(1, char16_t(u'a' + i))).c_str());
      c->UnreadMessageCount(counts[i]);
      v->Append(c);
    }
    return v;
  }
  void ShowBadgeOf(Ref<ContactVector> contacts) {
    auto complex = platform::make<GUI::CTileComplex>();
    complex->Contacts = std::move(contacts);
    complex->Update(tiles);
  }

  Ref<GUI::CBaseIM> velkin_ = model_test::VelkinAccount();
  Ref<GUI::CBaseIM> tazu_ = model_test::TazuAccount();
};

TEST_F(TilesTest, BadgeShowsTheTotalCappedAt99) {
  struct Case {
    std::vector<std::int32_t> counts;
    const char16_t* badge;
  } cases[] = {
      {{2, 3}, u"<badge value=\"5\"/>"},
      {{99}, u"<badge value=\"99\"/>"},
      {{98, 1}, u"<badge value=\"99\"/>"},
      {{100}, u"<badge value=\"99\"/>"},
      {{200, 50}, u"<badge value=\"99\"/>"},
      {{1, 0, 0, 0}, u"<badge value=\"1\"/>"},
  };
  for (const auto& c : cases) {
    NotificationLog::ResetForTest();
    ShowBadgeOf(Contacts(c.counts));
    EXPECT_EQ(NotificationLog::Get().badge, String(c.badge));
    EXPECT_EQ(NotificationLog::Get().badge_updates, 1u);
  }
}

TEST_F(TilesTest, TheSumNeverWrapsAndNegativeCountsCountZero) {
  const auto max = std::numeric_limits<std::int32_t>::max();
  ShowBadgeOf(Contacts({max, max, max, max}));
  EXPECT_EQ(NotificationLog::Get().badge, String(u"<badge value=\"99\"/>"));
  EXPECT_EQ(GUI::CTileComplex::CountUnread(Contacts({max, max}).get()), 2ull * max);
  NotificationLog::ResetForTest();
  ShowBadgeOf(Contacts({-5, 3}));
  EXPECT_EQ(NotificationLog::Get().badge, String(u"<badge value=\"3\"/>"));
  NotificationLog::ResetForTest();
  ShowBadgeOf(Contacts({-5}));
  EXPECT_EQ(NotificationLog::Get().badge_updates, 0u);
  EXPECT_EQ(NotificationLog::Get().badge_clears, 1u);
}

TEST_F(TilesTest, ATotalOfZeroClearsAndNeverWritesZero) {
  ShowBadgeOf(Contacts({4}));
  for (auto contacts : {Contacts({0, 0, 0}), Contacts({}), Ref<ContactVector>()}) {
    NotificationLog::ResetForTest();
    ShowBadgeOf(contacts);
    auto log = NotificationLog::Get();
    EXPECT_EQ(log.badge_updates, 0u);
    EXPECT_EQ(log.badge_clears, 1u);
    EXPECT_TRUE(log.badge.IsEmpty());
  }
}

TEST_F(TilesTest, UpdateBadgeTable) {
  struct Case {
    std::uint64_t count;
    const char16_t* badge;
  } cases[] = {{1, u"1"}, {5, u"5"}, {99, u"99"}, {100, u"99"}, {250, u"99"}, {1ull << 40, u"99"}};
  for (const auto& c : cases) {
    tiles->UpdateBadge(c.count);
    EXPECT_EQ(NotificationLog::Get().badge, String(u"<badge value=\"" + std::u16string(c.badge) + u"\"/>"));
  }
}

TEST_F(TilesTest, ClearAllOnAFreshObjectClearsTileThenBadge) {
  auto fresh = platform::make<GUI::CTiles>(nullptr);
  fresh->ClearAll();
  auto log = NotificationLog::Get();
  EXPECT_EQ(log.tile_clears, 1u);
  EXPECT_EQ(log.badge_clears, 1u);
  // The updaters are made once and kept.
  EXPECT_EQ(fresh->GetBadgeUpdater(), fresh->GetBadgeUpdater());
  EXPECT_EQ(fresh->GetTileUpdater(), fresh->GetTileUpdater());
}

TEST_F(TilesTest, ClearAllPassesAPlatformFailureToItsCaller) {
  NotificationLog::FailCallsForTest(true);
  EXPECT_THROW(tiles->ClearAll(), platform::Exception);
  NotificationLog::FailCallsForTest(false);
}

TEST_F(TilesTest, AMessageAlsoFillsAMessageTileWithoutTileContent) {
  auto contact = toast_test::MakeContact(velkin_, u"a@velkin.net");
  auto args = platform::make<GUI::CIncommingMessageEventArgs>();
  args->Contact(contact);
  args->SimpleText(u"hi");
  Hub()->Raise(Hub()->IncommingMessage, args);
  auto log = NotificationLog::Get();
  EXPECT_EQ(log.toasts.size(), 1u);
  EXPECT_EQ(log.tile_updates, 0u);
}

TEST_F(TilesTest, ChatActivationReasons1And5And12RecountOverEveryAccount) {
  auto accounts = toast_test::AddAccounts(*gui->GetIMContainer(),
                                          {{u"velkin", u"me@velkin.net"}, {u"tazu", u"100200"}, {u"tazu", u"555"}});
  ASSERT_EQ(accounts.size(), 3u);
  auto a = toast_test::AddListedContact(accounts[0], u"a@velkin.net");
  auto b = toast_test::AddListedContact(accounts[1], u"300400");
  toast_test::AddListedContact(accounts[1], u"300401");  // never had a count
  a->UnreadMessageCount(2);
  b->UnreadMessageCount(3);
  for (std::int32_t reason : {1, 5, 12}) {
    SCOPED_TRACE(reason);
    NotificationLog::ResetForTest();
    auto args = platform::make<GUI::CContactChatActivationArgs>();
    args->Reason = reason;
    Hub()->Raise(Hub()->ContactChatActivation, args);
    EXPECT_EQ(NotificationLog::Get().badge, String(u"<badge value=\"5\"/>"));
  }
}

TEST_F(TilesTest, OtherReasonsLeaveTheBadgeAlone) {
  auto accounts = toast_test::AddAccounts(*gui->GetIMContainer(), {{u"velkin", u"me@velkin.net"}});
  toast_test::AddListedContact(accounts[0], u"a@velkin.net")->UnreadMessageCount(4);
  for (std::int32_t reason : {0, 2, 3, 4, 7, 11, 13}) {
    auto args = platform::make<GUI::CContactChatActivationArgs>();
    args->Reason = reason;
    Hub()->Raise(Hub()->ContactChatActivation, args);
  }
  auto log = NotificationLog::Get();
  EXPECT_EQ(log.badge_updates, 0u);
  EXPECT_EQ(log.badge_clears, 0u);
}

TEST_F(TilesTest, ReadingTheLastUnreadMessageClearsTheBadge) {
  auto accounts = toast_test::AddAccounts(*gui->GetIMContainer(), {{u"velkin", u"me@velkin.net"}});
  auto a = toast_test::AddListedContact(accounts[0], u"a@velkin.net");
  a->UnreadMessageCount(3);
  a->UnreadMessageCount(4);  // reason 12 from the contact itself
  EXPECT_EQ(NotificationLog::Get().badge, String(u"<badge value=\"4\"/>"));
  a->UnreadMessageCount(0);  // reason 5
  auto log = NotificationLog::Get();
  EXPECT_TRUE(log.badge.IsEmpty());
  EXPECT_EQ(log.badge_clears, 1u);
  EXPECT_EQ(log.badge_updates, 1u);
}

TEST_F(TilesTest, NoContactsAtAllClearsTheBadge) {
  toast_test::AddAccounts(*gui->GetIMContainer(), {{u"velkin", u"me@velkin.net"}});
  auto args = platform::make<GUI::CContactChatActivationArgs>();
  args->Reason = 1;
  Hub()->Raise(Hub()->ContactChatActivation, args);
  EXPECT_EQ(NotificationLog::Get().badge_clears, 1u);
  EXPECT_EQ(NotificationLog::Get().badge_updates, 0u);
}

TEST_F(TilesTest, TileDescriptionsHaveTheirRuntimeNames) {
  EXPECT_EQ(platform::make<GUI::CTileBase>()->GetRuntimeClassName(), String(u"GUI.CTileBase"));
  EXPECT_EQ(platform::make<GUI::CTileMessage>()->GetRuntimeClassName(), String(u"GUI.CTileMessage"));
  EXPECT_EQ(platform::make<GUI::CTileComplex>()->GetRuntimeClassName(), String(u"GUI.CTileComplex"));
  EXPECT_FALSE(platform::make<GUI::CTileComplex>()->Contacts);
}

}  // namespace

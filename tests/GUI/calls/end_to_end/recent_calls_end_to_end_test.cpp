// The call log end to end: the core's "recent_calls" answer goes from the
// root dispatcher through the real GUI dispatcher to the account, whose
// collection the account's call log list shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/calls/recent_calls_list.h"
#include "GUI/main/gui_types.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/im_container.h"
#include "platform/core/box.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using platform::Ref;
using velkin_test::GuiEndToEnd;
using Names = std::vector<std::string>;

// The fixture registers the GUI types and writes the string table in its constructor, so both are
// in place before a test calls Start on the rig. A test then signs an account in, lists its
// contacts, hands a notice to the root dispatcher and reads the result from the account's list
// control.
class RecentCallsEndToEndTest : public ::testing::Test {
 protected:
  RecentCallsEndToEndTest() {
    GUI::RegisterProgramTypes();
    strings_.CopyThePackage();
    strings_.Write("en-US", {{"call_direction_incoming", "incoming call"}});
  }

  // Declared before the rig, so the table is built first and destroyed last, and the rig never
  // outlives its texts.
  velkin_test::ScopedStringTable strings_;
  GuiEndToEnd rig_;
};

TEST_F(RecentCallsEndToEndTest, TheCoresAnswerFillsTheAccountsCallLog) {
  rig_.Start();
  rig_.SignIn(u"ann", u"velkin");
  auto account = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
  ASSERT_TRUE(account);
  auto session = rig_.Session(u"ann", u"velkin");
  ASSERT_TRUE(session);
  // Only carl and dora become contacts of the account. The login "nobody" used further down stays
  // unlisted on purpose, so its record can make no row.
  for (const char16_t* login : {u"carl", u"dora"}) {
    auto contact = account->CreateContact();
    contact->Login(login);
    account->GetContacts()->SetContact(u"Friends", contact);
  }
  Names changes;
  rig_.Gui().GetNotificationManager()->RecentCallsItemsChanged.add(
      [&changes](const Ref<platform::Object>&, const Ref<GUI::CRecentCallsItemsChangedArgs>& a) {
        changes.push_back(a->ListName().ToUtf8() + "/" + std::to_string(a->ItemCount()));
      });
  // The list asks the core for the log once, when it is made.
  auto list = account->ActiveControls()->RecentCallsList();
  ASSERT_TRUE(list);
  rig_.Settle();
  ASSERT_EQ(list->Items(), account->RecentCalls());
  // Forgets what the sign-in and the list's own first request caused, so the last entry checked at
  // the end can only come from the answer sent below.
  changes.clear();

  auto records = platform::make<GUI::CObjectsCustomList>();
  std::int64_t id = 1;
  // Ids run from 1 to 4 and each duration equals its id. Carl has records 1 and 3, so his row must
  // read 00:03 if the later record wins. Four records end as two rows: carl's pair shares one and
  // "nobody" is dropped.
  for (const char16_t* login : {u"carl", u"dora", u"carl", u"nobody"}) {
    records->Add(velkin_test::CallHistoryRecord(id, {.contact_login = login, .duration = static_cast<std::uint32_t>(id)}));
    ++id;
  }
  auto notice = platform::make<GUI::CValueContainer>();
  // The session adds its login data to the notice before the records go in. The root dispatcher
  // gets nothing but this notice.
  rig_.OnRoot([&] { session->WriteLoginData(notice); });
  notice->SetValue(u"recent_calls", records);
  rig_.OnRoot([&] { rig_.Root()->OnRecentCalls(notice); });
  rig_.Settle();

  ASSERT_EQ(list->ItemsCount(), 2);
  auto top = Ref<GUI::CRecentCallDataItem>(platform::as<GUI::CRecentCallDataItem>(list->LastCall()));
  ASSERT_TRUE(top);
  EXPECT_EQ(top->Contact()->Login(), u"carl");
  EXPECT_EQ(top->StatusText().ToUtf8(), "Incoming call,  00:03");
  EXPECT_EQ(list->mpNoCallsText->Visibility(), platform::xaml::Visibility::Collapsed);
  ASSERT_FALSE(changes.empty());
  // Only the last notification is compared, so the number of notifications raised while the rows
  // go in is left open.
  EXPECT_EQ(changes.back(), "ann/2");
}

}  // namespace

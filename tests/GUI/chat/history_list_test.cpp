// The history list: the row factory's table, the two cursors, the three
// loaders, and damaged records skipped while the others load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/chat/history_messages_list.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "platform/core/box.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/gui/scoped_string_table.h"

namespace history_list_test {
namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
using velkin_test::HistoryRecord;
using Names = std::vector<std::string>;

// Gives a null item the name "none", so a table row can expect "no row" in the same way as it
// expects a class name.
std::string KindOf(const Ref<CHistoryMessageDataItem>& item) {
  return item ? item->GetRuntimeClassName().ToUtf8() : "none";
}

// The account knows one contact, bob, so the tests can tell a login that resolves from one that
// does not. Rows are built from records or straight from headers, and the list under test is
// always a local of the test, so no cursor position passes from one test to the next.
class HistoryListTest : public ::testing::Test {
 protected:
  // The string table is written before any row exists, because an authorization row takes its text
  // from add_contact_default_text, and FactoryTable creates such a row.
  HistoryListTest() {
    strings_.Write("en-US", {{"add_contact_default_text", "Please add me"}});
    account_ = model_test::VelkinAccount();
    bob_ = account_->CreateContact();
    bob_->Login(u"bob");
    account_->GetContacts()->SetContact(String(), bob_);
  }

  // Restarts the forward cursor with First and leaves it at the end. A caller that wants to walk
  // the same list afterwards has to call First again before Next.
  static std::vector<std::int64_t> Forward(CHistoryMessagesList& list) {
    std::vector<std::int64_t> ids;
    for (auto item = list.First(); item; item = list.Next()) ids.push_back(item->Header()->MessageId());
    return ids;
  }

  // Members are destroyed in reverse order, so the string table and the dispatcher outlive the
  // account and the contact declared below them.
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CBaseIM> account_;
  Ref<CContact> bob_;
};

TEST_F(HistoryListTest, FactoryTable) {
  // Types 3, 5 and 6 share one row class. The values 9, -1 and 99 lie outside the table and must
  // give a null row, not an exception.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "GUI.CHistoryMessageRtfDataItem"},  {1, "GUI.CAuthMessageDataItem"},
      {2, "GUI.CSmsMessageDataItem"},         {3, "GUI.CFileSharingMessageDataItem"},
      {4, "GUI.CCallMessageDataItem"},        {5, "GUI.CFileSharingMessageDataItem"},
      {6, "GUI.CFileSharingMessageDataItem"}, {7, "GUI.MultichatSystemMessageDataItem"},
      {8, "GUI.CFileTransferDataItem"},       {9, "none"},
      {-1, "none"},                           {99, "none"},
  };
  for (const auto& [type, kind] : cases) {
    // The fourth argument is the type and the fifth the direction. Both are plain integers, so
    // swapping them would still compile and would make every case ask for type 0.
    auto header = make<CHistoryMessageHeader>(bob_, String(), 0, type, 0, String());
    auto item = CHistoryMessageFactory().CreateItem(header);
    EXPECT_EQ(KindOf(item), kind) << type;
    // The row has to hand back the header it was created from. The check is guarded because the
    // types outside the table give no row to ask.
    if (item) EXPECT_EQ(item->Header(), header);
  }
  EXPECT_EQ(CHistoryMessageFactory().CreateItem(nullptr), nullptr);
}

TEST_F(HistoryListTest, CursorsWalkBothWaysIndependently) {
  // On an empty list all four cursor calls answer null, including Next and Prev without a First or
  // Last before them.
  CHistoryMessagesList empty;
  EXPECT_EQ(empty.First(), nullptr);
  EXPECT_EQ(empty.Last(), nullptr);
  EXPECT_EQ(empty.Next(), nullptr);
  EXPECT_EQ(empty.Prev(), nullptr);
  EXPECT_EQ(empty.Count(), 0u);

  CHistoryMessagesList list;
  std::vector<Ref<CHistoryMessageDataItem>> rows;
  for (std::int64_t id : {1, 2, 3}) {
    auto header = make<CHistoryMessageHeader>(bob_, String(), 0, 0, 0, String());
    header->MessageId(id);
    rows.push_back(make<CHistoryMessageRtfDataItem>(header));
  }
  // The rows go in out of order: 2 and 3 at the back, then 1 at the front, which gives 1, 2, 3.
  // Both push methods are therefore needed for the order checked below.
  list.PushBack(rows[1]);
  list.PushBack(rows[2]);
  list.PushFront(rows[0]);
  EXPECT_EQ(list.Count(), 3u);
  // Filling the list does not start a cursor. With three rows present, Next still gives null until
  // First has been called, and Prev until Last has.
  EXPECT_EQ(list.Next(), nullptr);  // before any First
  EXPECT_EQ(list.Prev(), nullptr);  // before any Last

  EXPECT_EQ(list.First(), rows[0]);
  // From here the two walks are interleaved. The forward cursor stands on row 1 and the backward
  // one on row 3, so Next and Prev both arrive at row 2. With one shared position, Next after Last
  // would already be null.
  EXPECT_EQ(list.Last(), rows[2]);
  EXPECT_EQ(list.Next(), rows[1]);
  EXPECT_EQ(list.Prev(), rows[1]);
  EXPECT_EQ(list.Next(), rows[2]);
  EXPECT_EQ(list.Prev(), rows[0]);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Next(), nullptr);  // stays at the end
  EXPECT_EQ(list.Prev(), nullptr);
  EXPECT_EQ(list.Prev(), nullptr);  // stays at the first

  // A forward walk that has not ended reaches rows appended meanwhile.
  EXPECT_EQ(list.First(), rows[0]);
  EXPECT_EQ(list.Next(), rows[1]);
  // The cursor now stands on the last row, but the walk has not yet returned null. That is the
  // state in which a row appended next must still be reached.
  EXPECT_EQ(list.Next(), rows[2]);
  auto later = make<CHistoryMessageRtfDataItem>(make<CHistoryMessageHeader>());
  list.PushBack(later);
  EXPECT_EQ(list.Next(), later);
  EXPECT_EQ(list.Next(), nullptr);
}

// Ten entries go in and three rows come out. Each bad entry fails at a different stage, and good
// records stand before, between and after them, so a loader that stopped at the first failure
// would lose the last row.
TEST_F(HistoryListTest, RecordsOfOneContactLoadInOrderKeepingDuplicatesAndSkippingDamage) {
  auto records = make<CObjectsCustomList>();
  records->Add(HistoryRecord({.message_id = 0, .type = 0, .simple_text = u"first"}));
  records->Add(HistoryRecord({.message_id = 5, .type = 99}));  // no row kind: skipped
  records->Add(HistoryRecord({.message_id = 6, .type = 2}, {{u"phone", platform::box(String(u"+1"))}}));
  // Starts from a complete header and takes away only the time, a key the header reader insists
  // on. The resulting exception must cost this record alone and not end the load.
  auto no_time = velkin_test::HistoryHeader({.message_id = 7});
  no_time->SetValue(u"time", nullptr);
  records->Add(model_test::Notice({{u"history_message_header", no_time}}));       // damaged header
  records->Add(model_test::Notice({{u"rtf", model_test::S(u"no header")}}));      // no header
  records->Add(model_test::Notice({{u"history_message_header", model_test::S(u"text")}}));  // not a container
  records->Add(platform::box(String(u"not a record")));                            // not a container
  records->Add(nullptr);                                                          // missing element
  // The header is good and type 7 has a row class, so this record fails only when the row reads
  // its own fields. A row already created must then be left out of the list.
  records->Add(HistoryRecord({.message_id = 8, .type = 7}));  // group-chat notice without its type: damaged
  records->Add(HistoryRecord({.message_id = 6, .type = 0}, {{u"rtf", model_test::S(u"{r}")}}));  // same id again
  CHistoryMessagesList list;
  list.AddRecords(records, bob_);
  // Id 6 appears twice because the list does not merge equal ids. Ids 5, 7 and 8 belong to skipped
  // records.
  EXPECT_EQ(Forward(list), (std::vector<std::int64_t>{0, 6, 6}));
  // Forward has left the cursor at the end, so the walk starts anew here. The two Next calls below
  // rely on it.
  auto first = list.First();
  // IsFirst follows the message id and not the place in the list: it holds for 0, while an id such
  // as 17 gives false.
  EXPECT_TRUE(first->IsFirst());
  EXPECT_EQ(first->Header()->Contact(), bob_);
  auto sms = platform::as<CSmsMessageDataItem>(list.Next());
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->PhoneNumber(), u"+1");
  auto text = platform::as<CHistoryMessageRtfDataItem>(list.Next());
  EXPECT_EQ(text->Rtf(), u"{r}");

  // A null collection adds nothing and leaves the rows already loaded in place.
  list.AddRecords(nullptr, bob_);
  EXPECT_EQ(list.Count(), 3u);
}

TEST_F(HistoryListTest, AddRecordNeedsBothRecordAndContact) {
  CHistoryMessagesList list;
  list.AddRecord(nullptr, bob_);
  // An otherwise default record is used, so it is the null contact that keeps the row out. The
  // call with bob below shows that a similar record loads once a contact is given.
  list.AddRecord(HistoryRecord({}), nullptr);
  EXPECT_EQ(list.Count(), 0u);
  list.AddRecord(HistoryRecord({.message_id = 3}), bob_);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.First()->Header()->Contact(), bob_);
}

TEST_F(HistoryListTest, MixedRecordsFindTheirContactsByLogin) {
  auto records = make<CObjectsCustomList>();
  // A whole call record: the row takes its login only from a record it can read.
  records->Add(HistoryRecord({.message_id = 1, .type = 4},
                             {{u"contact_login", model_test::S(u"bob")},
                              {u"call_type", platform::box<std::uint32_t>(0)},
                              {u"call_state", platform::box<std::uint32_t>(5)},
                              {u"call_end_reason", platform::box<std::uint32_t>(1)},
                              {u"call_duration", platform::box<std::uint32_t>(0)},
                              {u"call_id", platform::box(platform::Guid::NewGuid())},
                              {u"time", platform::box<std::int64_t>(0)}}));
  // The login matches no contact and the call fields are left out. Unlike the incomplete
  // group-chat notice in the test above, such a call record still yields a row.
  records->Add(HistoryRecord({.message_id = 2, .type = 4}, {{u"contact_login", model_test::S(u"stranger")}}));
  // With no contact_login at all there is nothing to look up, and the row is kept without a
  // contact.
  records->Add(HistoryRecord({.message_id = 3, .type = 4}));
  CHistoryMessagesList list;
  list.AddHistory(records, account_);
  ASSERT_EQ(list.Count(), 3u);
  auto known = platform::as<CCallMessageDataItem>(list.First());
  ASSERT_TRUE(known);
  EXPECT_EQ(known->Header()->Contact(), bob_);
  EXPECT_EQ(known->ContactLogin(), u"bob");
  auto stranger = list.Next();
  EXPECT_EQ(stranger->Header()->Contact(), nullptr);  // still a row, without contact
  EXPECT_TRUE(stranger->Sender().IsEmpty());
  EXPECT_EQ(list.Next()->Header()->Contact(), nullptr);

  CHistoryMessagesList without_account;
  // Without an account no login can be resolved, yet all three records still become rows. A
  // missing account costs the contacts, not the history.
  without_account.AddHistory(records, nullptr);
  EXPECT_EQ(without_account.Count(), 3u);
}

}  // namespace
}  // namespace history_list_test

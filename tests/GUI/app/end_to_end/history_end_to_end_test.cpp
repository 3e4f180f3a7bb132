// A contact's history end to end: records stored through the core's
// history store for a test session's contact reach the chat's rows through
// the real root and GUI dispatchers when the contact asks for its history.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/chat/history_messages_list.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/im_container.h"
#include "core/model/history/history_messages.h"
#include "platform/core/box.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/scoped_string_table.h"

namespace history_end_to_end_test {
namespace {

using platform::Ref;
using platform::String;

// The string table is declared before the rig, so it is constructed first and destroyed last, and
// its files outlast the dispatchers. SignIn has to run before Store, because it fills the storage
// key the records are filed under.
class HistoryEndToEndTest : public ::testing::Test {
 protected:
  HistoryEndToEndTest() {
    strings_.Write("en-US", {{"add_contact_default_text", "Please add me"}});
    strings_.CopyThePackage();  // the chat windows load their views
  }

  // Logs ann in on the product network with carl in her list.
  void SignIn() {
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    ASSERT_TRUE(account_);
    session_ = rig_.Session(u"ann", u"velkin");
    ASSERT_TRUE(session_);
    // Carl is created on the root thread, where the session lives. The storage key is read in the
    // same step and kept, so that Store can use it later from the test thread.
    rig_.OnRoot([this] {
      auto group = velkin_test::AddVelkinGroup(*session_, u"home", 1);
      auto carl = session_->CreateContact(session_->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
      carl->SetLogin(XOBRA_CString(u"carl"));
      session_->AddContactToTree(carl, group);
      storage_key_ = session_->GetStorageKey();
    });
    // The report must follow the change to the tree: the GUI learns of carl from it, and
    // FindContact would otherwise return nothing.
    rig_.ReportContactList(session_);
    rig_.Settle();
    carl_ = account_->GetContacts()->FindContact(u"carl");
    ASSERT_TRUE(carl_);
  }

  // Direction 0 means received, with carl as the sender; the tests pass 1 for messages sent by
  // ann.
  void Store(const std::shared_ptr<XOBRA_CHistoryMessage>& record, const char16_t* text, std::int32_t direction) {
    record->m_header.m_account = storage_key_;
    record->m_header.m_contact = XOBRA_CString(u"carl");
    // All records share one time, so the order of the rows cannot come from their timestamps and
    // must follow the order of storing.
    record->m_header.m_time = 130000000000000000LL;
    record->m_header.m_from = XOBRA_CString(direction == 0 ? u"carl" : u"ann");
    record->m_header.m_direction = direction;
    record->m_header.m_simpleText = XOBRA_CString(text);
    rig_.Store().AppendHistoryMessage(record);
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::GuiEndToEnd rig_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
  XOBRA_CString storage_key_;
  Ref<GUI::CContact> carl_;
};

TEST_F(HistoryEndToEndTest, StoredRecordsBecomeTheChatsRowsInStoreOrder) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  auto first = std::make_shared<XOBRA_CHistoryMessageRtf>();
  first->m_rtf = XOBRA_CString(u"{\\rtf1 hello}");
  // The spaces and the line break around the text are deliberate: the row is expected to show it
  // trimmed, as "hello".
  Store(first, u"  hello\r\n", 0);
  auto sms = std::make_shared<XOBRA_CHistoryMessageSms>();
  sms->m_phone = XOBRA_CString(u"+4912345");
  Store(sms, u"an sms", 1);
  auto last = std::make_shared<XOBRA_CHistoryMessageRtf>();
  Store(last, u"bye", 1);

  carl_->RequestHistory(nullptr);
  const auto& block = carl_->ActiveControls()->MessageBlock();
  // The history arrives asynchronously and Rows can still be null at first, so the condition tests
  // for that before it asks for the size.
  ASSERT_TRUE(rig_.PumpUntil([&] { return block->History()->Rows() && block->History()->Rows()->Size() == 3; }));
  const auto rows = block->History()->Rows();
  auto row = [&](std::uint32_t i) { return platform::as<GUI::CHistoryMessageDataItem>(rows->GetAt(i)); };
  auto text = platform::as<GUI::CHistoryMessageRtfDataItem>(row(0));
  ASSERT_TRUE(text);
  // The first stored record gets id 0, and the row's key is that id as text, "0".
  EXPECT_EQ(text->Header()->MessageId(), 0);
  EXPECT_TRUE(text->IsFirst());
  EXPECT_EQ(text->GetKey(), u"0");
  EXPECT_EQ(text->Header()->Contact(), carl_);
  EXPECT_EQ(text->RichText()->SimpleText(), u"hello");
  EXPECT_EQ(text->Rtf(), u"{\\rtf1 hello}");
  EXPECT_EQ(text->GetStyleName(), u"InboundMessageRtf");
  auto phone = platform::as<GUI::CSmsMessageDataItem>(row(1));
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->PhoneNumber(), u"+4912345");
  EXPECT_EQ(phone->GetStyleName(), u"OutboundMessageSms");
  EXPECT_FALSE(phone->IsFirst());
  EXPECT_EQ(row(2)->Header()->SimpleText(), u"bye");
  // The later id is only required to be greater, which fixes the order without relying on
  // consecutive numbers.
  EXPECT_GT(row(2)->Header()->MessageId(), phone->Header()->MessageId());
  // Of the three records only the first has direction 0, so it stays the last incoming message
  // although two sent ones follow it.
  EXPECT_EQ(carl_->LastIncomingMessage()->MessageId(), 0);
}

}  // namespace
}  // namespace history_end_to_end_test

// Messages stored through a real history store: what a delivery or a send
// leaves in the conversation's file reads back as the records the messages
// built, in order, with their fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/model/history/history.h"
#include "core/model/history/history_file_messages.h"
#include "core/model/history/history_messages.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/messages/im_sms_service_messages.h"
#include "core/model/messages/im_text_message.h"
#include "platform/storage/data_root.h"
#include "tests/core/model/messages/message_fakes.h"

namespace {

using msgtest::FakeMessageSession;
using msgtest::FakeRootDispatcher;
using msgtest::kTime;

// The messages in these tests never set an account; it comes from the session. Stored() looks
// records up by this value, so it has to equal the account of the fake session's login, or the
// lists come back empty.
const XOBRA_CString kAccount(u"me@velkin.ua###velkin");
const XOBRA_CString kContact(u"friend@velkin.ua");

// The fake store, with its history calls going to a real history store.
class HistorySettings : public msgtest::FakeSettings {
 public:
  // The record goes to the fake's own list first and then, as the same shared object, into the
  // real history.
  void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    msgtest::FakeSettings::AppendHistoryMessage(record);
    history.AddMessage(record);
  }
  bool SaveHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact, const XOBRA_CString& name,
                       const platform::Ref<platform::storage::IRandomAccessStream>& stream) override {
    return history.SavePreview(account, contact, name, stream);
  }

  // Public so that the fixture can read the conversation back directly.
  XOBRA_CHistory history;
};

class StoredMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // the last part of the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "velkin-msg-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    // A fatal failure here ends SetUp before the data root and the store are changed.
    ASSERT_NE(made, nullptr);
    base_ = made;
    // Set before any message is stored, so the history's files land in the temporary directory
    // that TearDown deletes.
    platform::storage::SetDataRoot(base_ / "root");
    // Whether a piece of text counts as a file link depends on this list. The split test relies on
    // files.velkin.ua being in it.
    XOBRA_SetFileLinkHosts({XOBRA_CString(u"files.velkin.ua"), XOBRA_CString(u"files.tazu.net"),
                            XOBRA_CString(u"tazu.net")});
    settings_ = std::make_shared<HistorySettings>();
    // The settings store is shared by the whole process. The one that was in place is kept here
    // and put back in TearDown.
    previous_ = XOBRA_SetSettings(settings_);
  }
  void TearDown() override {
    // The store is taken out of use and the data root reset before the directory under them is
    // deleted.
    XOBRA_SetSettings(previous_);
    platform::storage::SetDataRoot({});
    std::error_code ec;
    // The overload with an error code does not throw, so a failed deletion cannot break the
    // teardown.
    std::filesystem::remove_all(base_, ec);
  }

  // Reads through the history and not through the fake's list of records, so the tests see what
  // the store gives back for this account and contact.
  std::vector<std::shared_ptr<XOBRA_CHistoryMessage>> Stored() {
    XOBRA_CHistoryMessagesList list;
    settings_->history.GetMessages(-1, kAccount, kContact, 20, list);
    return {list.begin(), list.end()};
  }

  std::filesystem::path base_;
  std::shared_ptr<HistorySettings> settings_;
  std::shared_ptr<XOBRA_ISettings> previous_;
  FakeRootDispatcher dispatcher_;
  std::shared_ptr<FakeMessageSession> session_ = FakeMessageSession::Create();
};

// The one text becomes three records: "see", the file 0AF3 and "now". The spaces next to the link
// belong to neither text part.
TEST_F(StoredMessagesTest, SplitTextReadsBackAsItsParts) {
  auto message = std::make_shared<XOBRA_CIMTextMessage>(XOBRA_IMMessageIncoming);
  message->SetText(XOBRA_CString(u"see www.files.velkin.ua/get/0AF3 now"));
  message->SetContactLogin(kContact);
  message->SetSender(XOBRA_CString(u"author@velkin.ua"));
  message->SetTime(kTime);
  ASSERT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);

  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  // A record of another class makes the cast null, which the assertion below stops before any
  // field is read.
  auto before = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(stored[0]);
  auto file = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(stored[1]);
  auto after = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(stored[2]);
  ASSERT_TRUE(before && file && after);
  EXPECT_EQ(before->m_header.m_simpleText, u"see");
  EXPECT_EQ(after->m_header.m_simpleText, u"now");
  // Each part takes direction, time and sender from the received message, the file part included.
  for (const auto& record : stored) {
    EXPECT_EQ(record->m_header.m_direction, 0);
    EXPECT_EQ(record->m_header.m_time, kTime);
    EXPECT_EQ(record->m_header.m_from, u"author@velkin.ua");
  }
  EXPECT_EQ(file->m_header.m_type, 6);
  EXPECT_EQ(file->m_fileId, u"0AF3");
  // The link is kept as it was typed, without a scheme added in front.
  EXPECT_EQ(file->m_originalUrl, u"www.files.velkin.ua/get/0AF3");
  EXPECT_EQ(file->m_messageState, 0);
  EXPECT_EQ(file->m_uploadType, 2);
  // The transfer id the session matches events by is the stored one.
  ASSERT_EQ(session_->filesFetched.size(), 1u);
  // The id is handed back through the argument. It must equal the stored operation id, or a later
  // transfer event could not be matched to its history record.
  platform::Guid transferId;
  session_->filesFetched[0]->GetTransferId(transferId);
  EXPECT_EQ(transferId, file->m_operationGuid);
}

TEST_F(StoredMessagesTest, OutgoingMessagesReadBack) {
  XOBRA_CIMSmsMessage sms(XOBRA_IMMessageOutgoing);
  sms.SetContactLogin(kContact);
  sms.SetText(XOBRA_CString(u"sms"));
  sms.SetSmsNumber(XOBRA_CString(u"+380501234567"));
  sms.SetTime(kTime);
  // Send answers 0 although the message is stored, so the result says nothing about the history.
  EXPECT_EQ(sms.Send(session_.get()), 0);

  XOBRA_CIMUploadFileMessage upload(XOBRA_IMMessageOutgoing);
  upload.SetContactLogin(kContact);
  upload.SetFilePath(XOBRA_CString(u"/pics/a.png"));
  // The id is random, so finding it again as the record's operation id below cannot be a
  // coincidence.
  upload.SetFileId(platform::Guid::NewGuid());
  upload.SetSize(77);
  // The three messages get increasing times, in the order in which their records are expected
  // back.
  upload.SetTime(kTime + 1);
  EXPECT_EQ(upload.Send(session_.get()), 0);

  // No sender is set on this message: the stored record takes its sender from the contact login,
  // as checked at the end.
  XOBRA_CIMAuthMessage auth(XOBRA_IMMessageIncoming);
  auth.SetContactLogin(kContact);
  auth.SetText(XOBRA_CString(u"www.files.velkin.ua/get/1 please"));
  auth.SetTime(kTime + 2);
  EXPECT_EQ(auth.Deliver(&dispatcher_, session_.get()), 1);

  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  auto smsRecord = std::dynamic_pointer_cast<XOBRA_CHistoryMessageSms>(stored[0]);
  auto uploadRecord = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(stored[1]);
  // A stored authorization request reads back as a text record of type 1.
  auto authRecord = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(stored[2]);
  ASSERT_TRUE(smsRecord && uploadRecord && authRecord);
  EXPECT_EQ(smsRecord->m_header.m_type, 2);
  EXPECT_EQ(smsRecord->m_header.m_direction, 1);
  EXPECT_EQ(smsRecord->m_phone, u"+380501234567");
  EXPECT_EQ(uploadRecord->m_header.m_type, 5);
  EXPECT_EQ(uploadRecord->m_filePath, u"/pics/a.png");
  EXPECT_EQ(uploadRecord->m_operationGuid, upload.GetFileId());
  EXPECT_EQ(uploadRecord->m_fileSize, 77);
  // An upload that has just been sent is stored in state 1, while the received file in the test
  // above starts at 0.
  EXPECT_EQ(uploadRecord->m_messageState, 1);
  // The authorization request with a link is stored whole, as a request.
  EXPECT_EQ(authRecord->m_header.m_type, 1);
  EXPECT_EQ(authRecord->m_header.m_simpleText, u"www.files.velkin.ua/get/1 please");
  EXPECT_EQ(authRecord->m_header.m_from, kContact);
}

}  // namespace

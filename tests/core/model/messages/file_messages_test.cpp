// The file-sharing download message, the upload, SMS and service messages,
// and the factory that makes outgoing messages from GUI requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/model/history/history_file_messages.h"
#include "core/model/history/history_messages.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/messages/im_sms_service_messages.h"
#include "core/model/messages/message_state.h"
#include "core/runtime/crypto/hashes.h"
#include "core/model/messages/im_file_data.h"
#include "platform/clock/clock.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "tests/core/model/messages/message_fakes.h"

namespace {

using msgtest::FakeMessageSession;
using msgtest::FakeRootDispatcher;
using msgtest::KeysOf;
using msgtest::ScopedFakeSettings;
using msgtest::TextOf;
using msgtest::kTime;

// Deliberately different from kTime, so a check can tell a value read from the clock from one
// copied out of the message.
constexpr std::int64_t kNow = 131000000000000000LL;

// GoogleTest builds a new fixture for each test, so the fakes start empty. The event log is a
// static shared by all tests in the process, and it is the constructor of settings_ that clears
// it. Members are destroyed in reverse order, so the session and dispatcher go before the previous
// settings store is put back and the clock is released.
class FileMessagesTest : public ::testing::Test {
 protected:
  platform::ScopedTestClock clock_{kNow};

  // Builds an incoming download with a link, a file id and a contact, but no file info, so size,
  // name and content type stay at their defaults. It returns a shared pointer because Deliver
  // passes a shared pointer to this same message on to the session's SendFile.
  std::shared_ptr<XOBRA_CIMDownloadFileMessage> Download() {
    auto message = std::make_shared<XOBRA_CIMDownloadFileMessage>(
        XOBRA_IMMessageIncoming, XOBRA_CString(u"www.files.velkin.ua/get/0AF3"), XOBRA_CString(u"0AF3"),
        XOBRA_CString(u"friend@velkin.ua"));
    message->SetTime(kTime);
    message->SetSender(XOBRA_CString(u"author@velkin.ua"));
    auto container = platform::make<GUI::CValueContainer>();
    // The login data has to be in the container for the later report to carry im_login_data. The
    // upload report test sets no container, and that key is missing from its list.
    session_->WriteLoginData(container);
    message->SetContainer(container);
    return message;
  }

  ScopedFakeSettings settings_;
  FakeRootDispatcher dispatcher_;
  std::shared_ptr<FakeMessageSession> session_ = FakeMessageSession::Create();
};

TEST_F(FileMessagesTest, DownloadRunsItsWholeSequence) {
  auto message = Download();
  // Starts as a random, non-empty id, so finding it empty after the call proves that GetTransferId
  // wrote to it and did not just leave it alone.
  platform::Guid transferId = platform::Guid::NewGuid();
  message->GetTransferId(transferId);
  EXPECT_TRUE(transferId.IsEmpty());

  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);

  // The steps in their order: the record is stored, the fetch asked of the
  // session, the GUI told, and the received file counted once.
  EXPECT_EQ(msgtest::Events(),
            (std::vector<std::string>{"history", "fetch", "incoming_file_sharing", "stat"}));

  // The record: stored once, built as a download of the link.
  ASSERT_EQ(settings_->records.size(), 1u);
  // The store keeps base-class pointers. The cast checks which record class was built, and the
  // ASSERT below it stops the test before a null pointer is used.
  auto record = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(settings_->records[0]);
  ASSERT_TRUE(record);
  // The message keeps hold of the record it stored. The transfer id and a second delivery both
  // depend on this.
  EXPECT_EQ(record, message->GetHistoryRecord());
  EXPECT_EQ(record->m_header.m_type, 6);
  // For a download, the sender and the conversation's contact are separate header fields. The
  // account below them is the session's storage key, not its bare login.
  EXPECT_EQ(record->m_header.m_from, u"author@velkin.ua");
  EXPECT_EQ(record->m_header.m_contact, u"friend@velkin.ua");
  EXPECT_EQ(record->m_header.m_account, u"me@velkin.ua###velkin");
  EXPECT_EQ(record->m_header.m_time, kTime);
  // The request supplies no ids here, so both are made during delivery. They must differ, since
  // one names the transfer and the other the preview.
  EXPECT_FALSE(record->m_operationGuid.IsEmpty());
  EXPECT_FALSE(record->m_previewId.IsEmpty());
  EXPECT_NE(record->m_operationGuid, record->m_previewId);
  // 2 is the file kind of a message that was given no file info. With an image content type the
  // same field becomes 1, as a later test shows.
  EXPECT_EQ(record->m_uploadType, 2);
  EXPECT_EQ(record->m_messageState, 0);
  EXPECT_EQ(record->m_originalUrl, u"www.files.velkin.ua/get/0AF3");
  EXPECT_EQ(record->m_fileId, u"0AF3");
  // The id is available once the record exists. The same value goes out below as
  // operation_contact_upload_file_id, which ties the GUI's entry to the stored record.
  message->GetTransferId(transferId);
  EXPECT_EQ(transferId, record->m_operationGuid);

  // The fetch is asked of the session with this very message.
  ASSERT_EQ(session_->filesFetched.size(), 1u);
  EXPECT_EQ(session_->filesFetched[0], message);

  // The report.
  ASSERT_EQ(dispatcher_.calls.size(), 1u);
  EXPECT_EQ(dispatcher_.calls[0].operation, "incoming_file_sharing");
  const auto& container = dispatcher_.calls[0].container;
  // The sorted list is compared as a whole, so an added key fails the test just as a missing one
  // does.
  EXPECT_EQ(KeysOf(container),
            (std::vector<std::u16string>{u"contact_file_sharing_data", u"contact_login", u"im_login_data",
                                         u"message_from", u"rtf", u"simple_text", u"time"}));
  EXPECT_EQ(TextOf(container, u"contact_login"), u"friend@velkin.ua");
  // The message has no text of its own, so the link fills both the rich and the plain text.
  EXPECT_EQ(TextOf(container, u"rtf"), u"www.files.velkin.ua/get/0AF3");
  EXPECT_EQ(TextOf(container, u"simple_text"), u"www.files.velkin.ua/get/0AF3");
  EXPECT_EQ(platform::unbox<std::int64_t>(container->GetValue(u"time")), kTime);
  EXPECT_EQ(TextOf(container, u"message_from"), u"author@velkin.ua");
  auto sharing = platform::as<GUI::CValueContainer>(container->GetValue(u"contact_file_sharing_data"));
  ASSERT_TRUE(sharing);
  EXPECT_EQ(TextOf(sharing, u"operation_contact_download_file_original_url"), u"www.files.velkin.ua/get/0AF3");
  EXPECT_EQ(platform::unbox<platform::Guid>(sharing->GetValue(u"operation_contact_upload_file_id")),
            record->m_operationGuid);
  // One kind for "message_state" everywhere: the records' 64-bit value.
  EXPECT_TRUE(platform::is_box_of<std::int64_t>(sharing->GetValue(u"message_state")));
  // Starts at -1 because the expected state is 0. A read that left the variable untouched would
  // then fail the check.
  std::int32_t state = -1;
  EXPECT_TRUE(XOBRA_ReadMessageState(sharing, state));
  EXPECT_EQ(state, 0);
  // TextOf gives an empty string both for an empty value and for a key with no value, so either
  // one satisfies this check.
  EXPECT_EQ(TextOf(sharing, u"operation_contact_download_file_name"), u"");
  EXPECT_EQ(platform::unbox<std::int32_t>(sharing->GetValue(u"operation_contact_upload_type")), 2);
  EXPECT_TRUE(sharing->GetValue(u"history_message_header"));

  // The statistics record, once.
  ASSERT_EQ(settings_->statRecords.size(), 1u);
  // The fake pushes to statSessions and statRecords together, so equal indexes belong to the same
  // call.
  EXPECT_EQ(settings_->statSessions[0], session_.get());
  const auto& stat = *settings_->statRecords[0];
  // Statistics take the time from the clock, while the record and the report above carry the
  // message's own kTime.
  EXPECT_EQ(stat.Time, static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(stat.Type, 2u);
  EXPECT_EQ(stat.Direction, 0u);
  EXPECT_TRUE(stat.From.IsEmpty());  // the fake session has no login record
  EXPECT_EQ(stat.To, u"friend@velkin.ua");
  // The statistics hold the MD5 of the file id in hex, not the id itself. An MD5 digest is 16
  // bytes, which gives the 32 characters checked next.
  EXPECT_EQ(stat.Id, XOBRA_MD5HexOfString(XOBRA_CString(u"0AF3")));
  EXPECT_EQ(stat.Id.GetLength(), 32);
  EXPECT_EQ(stat.State, 3u);
  EXPECT_EQ(stat.FileSize, 0u);
}

TEST_F(FileMessagesTest, DownloadDeliveredTwiceKeepsItsRecord) {
  auto message = Download();
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  ASSERT_EQ(settings_->records.size(), 2u);
  // Compares pointers: the second delivery stores the same record object again and does not build
  // a new one. The transfer id already handed to the GUI therefore stays valid.
  EXPECT_EQ(settings_->records[0], settings_->records[1]);
}

TEST_F(FileMessagesTest, DownloadWithoutFileIdCountsAnEmptyId) {
  auto message = std::make_shared<XOBRA_CIMDownloadFileMessage>(XOBRA_IMMessageIncoming);
  message->SetContactLogin(XOBRA_CString(u"friend@velkin.ua"));
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  ASSERT_EQ(settings_->statRecords.size(), 1u);
  // An empty file id is not hashed. MD5 of empty input would still give 32 hex digits, so this
  // checks that the hash step is skipped and the id stays empty.
  EXPECT_TRUE(settings_->statRecords[0]->Id.IsEmpty());
}

// Each pointer is tested for null while the other is valid. Report must reject the call before it
// has any effect, so there is no GUI call, no fetch and no statistics record.
TEST_F(FileMessagesTest, DownloadReportNeedsBothArguments) {
  auto message = Download();
  EXPECT_EQ(message->Report(nullptr, session_.get()), 0);
  EXPECT_EQ(message->Report(&dispatcher_, nullptr), 0);
  EXPECT_TRUE(dispatcher_.calls.empty());
  EXPECT_TRUE(session_->filesFetched.empty());
  EXPECT_TRUE(settings_->statRecords.empty());
}

// A download is not built from GUI requests. Reading one returns 0, where the upload and SMS
// messages return 1, and the contact set earlier survives a request naming another.
TEST_F(FileMessagesTest, DownloadReadsNothingFromARequest) {
  auto message = Download();
  auto request = platform::make<GUI::CValueContainer>();
  request->SetValue(u"contact_login", platform::box(u"other"));
  EXPECT_EQ(message->ReadFromContainer(request), 0);
  EXPECT_EQ(message->GetContactLogin(), u"friend@velkin.ua");
}

TEST_F(FileMessagesTest, FileInfoFromAQaroRecord) {
  struct Case {
    const char16_t* mime;
    std::int32_t kind;
  };
  // An image type gives kind 1, a video type 0 and anything else here 2. The last case shows that
  // the comparison is case-sensitive: "Image/PNG" is not taken as an image and falls to 2.
  for (const auto& c : {Case{u"image/png", 1}, Case{u"video/mp4", 0}, Case{u"application/zip", 2},
                        Case{u"Image/PNG", 2}}) {
    qarotype::IMFileData data;
    data.id = XOBRA_CString(u"file-id");
    data.mimeType = XOBRA_CString(c.mime);
    data.thumbUrl = XOBRA_CString(u"http://t/1");
    data.url = XOBRA_CString(u"http://f/1");
    data.name = XOBRA_CString(u"name.bin");
    data.md5 = XOBRA_CString(u"abc");
    // Larger than an unsigned 32-bit integer can hold (4294967295). If the size passed through a
    // 32-bit field it would come out as 705032704 and fail the check below.
    data.size = 5000000000LL;
    XOBRA_CIMDownloadFileMessage message(XOBRA_IMMessageIncoming);
    message.SetFileInfo(&data);
    EXPECT_EQ(message.GetFileKind(), c.kind) << platform::Utf16ToUtf8(c.mime);
    EXPECT_EQ(message.GetSize(), 5000000000LL);
    EXPECT_EQ(message.GetLinkText(), u"http://f/1");
    EXPECT_EQ(message.GetThumbnailUrl(), u"http://t/1");
    EXPECT_EQ(message.GetMd5(), u"abc");
    EXPECT_EQ(message.GetFileName(), u"name.bin");
    EXPECT_EQ(message.GetContentType(), XOBRA_CString(c.mime));
    // The record's own id, "file-id", is not taken over as the message's file id. Callers set that
    // separately with SetFileId, as the next test does.
    EXPECT_TRUE(message.GetFileId().IsEmpty());
  }
  XOBRA_CIMDownloadFileMessage message(XOBRA_IMMessageIncoming);
  // A null record is accepted and leaves the defaults in place: kind 2 and an empty link.
  message.SetFileInfo(nullptr);
  EXPECT_EQ(message.GetFileKind(), 2);
  EXPECT_TRUE(message.GetLinkText().IsEmpty());
}

TEST_F(FileMessagesTest, DownloadRecordCarriesTheQaroFields) {
  qarotype::IMFileData data;
  data.mimeType = XOBRA_CString(u"image/jpeg");
  data.url = XOBRA_CString(u"http://f/2");
  data.thumbUrl = XOBRA_CString(u"http://t/2");
  data.name = XOBRA_CString(u"photo.jpg");
  data.md5 = XOBRA_CString(u"d41d8cd98f00b204e9800998ecf8427e");
  data.size = 1234;
  auto message = std::make_shared<XOBRA_CIMDownloadFileMessage>(XOBRA_IMMessageIncoming);
  message->SetFileInfo(&data);
  message->SetFileId(XOBRA_CString(u"7"));
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  auto record = message->GetHistoryRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->m_fileSize, 1234);
  // The kind worked out from "image/jpeg" ends up in both the history record and the statistics
  // type, so the two values must stay in step.
  EXPECT_EQ(record->m_uploadType, 1);
  EXPECT_EQ(record->m_thumbnailUrl, u"http://t/2");
  EXPECT_EQ(record->m_fileMd5, u"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(record->m_downloadFileName, u"photo.jpg");
  EXPECT_EQ(record->m_contentType, u"image/jpeg");
  ASSERT_EQ(settings_->statRecords.size(), 1u);
  EXPECT_EQ(settings_->statRecords[0]->Type, 1u);
  EXPECT_EQ(settings_->statRecords[0]->FileSize, 1234u);
}

// --- upload ---

TEST_F(FileMessagesTest, UploadReadsItsKeys) {
  // The stream, the file object and the two ids are kept in locals so that the test can follow the
  // same objects from the request through the message into the stored record.
  auto preview = platform::make<platform::storage::InMemoryRandomAccessStream>();
  const platform::Guid fileId = platform::Guid::NewGuid();
  const platform::Guid previewId = platform::Guid::NewGuid();
  auto request = platform::make<GUI::CValueContainer>();
  request->SetValue(u"contact_login", platform::box(u"friend@velkin.ua"));
  request->SetValue(u"simple_text", platform::box(u"photo"));
  request->SetValue(u"rtf", platform::box(u"{\\rtf1 p}"));
  // The boxed integer width matters: time and size are 64-bit, the upload type is 32-bit. The next
  // test shows that a size or type boxed in the other width is ignored.
  request->SetValue(u"time", platform::box(std::int64_t{kTime}));
  request->SetValue(u"operation_contact_upload_file_path", platform::box(u"/pics/a.png"));
  request->SetValue(u"operation_contact_upload_file_preview", platform::Ref<platform::Object>(preview));
  request->SetValue(u"operation_contact_upload_file_size", platform::box(std::int64_t{77}));
  request->SetValue(u"operation_contact_upload_type", platform::box(std::int32_t{1}));
  request->SetValue(u"operation_contact_upload_file_id", platform::box(fileId));
  request->SetValue(u"operation_contact_upload_file_preview_id", platform::box(previewId));
  // A file object for a path (nothing is read from the disk).
  auto file = platform::make<platform::storage::StorageFile>(std::filesystem::path("/pics/a.png"));
  request->SetValue(u"operation_contact_upload_file", platform::Ref<platform::Object>(file));

  XOBRA_CIMUploadFileMessage message(XOBRA_IMMessageOutgoing);
  EXPECT_EQ(message.ReadFromContainer(request), 1);
  EXPECT_EQ(message.GetContactLogin(), u"friend@velkin.ua");
  EXPECT_EQ(message.GetText(), u"photo");
  EXPECT_EQ(message.GetFilePath(), u"/pics/a.png");
  EXPECT_EQ(message.GetPreview().get(), preview.get());
  EXPECT_EQ(message.GetSize(), 77);
  EXPECT_EQ(message.GetUploadType(), 1);
  EXPECT_EQ(message.GetFile().get(), file.get());
  EXPECT_EQ(message.GetFileId(), fileId);
  EXPECT_EQ(message.GetPreviewId(), previewId);

  // Send returns 0 although the record is stored, so the test looks in the settings store for the
  // outcome.
  EXPECT_EQ(message.Send(session_.get()), 0);
  ASSERT_EQ(settings_->records.size(), 1u);
  auto record = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(settings_->records[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->m_header.m_type, 5);
  // With no sender set, the stored upload has the contact's login in m_from. Direction 1 marks it
  // as outgoing.
  EXPECT_EQ(record->m_header.m_from, u"friend@velkin.ua");
  EXPECT_EQ(record->m_header.m_direction, 1);
  EXPECT_EQ(record->m_header.m_simpleText, u"photo");
  EXPECT_EQ(record->m_filePath, u"/pics/a.png");
  // An upload reuses the ids from the request, unlike a download, which gets new ones. The GUI can
  // then match the record to the transfer it started.
  EXPECT_EQ(record->m_operationGuid, fileId);
  EXPECT_EQ(record->m_previewId, previewId);
  EXPECT_EQ(record->m_fileSize, 77);
  EXPECT_EQ(record->m_uploadType, 1);
  EXPECT_EQ(record->m_previewStream.get(), preview.get());
  EXPECT_EQ(record->m_file.get(), file.get());
  // A stored upload starts in state 1, where a download starts in 0. The container written below
  // must give the same number through XOBRA_ReadMessageState.
  EXPECT_EQ(record->m_messageState, 1);
  auto recordValues = platform::make<GUI::CValueContainer>();
  record->WriteToContainer(recordValues);
  std::int32_t state = 0;
  EXPECT_TRUE(XOBRA_ReadMessageState(recordValues, state));
  EXPECT_EQ(state, 1);
  // Each call builds a new record, unlike a repeated download delivery. Both temporaries live
  // until the end of the full expression, so two separate records cannot share an address.
  EXPECT_NE(message.MakeHistoryRecord(session_.get()), message.MakeHistoryRecord(session_.get()));
}

TEST_F(FileMessagesTest, UploadMissingKeysKeepDefaults) {
  XOBRA_CIMUploadFileMessage message(XOBRA_IMMessageOutgoing);
  auto request = platform::make<GUI::CValueContainer>();
  // Covers null values and values of the wrong type. Each is skipped without failing the read,
  // which still returns 1, and the field keeps its default: for example, a type boxed as 64-bit 9
  // leaves the upload type at 2.
  request->SetValue(u"operation_contact_upload_file_id", nullptr);  // present, null
  request->SetValue(u"operation_contact_upload_type", platform::box(std::int64_t{9}));  // another kind
  request->SetValue(u"operation_contact_upload_file_size", platform::box(std::int32_t{9}));  // another kind
  request->SetValue(u"operation_contact_upload_file_preview", platform::box(u"not a stream"));
  request->SetValue(u"operation_contact_upload_file", platform::box(std::int32_t{1}));
  request->SetValue(u"operation_contact_upload_file_path", platform::box(std::int32_t{1}));
  EXPECT_EQ(message.ReadFromContainer(request), 1);
  EXPECT_TRUE(message.GetFileId().IsEmpty());
  EXPECT_TRUE(message.GetPreviewId().IsEmpty());
  EXPECT_EQ(message.GetUploadType(), 2);
  EXPECT_EQ(message.GetSize(), 0);
  EXPECT_TRUE(message.GetFilePath().IsEmpty());
  EXPECT_FALSE(message.GetPreview());
  EXPECT_FALSE(message.GetFile());

  // Keys that are absent from a later request leave the fields as they were.
  auto first = platform::make<GUI::CValueContainer>();
  // The size becomes 10, and reading an empty request then leaves it at 10. ReadFromContainer does
  // not reset fields first, so a reused message carries over earlier values.
  first->SetValue(u"operation_contact_upload_file_size", platform::box(std::int64_t{10}));
  message.ReadFromContainer(first);
  message.ReadFromContainer(platform::make<GUI::CValueContainer>());
  EXPECT_EQ(message.GetSize(), 10);
}

TEST_F(FileMessagesTest, UploadReportKeys) {
  XOBRA_CIMUploadFileMessage message(XOBRA_IMMessageOutgoing);
  message.SetContactLogin(XOBRA_CString(u"friend@velkin.ua"));
  message.SetText(XOBRA_CString(u"t"));
  message.SetTime(kTime);
  EXPECT_EQ(message.Report(&dispatcher_, session_.get()), 1);
  ASSERT_EQ(dispatcher_.calls.size(), 1u);
  EXPECT_EQ(dispatcher_.calls[0].operation, "incoming_message");
  const auto& container = dispatcher_.calls[0].container;
  // An upload names the other party under operation_contact_target, where a download uses
  // contact_login, and it goes out through the ordinary incoming-message call.
  EXPECT_EQ(KeysOf(container),
            (std::vector<std::u16string>{u"operation_contact_target", u"rtf", u"simple_text", u"time"}));
  EXPECT_EQ(TextOf(container, u"operation_contact_target"), u"friend@velkin.ua");
  EXPECT_EQ(message.Report(nullptr, session_.get()), 0);
}

// --- SMS and service ---

TEST_F(FileMessagesTest, SmsReadsItsNumberAndIsStoredNotReported) {
  XOBRA_CIMSmsMessage message(XOBRA_IMMessageOutgoing);
  auto request = platform::make<GUI::CValueContainer>();
  request->SetValue(u"contact_login", platform::box(u"phone"));
  request->SetValue(u"simple_text", platform::box(u"sms text"));
  request->SetValue(u"rtf", platform::box(u"{\\rtf1 s}"));
  request->SetValue(u"time", platform::box(std::int64_t{kTime}));
  request->SetValue(u"contact_sms_number", platform::box(u"+380501234567"));
  EXPECT_EQ(message.ReadFromContainer(request), 1);
  EXPECT_EQ(message.GetSmsNumber(), u"+380501234567");

  EXPECT_EQ(message.Send(session_.get()), 0);
  ASSERT_EQ(settings_->records.size(), 1u);
  auto record = std::dynamic_pointer_cast<XOBRA_CHistoryMessageSms>(settings_->records[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->m_header.m_type, 2);
  EXPECT_EQ(record->m_header.m_from, u"phone");
  EXPECT_EQ(record->m_header.m_simpleText, u"sms text");
  EXPECT_EQ(record->m_rtf, u"{\\rtf1 s}");
  EXPECT_EQ(record->m_phone, u"+380501234567");

  // Delivering an SMS returns 0 and makes no dispatcher call, even with a valid dispatcher and
  // session.
  EXPECT_EQ(message.Deliver(&dispatcher_, session_.get()), 0);
  EXPECT_TRUE(dispatcher_.calls.empty());
}

TEST_F(FileMessagesTest, SmsWithoutNumberIsStoredWithAnEmptyNumber) {
  XOBRA_CIMSmsMessage message(XOBRA_IMMessageOutgoing);
  // The old number makes the difference visible: a key that is present but empty overwrites the
  // field, while an absent key would not prove anything about clearing it.
  message.SetSmsNumber(XOBRA_CString(u"old"));
  auto request = platform::make<GUI::CValueContainer>();
  request->SetValue(u"contact_sms_number", platform::box(u""));
  EXPECT_EQ(message.ReadFromContainer(request), 1);
  EXPECT_TRUE(message.GetSmsNumber().IsEmpty());
  message.Send(session_.get());
  ASSERT_EQ(settings_->records.size(), 1u);
  EXPECT_TRUE(std::static_pointer_cast<XOBRA_CHistoryMessageSms>(settings_->records[0])->m_phone.IsEmpty());
}

TEST_F(FileMessagesTest, ServiceMessageIsStoredAsTextAndNeverReported) {
  auto message = std::make_shared<XOBRA_CIMServiceMessage>(XOBRA_IMMessageOutgoing);
  message->SetText(XOBRA_CString(u"service"));
  message->SetSender(XOBRA_CString(u"me"));
  EXPECT_EQ(message->Send(session_.get()), 0);
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 0);
  // Send and Deliver store one record each, hence two, even though both return 0.
  ASSERT_EQ(settings_->records.size(), 2u);
  auto record = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(settings_->records[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->m_header.m_type, 0);
  EXPECT_EQ(record->m_header.m_from, u"me");
  EXPECT_TRUE(dispatcher_.calls.empty());
  auto container = platform::make<GUI::CValueContainer>();
  // False tells the caller that there is nothing to report, and the container must come back
  // untouched.
  EXPECT_FALSE(message->SaveToHistoryAndWrite(container, session_.get()));
  EXPECT_EQ(container->GetCount(), 0u);
}

// --- factory ---

TEST_F(FileMessagesTest, FactoryMakesTheNamedMessage) {
  // A null type leaves im_message_type out of the request altogether. The contact and SMS number
  // are always present, so the type alone decides which class is made.
  auto make = [](const char16_t* type) {
    auto request = platform::make<GUI::CValueContainer>();
    if (type != nullptr) request->SetValue(u"im_message_type", platform::box(type));
    request->SetValue(u"contact_login", platform::box(u"friend"));
    request->SetValue(u"contact_sms_number", platform::box(u"123"));
    return XOBRA_CreateIMMessageFromContainer(request);
  };
  auto text = make(u"im_message_text");
  ASSERT_TRUE(text);
  // Compares the exact class. A dynamic cast would also accept a class derived from the expected
  // one.
  EXPECT_EQ(msgtest::DynamicType(*text), typeid(XOBRA_CIMTextMessage));
  EXPECT_EQ(text->GetDirection(), 1);
  // The factory also reads the request into the new message, so the caller gets it already filled
  // in.
  EXPECT_EQ(std::static_pointer_cast<XOBRA_CIMTextMessage>(text)->GetContactLogin(), u"friend");

  auto service = make(u"im_message_service");
  ASSERT_TRUE(service);
  EXPECT_EQ(msgtest::DynamicType(*service), typeid(XOBRA_CIMServiceMessage));

  auto sms = make(u"im_message_sms_text");
  ASSERT_TRUE(sms);
  EXPECT_EQ(msgtest::DynamicType(*sms), typeid(XOBRA_CIMSmsMessage));
  EXPECT_EQ(std::static_pointer_cast<XOBRA_CIMSmsMessage>(sms)->GetSmsNumber(), u"123");

  // The request holds none of the upload keys, yet the message is still made, in line with the
  // reader's tolerance of missing keys.
  auto upload = make(u"im_message_upload_file");
  ASSERT_TRUE(upload);
  EXPECT_EQ(msgtest::DynamicType(*upload), typeid(XOBRA_CIMUploadFileMessage));
  EXPECT_EQ(upload->GetDirection(), 1);

  // An unsupported name, a name in another letter case and a missing type all give a null pointer,
  // not a default text message, so callers must check the result.
  EXPECT_FALSE(make(u"im_message_auth"));
  EXPECT_FALSE(make(u"IM_MESSAGE_TEXT"));
  EXPECT_FALSE(make(nullptr));
  EXPECT_FALSE(XOBRA_CBaseIMMessage::CreateFromContainer(nullptr));
}

}  // namespace

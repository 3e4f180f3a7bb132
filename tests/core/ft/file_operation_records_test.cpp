/*
 * Checks how file operation records take their values from a request container and what they then
 * write to the message history and the transfer statistics. A test typically fills a container
 * through Data(), hands it to ReadControl and, where the state matters, uses Drive to bring the
 * record into one of five states before calling RecordStatistics. The fixture puts a test history
 * store in the settings slot, so the outcome can be read back from its states, updates, stats and
 * previews. The history entry download_ is the same object the store hands to the records, so
 * changes to it show up directly.
 */
#include "core/ft/file_operation_records.h"

#include <gtest/gtest.h>

#include "core/dispatcher/im/im_container.h"
#include "core/runtime/crypto/hashes.h"
#include "tests/core/ft/ft_test_support.h"

using ft_test::ContainerRef;
using ft_test::HistoryStore;
using ft_test::RecordingSession;
using ft_test::TestGuid;

namespace {

// Ties a request to the stored entry: the constructor puts download_ under this number and Data()
// sends it. Download records are expected to give it back as the position of a state change or as
// the key of an update.
constexpr std::int64_t kHistoryId = 77;

class RecordsTest : public ::testing::Test {
 protected:
  // The slot is built from the store, so store_ has to stay declared before slot_: members are
  // initialised in the order of their declaration, not of this list.
  RecordsTest() : store_(std::make_shared<HistoryStore>()), slot_(store_) {
    download_ = std::make_shared<XOBRA_CHistoryMessageFileDownload>();
    // Returns in two places: as the record's file code, and as the text whose MD5 is the Id in the
    // download statistics.
    download_->m_fileId = XOBRA_CString(u"CODE1");
    download_->m_originalUrl = XOBRA_CString(u"https://files.example/get/CODE1/a.png");
    // Differs from the original link on purpose, so a test can tell which of the two a record has
    // picked.
    download_->m_thumbnailUrl = XOBRA_CString(u"https://files.example/static/CODE1");
    // Size and upload type are not sent in the request. Download statistics must take them from
    // this entry, as FileSize 4096 and Type 1.
    download_->m_fileSize = 4096;
    download_->m_uploadType = 1;
    store_->Put(kHistoryId, download_);
  }

  // Gives the least a request needs, and tests add their own keys on top. With withHistory false
  // the id key is left out altogether, which is how a record ends up without a history entry.
  ContainerRef Data(bool withHistory = true) {
    auto data = ft_test::RequestData(u"velkin", u"me", u"buddy");
    if (withHistory) data->SetValue(u"operation_image_history_id", platform::box(kHistoryId));
    return data;
  }

  std::shared_ptr<HistoryStore> store_;
  velkin_test::ScopedSettingsSlot slot_;
  std::shared_ptr<RecordingSession> session_ = RecordingSession::Make(u"velkin");
  std::shared_ptr<XOBRA_CHistoryMessageFileDownload> download_;
  velkin_test::TempFolder folder_;
};

TEST_F(RecordsTest, DownloadReadsEveryKey) {
  auto data = Data();
  auto file = platform::make<platform::storage::StorageFile>(folder_.Path() / "a.png");
  auto folder = platform::storage::StorageFolder::GetFolderFromFsPath(folder_.Path());
  // The file id is 5 while the request id is 1, so a record that mixed up the two would fail here.
  data->SetValue(u"operation_image_file_id", platform::box(TestGuid(5)));
  data->SetValue(u"operation_image_file_preview", platform::box(true));
  data->SetValue(u"operation_image_file_storage_data", file);
  data->SetValue(u"operation_image_folder_storage_data", folder);
  XOBRA_CGetFileOperationData record(TestGuid(1), session_);
  record.ReadControl(data);
  EXPECT_EQ(record.GetFileId(), TestGuid(5));
  EXPECT_TRUE(record.IsPreview());
  // Compares pointers, not paths: the record has to hold the very object that was put in the
  // container.
  EXPECT_EQ(record.GetTargetFile().get(), file.get());
  EXPECT_EQ(record.GetTargetFolder().get(), folder.get());
  EXPECT_EQ(record.GetLogin(), XOBRA_CString(u"buddy"));
  EXPECT_EQ(record.GetHistoryRecord(), download_);
  // The history is looked up by account and contact. The account key joins the own login and the
  // protocol with "###", so "me" and "velkin" give "me###velkin".
  EXPECT_EQ(store_->lastAccount, "me###velkin");
  EXPECT_EQ(store_->lastContact, "buddy");
  // The preview flag picks the preview link.
  EXPECT_EQ(record.GetFileUrl(), download_->m_thumbnailUrl);
  EXPECT_EQ(record.GetFileCode(), XOBRA_CString(u"CODE1"));
}

// When the cancel key is there, ReadControl takes the contact login and leaves the other fields at
// their defaults, even though the container holds values for them.
TEST_F(RecordsTest, ACancelKeepsOnlyTheContactLogin) {
  auto data = Data();
  // The boxed value is false on purpose. Having the key at all makes the request a cancel, so a
  // check of the value would be wrong.
  data->SetValue(u"gui_request_cancel", platform::box(false));
  data->SetValue(u"operation_contact_upload_file_path", platform::box(platform::String(u"/tmp/a")));
  data->SetValue(u"operation_contact_upload_file_size", platform::box(std::int64_t{99}));
  data->SetValue(u"operation_contact_upload_file",
                 platform::make<platform::storage::StorageFile>(folder_.Path() / "a"));
  data->SetValue(u"operation_image_file_id", platform::box(TestGuid(5)));

  XOBRA_CUploadFileOperation upload(TestGuid(1), session_);
  upload.ReadControl(data);
  // A cancelled upload is in the failed state right after reading, with no SetResult call.
  EXPECT_EQ(upload.GetState(), XOBRA_OperationFailed);
  EXPECT_EQ(upload.GetLogin(), XOBRA_CString(u"buddy"));
  EXPECT_TRUE(upload.GetFilePath().IsEmpty());
  EXPECT_FALSE(upload.GetFile());
  EXPECT_EQ(upload.GetFileSize(), 0u);

  XOBRA_CGetFileOperationData download(TestGuid(1), session_);
  download.ReadControl(data);
  EXPECT_EQ(download.GetLogin(), XOBRA_CString(u"buddy"));
  EXPECT_TRUE(download.GetFileId().IsEmpty());
  // Data() did send a history id, so an empty record here shows that the lookup itself is left out
  // on a cancel.
  EXPECT_FALSE(download.GetHistoryRecord());
}

TEST_F(RecordsTest, UploadRefusesANegativeSize) {
  auto data = Data();
  // The size arrives signed but is kept unsigned. Without the check, -5 would turn into a huge
  // number; it has to become 0.
  data->SetValue(u"operation_contact_upload_file_size", platform::box(std::int64_t{-5}));
  XOBRA_CUploadFileOperation upload(TestGuid(1), session_);
  upload.ReadControl(data);
  EXPECT_EQ(upload.GetFileSize(), 0u);
  // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so this also proves that
  // the size is not cut to 32 bits. The same record is read a second time, and the new value must
  // replace the earlier 0.
  data->SetValue(u"operation_contact_upload_file_size", platform::box(std::int64_t{5000000000}));
  upload.ReadControl(data);
  EXPECT_EQ(upload.GetFileSize(), 5000000000u);
}

TEST_F(RecordsTest, InitialWaitCountsByPresence) {
  // Both values must give true, since the flag depends on the key being there and not on what is
  // boxed under it.
  for (bool value : {false, true}) {
    auto data = Data();
    data->SetValue(u"operation_file_transfer_initial_wait", platform::box(value));
    XOBRA_CFtOperationData record(TestGuid(1), session_);
    record.ReadControl(data);
    EXPECT_TRUE(record.IsInitialWait()) << value;
  }
  XOBRA_CFtOperationData absent(TestGuid(1), session_);
  absent.ReadControl(Data());
  EXPECT_FALSE(absent.IsInitialWait());
}

TEST_F(RecordsTest, TransferKindByRecordAndProtocol) {
  // The column peer is the code expected from XOBRA_CFtOperationData, and files the one shared by
  // the download, upload and info records.
  struct Case {
    const char16_t* protocol;
    int peer, files;
  };
  // One protocol gives different codes by record type: "velkin" is 0 for the peer record and 2 for
  // the others, "tazu" 1 and 3. An unknown protocol gives 4 for both.
  const Case cases[] = {{u"velkin", 0, 2}, {u"tazu", 1, 3}, {u"other", 4, 4}, {nullptr, 4, 4}};
  for (const Case& c : cases) {
    std::shared_ptr<XOBRA_CIM> session;
    // The row with a null protocol leaves the session pointer empty, so the records must accept a
    // missing session and answer 4 as well.
    if (c.protocol) session = RecordingSession::Make(c.protocol);
    EXPECT_EQ(XOBRA_CFtOperationData(TestGuid(1), session).GetProtocolCode(), c.peer);
    EXPECT_EQ(XOBRA_CGetFileOperationData(TestGuid(1), session).GetProtocolCode(), c.files);
    EXPECT_EQ(XOBRA_CUploadFileOperation(TestGuid(1), session).GetProtocolCode(), c.files);
    EXPECT_EQ(XOBRA_CGetFileInfoData(TestGuid(1), session).GetProtocolCode(), c.files);
  }
}

// Puts a record into state 0..4 the way the engine and sessions do (3: the
// transfer failed after the request was read).
template <class R>
void Drive(R& record, const ContainerRef& data, int state) {
  // The retry key must be in the container before ReadControl, because the record learns of a
  // retry only while reading. Progress and results are applied afterwards, and state 0 is simply a
  // record that was read and left alone.
  if (state == 4) data->SetValue(u"gui_request_retry", platform::box(true));
  record.ReadControl(data);
  if (state == 1) record.SetProgress(10);
  if (state == 2) record.SetResult(0);
  if (state == 3) record.SetResult(-1);
}

TEST_F(RecordsTest, UploadHistoryAndStatisticsByState) {
  struct Case {
    int state;
    bool written;
    std::int32_t historyState;
    std::uint32_t result;
  };
  // Only state 1, a transfer in progress, writes nothing. A retry goes back to history state 1
  // like a fresh upload, but statistics tell them apart: 5 for the retry, 0 for the first try. A
  // failure gives history state 3 and statistic 7.
  const Case cases[] = {{0, true, 1, 0}, {1, false, 0, 0}, {2, true, 4, 2}, {3, true, 3, 7}, {4, true, 1, 5}};
  for (const Case& c : cases) {
    // The store is shared by the rows, so old entries have to go first; otherwise the checks for
    // exactly one entry would count those of earlier rows.
    store_->states.clear();
    store_->stats.clear();
    auto data = Data();
    data->SetValue(u"operation_contact_upload_file_id", platform::box(TestGuid(8)));
    data->SetValue(u"operation_contact_upload_type", platform::box(std::int32_t{2}));
    data->SetValue(u"operation_contact_upload_file_size", platform::box(std::int64_t{1234}));
    XOBRA_CUploadFileOperation record(TestGuid(1), session_);
    Drive(record, data, c.state);
    EXPECT_EQ(record.RecordStatistics(), c.written) << c.state;
    if (!c.written) {
      EXPECT_TRUE(store_->states.empty());
      EXPECT_TRUE(store_->stats.empty());
      continue;
    }
    ASSERT_EQ(store_->states.size(), 1u) << c.state;
    EXPECT_EQ(store_->states[0].state, c.historyState) << c.state;
    // An upload does not address its entry by position. It passes -1 and the file id instead,
    // which is why the GUID 8 is checked further down.
    EXPECT_EQ(store_->states[0].position, -1);
    ASSERT_EQ(store_->stats.size(), 1u);
    const IMStat::FileSharingSuccess& stat = store_->stats[0];
    EXPECT_EQ(stat.State, c.result) << c.state;
    // Direction is 1 for uploads and 0 for downloads, while From and To stay the own login and the
    // contact.
    EXPECT_EQ(stat.Direction, 1u);
    EXPECT_EQ(stat.From, XOBRA_CString(u"me"));
    EXPECT_EQ(stat.To, XOBRA_CString(u"buddy"));
    EXPECT_EQ(stat.Id, XOBRA_MD5HexOfString(XOBRA_CString()));
    EXPECT_EQ(stat.Type, 2u);
    EXPECT_EQ(stat.FileSize, 1234u);
    EXPECT_EQ(store_->lastStateGuid, TestGuid(8));
  }
}

TEST_F(RecordsTest, DownloadHistoryAndStatisticsByState) {
  struct Case {
    int state;
    bool written;
    std::int32_t historyState;  // -1: the record is updated from values
    int result;                  // -1: no statistics
  };
  // Unlike an upload, a download writes nothing on a retry. State 0 goes through an update of the
  // entry and has no separate state change, while states 2 and 3 set history states 4 and 3 at the
  // position kHistoryId.
  const Case cases[] = {{0, true, -1, 4}, {1, false, 0, -1}, {2, true, 4, 6}, {3, true, 3, 7}, {4, false, 0, -1}};
  for (const Case& c : cases) {
    store_->states.clear();
    store_->stats.clear();
    store_->updates.clear();
    auto data = Data();
    auto file = platform::make<platform::storage::StorageFile>(folder_.Path() / "target.bin");
    // File and folder are both given so that the test can show which one wins.
    data->SetValue(u"operation_image_file_storage_data", file);
    data->SetValue(u"operation_image_folder_storage_data",
                   platform::storage::StorageFolder::GetFolderFromFsPath(folder_.Path()));
    XOBRA_CGetFileOperationData record(TestGuid(1), session_);
    Drive(record, data, c.state);
    EXPECT_EQ(record.RecordStatistics(), c.written) << c.state;
    if (c.historyState == -1) {
      ASSERT_EQ(store_->updates.size(), 1u);
      // An update is stored as a pair: the container of new values first, the history id second.
      EXPECT_EQ(store_->updates[0].second, kHistoryId);
      // The file's own path, not the folder's.
      EXPECT_EQ(fs_test::N(XOBRA_CString(
                    platform::unbox<platform::String>(
                        store_->updates[0].first->GetValue(u"operation_contact_upload_file_path"))
                        .View())),
                (folder_.Path() / "target.bin").string());
      // The path must reach both the values handed to the store and the entry in memory; checking
      // one of them would miss a record that forgot the other.
      EXPECT_EQ(fs_test::N(download_->m_filePath), (folder_.Path() / "target.bin").string());
    } else if (c.written) {
      ASSERT_EQ(store_->states.size(), 1u);
      EXPECT_EQ(store_->states[0].state, c.historyState);
      EXPECT_EQ(store_->states[0].position, kHistoryId);
    }
    // A state may write history and still no statistics, so the two are checked apart.
    if (c.result < 0) {
      EXPECT_TRUE(store_->stats.empty()) << c.state;
    } else {
      ASSERT_EQ(store_->stats.size(), 1u) << c.state;
      EXPECT_EQ(store_->stats[0].State, static_cast<std::uint32_t>(c.result));
      EXPECT_EQ(store_->stats[0].Direction, 0u);
      EXPECT_EQ(store_->stats[0].Type, 1u);
      EXPECT_EQ(store_->stats[0].FileSize, 4096u);
      EXPECT_EQ(store_->stats[0].Id, XOBRA_MD5HexOfString(XOBRA_CString(u"CODE1")));
    }
  }
}

// With no target file the folder's path is used instead, so the history entry still names a place
// on disk.
TEST_F(RecordsTest, DownloadWithoutFileNamesTheFolder) {
  auto data = Data();
  data->SetValue(u"operation_image_folder_storage_data",
                 platform::storage::StorageFolder::GetFolderFromFsPath(folder_.Path()));
  XOBRA_CGetFileOperationData record(TestGuid(1), session_);
  record.ReadControl(data);
  EXPECT_TRUE(record.RecordStatistics());
  EXPECT_EQ(fs_test::N(download_->m_filePath), folder_.Path().string());
}

TEST_F(RecordsTest, PeerHistoryByState) {
  struct Case {
    int state;
    bool written;
    std::int32_t historyState;  // -1: updated from values
  };
  // The same pattern of states as for file downloads, but a peer transfer must leave the
  // statistics empty in each of them, which is checked at the end of the loop.
  const Case cases[] = {{0, true, -1}, {1, false, 0}, {2, true, 4}, {3, true, 3}, {4, false, 0}};
  for (const Case& c : cases) {
    store_->states.clear();
    store_->updates.clear();
    auto data = Data();
    data->SetValue(u"operation_image_folder_storage_data",
                   platform::storage::StorageFolder::GetFolderFromFsPath(folder_.Path()));
    XOBRA_CFtOperationData record(TestGuid(1), session_);
    Drive(record, data, c.state);
    EXPECT_EQ(record.RecordStatistics(), c.written) << c.state;
    if (c.historyState == -1) {
      ASSERT_EQ(store_->updates.size(), 1u);
      const ContainerRef& values = store_->updates[0].first;
      EXPECT_EQ(platform::unbox<std::int32_t>(values->GetValue(u"message_state")), 1);
      // Only a folder is given in this test, so the folder's path is what the update must carry.
      EXPECT_EQ(std::u16string(platform::unbox<platform::String>(
                                   values->GetValue(u"operation_contact_upload_file_path"))
                                   .View()),
                folder_.Path().u16string());
    } else if (c.written) {
      ASSERT_EQ(store_->states.size(), 1u);
      EXPECT_EQ(store_->states[0].state, c.historyState);
    }
    EXPECT_TRUE(store_->stats.empty());
  }
  // State 0 without a file or folder: nothing, unless it is an initial wait.
  XOBRA_CFtOperationData bare(TestGuid(1), session_);
  // The request has a history id, yet nothing is written: in state 0 a peer record also needs a
  // target or the initial wait flag.
  bare.ReadControl(Data());
  EXPECT_FALSE(bare.RecordStatistics());
  auto wait = Data();
  // Boxed as false, because the presence of the key is enough for the flag.
  wait->SetValue(u"operation_file_transfer_initial_wait", platform::box(false));
  XOBRA_CFtOperationData waiting(TestGuid(1), session_);
  waiting.ReadControl(wait);
  EXPECT_TRUE(waiting.RecordStatistics());
}

TEST_F(RecordsTest, InfoHistoryAndStatisticsByState) {
  struct Case {
    int state;
    bool written;
    int result;  // -1: no statistics
  };
  // Success and failure are recorded differently here: state 2 rewrites the entry without
  // statistics, while state 3 sets history state 3 and adds statistic 9. State 0 adds statistic
  // 10.
  const Case cases[] = {{0, true, 10}, {1, false, -1}, {2, true, -1}, {3, true, 9}, {4, false, -1}};
  for (const Case& c : cases) {
    store_->states.clear();
    store_->stats.clear();
    store_->rewrites = 0;
    XOBRA_CGetFileInfoData record(TestGuid(1), session_);
    Drive(record, Data(), c.state);
    EXPECT_EQ(record.RecordStatistics(), c.written) << c.state;
    if (c.state == 2) {
      EXPECT_EQ(store_->rewrites, 1);
      EXPECT_EQ(download_->m_messageState, 1);
    }
    if (c.state == 3) {
      ASSERT_EQ(store_->states.size(), 1u);
      EXPECT_EQ(store_->states[0].state, 3);
    }
    if (c.result < 0) {
      EXPECT_TRUE(store_->stats.empty()) << c.state;
    } else {
      ASSERT_EQ(store_->stats.size(), 1u) << c.state;
      EXPECT_EQ(store_->stats[0].State, static_cast<std::uint32_t>(c.result));
    }
  }
}

TEST_F(RecordsTest, FileInfoMediaKind) {
  struct Case {
    const char* mime;
    std::int32_t kind;
  };
  // The third row fixes the order of the checks: "video/x-image-sequence" starts with video but
  // must give 1, so "image" anywhere in the type outranks the video match. Types with neither word
  // give 2.
  const Case cases[] = {{"image/png", 1}, {"video/mp4", 0}, {"video/x-image-sequence", 1}, {"application/pdf", 2}};
  for (const Case& c : cases) {
    XOBRA_CGetFileInfoData record(TestGuid(1), session_);
    // SetFileInfo writes into the history entry, so the request has to be read first to find it.
    record.ReadControl(Data());
    auto result = platform::make<ft::FileInfoRequestResult>();
    result->m_list = std::make_shared<ft::FsFileInfoList>();
    auto file = std::make_shared<ft::FsFileInfo>();
    file->mimeType = fs_test::U(c.mime);
    file->downloadLink = XOBRA_CString(u"https://files.example/dl/x");
    file->fileName = XOBRA_CString(u"x.bin");
    // Too large for 32 bits, so a narrowing on the way to the history entry would show.
    file->fileSize = 5000000000;
    file->checksum = XOBRA_CString(u"abcd");
    result->m_list->files.push_back(file);
    record.SetFileInfo(result);
    EXPECT_EQ(download_->m_uploadType, c.kind) << c.mime;
    EXPECT_EQ(download_->m_originalUrl, XOBRA_CString(u"https://files.example/dl/x"));
    EXPECT_EQ(download_->m_fileSize, 5000000000);
    EXPECT_EQ(download_->m_fileMd5, XOBRA_CString(u"abcd"));
  }
  // Zero or two files change nothing.
  for (int count : {0, 2}) {
    // A marker outside the kinds 0 to 2 that SetFileInfo can set here, so even a write of a
    // default kind would be noticed.
    download_->m_uploadType = 7;
    XOBRA_CGetFileInfoData record(TestGuid(1), session_);
    record.ReadControl(Data());
    auto result = platform::make<ft::FileInfoRequestResult>();
    result->m_list = std::make_shared<ft::FsFileInfoList>();
    for (int i = 0; i < count; ++i) {
      auto file = std::make_shared<ft::FsFileInfo>();
      file->mimeType = XOBRA_CString(u"image/png");
      result->m_list->files.push_back(file);
    }
    record.SetFileInfo(result);
    EXPECT_EQ(download_->m_uploadType, 7) << count;
  }
}

TEST_F(RecordsTest, InfoAnswerCarriesTheHistoryRecord) {
  XOBRA_CGetFileInfoData record(TestGuid(1), session_);
  record.ReadControl(Data());
  auto answer = platform::make<GUI::CValueContainer>();
  record.WriteToContainer(answer);
  // The entry's values sit in a container of their own inside the answer, not next to its other
  // keys.
  auto info = platform::as<GUI::CValueContainer>(answer->GetValue(u"operation_image_file_info"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->GetValue(u"operation_contact_download_file_original_url"));
  // Without a history entry the key must be missing altogether, not present with an empty
  // container.
  XOBRA_CGetFileInfoData none(TestGuid(1), session_);
  none.ReadControl(Data(false));
  auto empty = platform::make<GUI::CValueContainer>();
  none.WriteToContainer(empty);
  EXPECT_FALSE(empty->GetValue(u"operation_image_file_info"));
}

TEST_F(RecordsTest, RetryDelay) {
  // The wait starts at 4000 and grows fourfold with each failure: after four failures it is 4000 *
  // 4 * 4 * 4 * 4 = 1024000. The fifth failure ends the retries, and GetRetryDelay returns false.
  const std::uint32_t expected[] = {4000, 16000, 64000, 256000, 1024000};
  auto data = Data();
  // Retries are given only to previews. The second record below lacks this key and is refused a
  // delay before any failure.
  data->SetValue(u"operation_image_file_preview", platform::box(true));
  XOBRA_CGetFileOperationData record(TestGuid(1), session_);
  record.ReadControl(data);
  for (std::uint32_t want : expected) {
    std::uint32_t delay = 0;
    EXPECT_TRUE(record.GetRetryDelay(delay));
    EXPECT_EQ(delay, want);
    record.SetResult(-1);
  }
  std::uint32_t delay = 0;
  EXPECT_FALSE(record.GetRetryDelay(delay));
  XOBRA_CGetFileOperationData noPreview(TestGuid(1), session_);
  noPreview.ReadControl(Data());
  EXPECT_FALSE(noPreview.GetRetryDelay(delay));
}

TEST_F(RecordsTest, ImageDataIsStoredAndLoadedAgain) {
  auto data = Data();
  data->SetValue(u"operation_image_file_id", platform::box(TestGuid(3)));
  data->SetValue(u"operation_image_file_preview", platform::box(true));
  XOBRA_CGetFileOperationData record(TestGuid(1), session_);
  record.ReadControl(data);
  // Nothing stored yet: the image must be fetched.
  EXPECT_TRUE(record.LoadStoredImage());
  // Empty bytes are not taken as an image, so the record still has no file data afterwards.
  record.SetImageData({});
  EXPECT_FALSE(record.GetFileData());
  record.SetImageData({1, 2, 3});
  ASSERT_TRUE(record.GetFileData());
  // Previews are stored under the text of the file id, not of the request id.
  const std::string name = platform::Utf16ToUtf8(TestGuid(3).ToString().View());
  ASSERT_EQ(store_->previews.count(name), 1u);
  EXPECT_EQ(store_->previews[name], (std::vector<std::uint8_t>{1, 2, 3}));

  // A new record with another request id but the same file id stands for a later request for the
  // same image. It must find the stored bytes, and false then means that no fetch is needed.
  XOBRA_CGetFileOperationData again(TestGuid(2), session_);
  again.ReadControl(data);
  EXPECT_FALSE(again.LoadStoredImage());
  auto stream = platform::as<platform::storage::IRandomAccessStream>(again.GetFileData());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->ReadAll(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(RecordsTest, ImageThatCannotBeFetchedFails) {
  // The request has no preview flag, so the original link is the one needed; without it there is
  // nothing to fetch from.
  download_->m_originalUrl = XOBRA_CString();
  XOBRA_CGetFileOperationData record(TestGuid(1), session_);
  record.ReadControl(Data());
  // False also covers an image that cannot be fetched. A caller has to look at the error code as
  // well: -1 here, but still 0 below, where there is no history entry.
  EXPECT_FALSE(record.LoadStoredImage());
  EXPECT_EQ(record.GetErrorCode(), -1);
  XOBRA_CGetFileOperationData noHistory(TestGuid(1), session_);
  noHistory.ReadControl(Data(false));
  EXPECT_FALSE(noHistory.LoadStoredImage());
  EXPECT_EQ(noHistory.GetErrorCode(), 0);
}

TEST_F(RecordsTest, ImageRequestsGetTheirRecordThroughTheMaker) {
  // The maker is shared by the whole process. Setting it to null first makes sure the one read
  // back comes from the install call, and the old one is put back at the end.
  XOBRA_GetFileOperationMaker previous = XOBRA_SetGetFileOperationMaker(nullptr);
  XOBRA_InstallGetFileOperationMaker();
  XOBRA_GetFileOperationMaker maker = XOBRA_GetGetFileOperationMaker();
  ASSERT_TRUE(maker);
  auto data = Data();
  data->SetValue(u"operation_image_file_id", platform::box(TestGuid(4)));
  std::shared_ptr<XOBRA_CGetFileOperationData> record = maker(TestGuid(9), session_, data);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetRequestId(), TestGuid(9));
  // The test never calls ReadControl itself, so the maker must return a record that has already
  // read the request.
  EXPECT_EQ(record->GetFileId(), TestGuid(4));
  EXPECT_EQ(record->GetHistoryRecord(), download_);
  XOBRA_SetGetFileOperationMaker(previous);
}

}  // namespace

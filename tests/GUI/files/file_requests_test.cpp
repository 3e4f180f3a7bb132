// The chat's three file requests: their containers written out by hand and
// read back by the core's request records; their answers, cancels, retries
// and the image request's expiry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GUI/files/file_requests.h"
#include "core/ft/file_operation_records.h"
#include "platform/storage/random_access_stream.h"
#include "tests/GUI/app/requests_test_support.h"
#include "tests/support/temp_folder.h"

namespace file_requests_test {
namespace {

using namespace requests_test;
using Strings = std::vector<std::string>;
using platform::storage::StorageFile;
using platform::storage::StorageFolder;

// A fixed id whose bytes are all different, so a swapped or dropped byte in a round trip shows up
// in a comparison. Transfers and downloads use it both as request id and as file id, which means
// two of them built in one test share an id.
Guid RowGuid() {
  Guid g;
  g.Data1 = 0xA1B2C3D4;
  g.Data2 = 0x1122;
  g.Data3 = 0x3344;
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(0xE0 + i);
  return g;
}

// A temporary folder with one file in it.
struct TempTarget {
  // Declaration order matters: folder must exist before dir takes its path, and the constructor
  // body then writes the file. The ofstream is a temporary, so the file is flushed and closed
  // before File() can open it.
  velkin_test::TempFolder folder;
  std::filesystem::path dir = folder.Path();
  TempTarget() { std::ofstream(dir / "photo.jpg") << "x"; }
  Ref<StorageFile> File() const { return StorageFile::GetFileFromFsPath(dir / "photo.jpg"); }
  Ref<StorageFolder> Folder() const { return StorageFolder::GetFolderFromFsPath(dir); }
};

// An answer of the core: progress (Double), error type (text or null),
// file data, as the given keys.
struct AnswerSpec {
  // An empty optional leaves the progress key out of the answer altogether.
  std::optional<double> progress;
  // Kept apart from the error text because a key holding null and a missing key are different
  // answers. With error_key true and error empty, the key is written with null.
  bool error_key = false;
  std::optional<String> error;
  bool data_key = false;
  Ref<platform::Object> data;
};

AnswerSpec Progress(double value) { return {value, false, std::nullopt, false, nullptr}; }
AnswerSpec WithError(std::optional<double> progress, std::optional<String> error) {
  return {progress, true, std::move(error), false, nullptr};
}
// The error key is written only when a text is given, while the data key is written even for null
// data. WithData(nullptr) therefore yields a data key holding null, unlike {}, which has no data
// key.
AnswerSpec WithData(Ref<platform::Object> data, std::optional<String> error = std::nullopt) {
  return {std::nullopt, error.has_value(), std::move(error), true, std::move(data)};
}

// Answers carry their keys at the top level beside the id, not inside a gui_request_data
// sub-container as sent requests do. The id is what ties an answer to a listed request.
Container MakeAnswer(const Guid& id, const AnswerSpec& a) {
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"gui_request_id", platform::box(id));
  if (a.progress) c->SetValue(u"gui_request_progress", platform::box(*a.progress));
  if (a.error_key) c->SetValue(u"operation_contact_error_type", a.error ? platform::box(*a.error) : nullptr);
  if (a.data_key) c->SetValue(u"operation_image_file_data", a.data);
  return c;
}

class FileRequestsTest : public RequestTest {
 protected:
  Ref<GUI::CBaseIM> account_ = VelkinAccount(u"me@velkin.net");
  // The fixture's strong reference. Transfers and downloads are given a WeakRef to it, so a test
  // can make the contact disappear by clearing this field.
  Ref<GUI::CContact> contact_ = MakeContact(account_, u"pal@velkin.net", u"Pal");
  TempTarget target_;

  Ref<GUI::CFileTransferRequest> Transfer(bool with_file = true) {
    auto r = platform::make<GUI::CFileTransferRequest>(RowGuid());
    r->Contact = platform::WeakRef<GUI::CContact>(contact_);
    // Larger than 32 bits on purpose: cut to 32 bits it would read back as 1, and the history id
    // check would fail.
    r->HistoryId = 0x7000000001;
    r->FileId = RowGuid();
    if (with_file) r->File = target_.File();
    return r;
  }
  Ref<GUI::CDownloadFileRequest> Download() {
    auto r = platform::make<GUI::CDownloadFileRequest>(RowGuid());
    r->Contact = platform::WeakRef<GUI::CContact>(contact_);
    r->HistoryId = 42;
    r->FileId = RowGuid();
    r->File = target_.File();
    return r;
  }
  Ref<GUI::CGetImageRequest> Image() {
    // No id is passed in, so the request makes its own. Tests must address it through r->Id(), not
    // RowGuid().
    auto r = platform::make<GUI::CGetImageRequest>();
    r->Contact(contact_);
    r->HistoryId(9);
    r->FileId(RowGuid());
    return r;
  }
};

// --- containers ---

TEST_F(FileRequestsTest, TransferContainersAreTheFiveForms) {
  struct Case {
    const char* name;
    bool retry, initial_wait, cancel, with_file;
    Strings keys;
    std::int32_t core_state;
  };
  const Strings work = {"contact_login", "im_login_data", "operation_image_file_id", "operation_image_file_preview",
                        "operation_image_file_storage_data", "operation_image_folder_storage_data",
                        "operation_image_history_id"};
  // Vectors compare in order, so the added key has to be sorted into place: gui_request_retry ends
  // up between contact_login and im_login_data.
  auto plus = [&](Strings extra) {
    Strings k = work;
    k.insert(k.end(), extra.begin(), extra.end());
    std::sort(k.begin(), k.end());
    return k;
  };
  // A cancel drops the work keys and also the retry key, even when Retry was set, as the first
  // cancel row shows. The initial wait key survives a cancel, so the core's record still reads
  // that flag.
  const Case cases[] = {
      {"work", false, false, false, true, work, XOBRA_OperationNew},
      {"work, no file or folder", false, false, false, false, work, XOBRA_OperationNew},
      {"retry", true, false, false, true, plus({"gui_request_retry"}), XOBRA_OperationRetryRequested},
      {"initial wait", false, true, false, false, plus({"operation_file_transfer_initial_wait"}), XOBRA_OperationNew},
      {"cancel", true, false, true, true, {"contact_login", "gui_request_cancel", "im_login_data"},
       XOBRA_OperationFailed},
      {"cancel, initial wait", false, true, true, false,
       {"contact_login", "gui_request_cancel", "im_login_data", "operation_file_transfer_initial_wait"},
       XOBRA_OperationFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Transfer(c.with_file);
    r->Retry(c.retry);
    r->InitialWait = c.initial_wait;
    if (!c.with_file && !c.initial_wait) r->Folder = nullptr;
    Strings log;
    EventLog events(*r, log, contact_);
    auto sent = Send(r);
    // Cancel rows are sent first as ordinary work, then sent is overwritten with what the cancel
    // posted. The checks below therefore see only the cancel container, while the log still holds
    // Started from the first step.
    if (c.cancel) {
      Cancel(r);
      sent = Posted();
    }
    // ASSERT rather than EXPECT, because sent[0] is indexed next. A failure here leaves the whole
    // test, so later rows do not run.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Keys(sent[0]), (Strings{"gui_request_data", "gui_request_id", "gui_request_type"}));
    EXPECT_EQ(platform::unbox<Guid>(sent[0]->GetValue(u"gui_request_id")), RowGuid());
    EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_file_transfer");
    auto data = Sub(sent[0], u"gui_request_data");
    EXPECT_EQ(Keys(data), c.keys);
    EXPECT_EQ(Text(data, u"contact_login"), "pal@velkin.net");
    EXPECT_EQ(Account(data), "me@velkin.net/velkin");
    EXPECT_EQ(log, c.cancel ? (Strings{"Started", "Failed:target"}) : (Strings{"Started"}));
    if (c.cancel) {
      EXPECT_TRUE(platform::unbox<bool>(data->GetValue(u"gui_request_cancel")));
    } else {
      EXPECT_EQ(platform::unbox<std::int64_t>(data->GetValue(u"operation_image_history_id")), 0x7000000001);
      EXPECT_FALSE(platform::unbox<bool>(data->GetValue(u"operation_image_file_preview")));
      EXPECT_EQ(platform::unbox<Guid>(data->GetValue(u"operation_image_file_id")), RowGuid());
      // Storage keys are present even when null.
      EXPECT_EQ(data->GetValue(u"operation_image_folder_storage_data"), nullptr);
      EXPECT_EQ(data->GetValue(u"operation_image_file_storage_data") != nullptr, c.with_file);
    }
    if (c.retry && !c.cancel) {
      EXPECT_TRUE(platform::unbox<bool>(data->GetValue(u"gui_request_retry")));
    }
    // The core's record reads it back.
    XOBRA_CFtOperationData record(RowGuid(), nullptr);
    record.ReadControl(data);
    EXPECT_EQ(record.GetState(), c.core_state);
    EXPECT_EQ(record.IsInitialWait(), c.initial_wait);
    if (!c.cancel) {
      EXPECT_EQ(record.GetFileId(), RowGuid());
      EXPECT_FALSE(record.IsPreview());
      EXPECT_EQ(record.GetTargetFile() != nullptr, c.with_file);
      if (c.with_file) {
        EXPECT_EQ(record.GetTargetFile()->Name().ToUtf8(), "photo.jpg");
      }
    }
    // The rows share one request id, so a work request is cancelled before the next row is sent.
    // Posted() is called here with its result discarded, since the cancel posts a container of its
    // own.
    if (!c.cancel) Cancel(r), Posted();
  }
}

// Covers the folder key, which the table above checks only as null. The folder must come back from
// the container with the same path, and the file must stay null beside it.
TEST_F(FileRequestsTest, TransferCarriesItsFolder) {
  auto r = Transfer(false);
  r->Folder = target_.Folder();
  auto data = Sub(Send(r).at(0), u"gui_request_data");
  XOBRA_CFtOperationData record(RowGuid(), nullptr);
  record.ReadControl(data);
  ASSERT_NE(record.GetTargetFolder(), nullptr);
  EXPECT_EQ(std::filesystem::path(record.GetTargetFolder()->Path().ToUtf8()), target_.dir);
  EXPECT_EQ(record.GetTargetFile(), nullptr);
}

// A download writes the transfer's work keys except the folder one. With Retry set that makes
// seven keys: six for the work and gui_request_retry.
TEST_F(FileRequestsTest, DownloadContainersAndItsThreeKeyCancel) {
  auto r = Download();
  r->Retry(true);
  Strings log;
  EventLog events(*r, log, contact_);
  EXPECT_EQ(r->Timeout(), -1);
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_download_file");
  auto data = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Keys(data), (Strings{"contact_login", "gui_request_retry", "im_login_data", "operation_image_file_id",
                                 "operation_image_file_preview", "operation_image_file_storage_data",
                                 "operation_image_history_id"}));
  XOBRA_CGetFileOperationData record(RowGuid(), nullptr);
  record.ReadControl(data);
  EXPECT_EQ(record.GetState(), XOBRA_OperationRetryRequested);
  EXPECT_FALSE(record.IsPreview());
  ASSERT_NE(record.GetTargetFile(), nullptr);
  EXPECT_EQ(record.GetFileId(), RowGuid());

  AdvanceSeconds(3600);  // never expires
  EXPECT_EQ(List().Find(r->Id()), r);
  Cancel(r);
  sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  auto cancel = Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(Keys(cancel), (Strings{"contact_login", "gui_request_cancel", "im_login_data"}));
  // Read into a fresh record, because the first one already holds the retry state. This shows that
  // the three cancel keys alone are enough to give the failed state.
  XOBRA_CGetFileOperationData cancel_record(RowGuid(), nullptr);
  cancel_record.ReadControl(cancel);
  EXPECT_EQ(cancel_record.GetState(), XOBRA_OperationFailed);
  EXPECT_EQ(log, (Strings{"Started", "Failed:target"}));
}

TEST_F(FileRequestsTest, ImageContainerAndStartedWithoutContainer) {
  auto r = Image();
  Strings log;
  EventLog events(*r, log, contact_);
  EXPECT_EQ(r->Timeout(), 60);
  // Image ids are generated per request, so two image requests for the same file do not replace
  // each other in the list.
  EXPECT_NE(r->Id(), RowGuid());
  EXPECT_NE(r->Id(), Image()->Id());
  // Serialize raises Started even when there is no container to fill. The Send below raises it
  // again, which is why the final log has Started twice.
  r->Serialize(nullptr);
  EXPECT_EQ(log, (Strings{"Started"}));
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_get_image");
  auto data = Sub(sent[0], u"gui_request_data");
  // No storage key is written, because the image comes back in the answer as data instead of being
  // saved to a file.
  EXPECT_EQ(Keys(data), (Strings{"contact_login", "im_login_data", "operation_image_file_id",
                                 "operation_image_file_preview", "operation_image_history_id"}));
  EXPECT_TRUE(platform::unbox<bool>(data->GetValue(u"operation_image_file_preview")));
  EXPECT_EQ(platform::unbox<std::int64_t>(data->GetValue(u"operation_image_history_id")), 9);
  // The same record type reads downloads and image requests. The preview flag tells them apart:
  // true here, false for a download.
  XOBRA_CGetFileOperationData record(r->Id(), nullptr);
  record.ReadControl(data);
  EXPECT_TRUE(record.IsPreview());
  EXPECT_EQ(record.GetFileId(), RowGuid());
  // Never told of a cancel.
  Cancel(r);
  // Cancelling an image request is local only: nothing is posted, yet the listener still gets
  // Failed, with null in place of the contact.
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(log, (Strings{"Started", "Started", "Failed:null"}));
}

// --- answers ---

TEST_F(FileRequestsTest, TransferAndDownloadAnswerTable) {
  struct Case {
    const char* name;
    AnswerSpec answer;
    std::string event;
    bool listed_after;
  };
  // Progress is looked at first: if present, the request stays listed, even at 100 or beside an
  // error. Without progress the answer is final, and a non-null error text, whatever it says,
  // means failure. A null error and a missing error key both mean success.
  const Case cases[] = {
      {"progress", Progress(25.5), "Progress:25.500000", true},
      {"progress with an error key", WithError(50.0, String(u"operation_contact_error_generic")), "Progress:50.000000",
       true},
      {"progress 100", Progress(100.0), "Progress:100.000000", true},
      {"error", WithError(std::nullopt, String(u"anything")), "Failed:target", false},
      {"null error", WithError(std::nullopt, std::nullopt), "Succeeded:target", false},
      {"plain final", {}, "Succeeded:target", false},
  };
  for (int kind = 0; kind < 2; ++kind) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind ? "download: " : "transfer: ") + c.name);
      Ref<GUI::CGUIBaseRequest> r = kind ? Ref<GUI::CGUIBaseRequest>(Download()) : Ref<GUI::CGUIBaseRequest>(Transfer());
      Strings log;
      EventLog events(*r, log, contact_);
      Send(r);
      Answer(MakeAnswer(r->Id(), c.answer));
      EXPECT_EQ(log, (Strings{"Started", c.event}));
      EXPECT_EQ(List().Find(r->Id()) != nullptr, c.listed_after);
      // Rows ending in progress leave the request listed under the shared id, so it is removed
      // before the next row sends another.
      if (c.listed_after) Cancel(r), Posted();
    }
  }
}

TEST_F(FileRequestsTest, ContactGoneAtTheAnswerRaisesNothingButDelists) {
  auto r = Download();
  Strings log;
  EventLog events(*r, log);
  Send(r);
  // Cleared after Send, so the request went out normally and only the answer finds the contact
  // gone. The final answer then raises no Succeeded or Failed, but the request still leaves the
  // list.
  contact_ = nullptr;
  Answer(MakeAnswer(r->Id(), {}));
  EXPECT_EQ(log, (Strings{"Started"}));
  EXPECT_EQ(List().Find(r->Id()), nullptr);
}

TEST_F(FileRequestsTest, ContactGoneWhenSentWritesNothingAndFailsOnce) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Ref<GUI::CGUIBaseRequest> r;
    if (kind == 0) r = Transfer();
    if (kind == 1) r = Download();
    if (kind == 2) r = Image();
    // A separate contact is used up on each pass, so contact_ stays alive for the requests built
    // on the next one. It must be assigned to the request before the reference is dropped.
    auto gone = MakeContact(account_, u"gone@velkin.net");
    if (kind == 0) static_cast<GUI::CFileTransferRequest&>(*r).Contact = platform::WeakRef<GUI::CContact>(gone);
    if (kind == 1) static_cast<GUI::CDownloadFileRequest&>(*r).Contact = platform::WeakRef<GUI::CContact>(gone);
    if (kind == 2) static_cast<GUI::CGetImageRequest&>(*r).Contact(gone);
    gone = nullptr;
    Strings log;
    EventLog events(*r, log);
    auto sent = Send(r);
    // Holds whether nothing was posted or a container without keys was; either way no request data
    // goes out.
    for (const auto& c : sent) EXPECT_TRUE(Keys(c).empty());
    // The image request raises Started before it finds the contact missing, while the other two
    // raise only Failed.
    EXPECT_EQ(log, kind == 2 ? (Strings{"Started", "Failed:null"}) : (Strings{"Failed:null"}));
    // Time and an idle run let the list drop the failed request. The log size is checked again
    // afterwards to prove that this raises no second Failed.
    AdvanceSeconds(1);
    driver_.RunIdle();
    EXPECT_EQ(List().Find(r->Id()), nullptr);
    EXPECT_EQ(log.size(), kind == 2 ? 2u : 1u);
  }
}

TEST_F(FileRequestsTest, ARetryWithTheSameIdReplacesTheOldRequest) {
  auto first = Download();
  auto second = Download();
  second->Retry(true);
  Strings first_log, second_log;
  EventLog a(*first, first_log, contact_), b(*second, second_log, contact_);
  Send(first);
  Send(second);
  // Both requests carry RowGuid(), so sending the second takes over the list entry. The answers
  // that follow reach only the second, and the first gets no closing event, not even Failed.
  EXPECT_EQ(List().Find(RowGuid()), second);
  Answer(MakeAnswer(RowGuid(), Progress(10.0)));
  Answer(MakeAnswer(RowGuid(), {}));
  EXPECT_EQ(first_log, (Strings{"Started"}));
  EXPECT_EQ(second_log, (Strings{"Started", "Progress:10.000000", "Succeeded:target"}));
}

TEST_F(FileRequestsTest, ImageAnswerTable) {
  auto stream = platform::make<platform::storage::InMemoryRandomAccessStream>();
  struct Case {
    const char* name;
    AnswerSpec answer;
    std::string event;
  };
  // An image succeeds only with non-null data and no error; an error wins even when data is there.
  // The log's target is the stream, since Succeeded hands over the image and not the contact. Each
  // answer here is final, so the request is delisted in every row.
  const Case cases[] = {
      {"error and data", WithData(stream, String(u"operation_contact_error_generic")), "Failed:null"},
      {"null data", WithData(nullptr), "Failed:null"},
      {"no data", {}, "Failed:null"},
      {"stream", WithData(stream), "Succeeded:target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Image();
    Strings log;
    EventLog events(*r, log, stream);
    Send(r);
    Answer(MakeAnswer(r->Id(), c.answer));
    EXPECT_EQ(log, (Strings{"Started", c.event}));
    EXPECT_EQ(List().Find(r->Id()), nullptr);
  }
}

TEST_F(FileRequestsTest, ImageExpiresAtTheFirstSweepAfterSixtySecondsAndDropsALateAnswer) {
  auto r = Image();
  Strings log;
  EventLog events(*r, log);
  Send(r);
  AdvanceSeconds(59);
  driver_.RunIdle();
  EXPECT_EQ(log, (Strings{"Started"}));
  // 59 + 1 = 60 seconds, so the limit is inclusive: the request expires on reaching its timeout,
  // not one second past it.
  AdvanceSeconds(1);
  driver_.RunIdle();
  EXPECT_EQ(log, (Strings{"Started", "Failed:null"}));
  EXPECT_EQ(List().Find(r->Id()), nullptr);
  // Expiry tells the core nothing, just like a cancel of an image request.
  EXPECT_TRUE(Posted().empty());
  // The data is non-null and has no error beside it, so the answer is not one of the failing forms
  // above. It is dropped because its id is no longer listed, and the log stays at two events.
  Answer(MakeAnswer(r->Id(), WithData(platform::box(1))));
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace file_requests_test

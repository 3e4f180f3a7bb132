// The file service's side of the Velkin web session: the upload's
// web-session cookie through ft::IFsWebSessionSource, and the image fetch
// for the GUI (stored image, fetch over HTTPS from a loopback server, a
// refused fetch, an unusable record).
#include <gtest/gtest.h>

#include "core/ft/file_operation_records.h"
#include "core/model/history/history_file_messages.h"
#include "platform/storage/random_access_stream.h"
#include "tests/core/velkin/web/web_test_support.h"

namespace {

using namespace velkin_web_test;

// Used both by the store's lookup and by the requests; any other id finds no record.
constexpr std::int64_t kHistoryId = 77;

// The web fixture's settings with one stored download record and the
// previews saved by name.
class ImageSettings : public MapSettings {
 public:
  std::shared_ptr<XOBRA_CHistoryMessage> GetHistoryMessage(std::int64_t id, const XOBRA_CString&,
                                                            const XOBRA_CString&) override {
    std::lock_guard<std::mutex> guard(lock_);
    return id == kHistoryId ? record : nullptr;
  }
  bool SaveHistoryFile(const XOBRA_CString&, const XOBRA_CString&, const XOBRA_CString& name,
                       const platform::Ref<platform::storage::IRandomAccessStream>& stream) override {
    std::lock_guard<std::mutex> guard(lock_);
    // A null stream is saved as an empty entry, so a test that expects no previews would still
    // notice the call.
    previews[std::u16string(name.View())] = stream ? stream->ReadAll() : std::vector<std::uint8_t>();
    return true;
  }
  platform::Ref<platform::storage::IRandomAccessStream> OpenHistoryFile(const XOBRA_CString&, const XOBRA_CString&,
                                                                       const XOBRA_CString& name) override {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = previews.find(std::u16string(name.View()));
    // Null tells the session that nothing is stored under this name, and it then has to fetch the
    // image.
    if (it == previews.end()) return nullptr;
    // Each open returns a new stream object, so reading one to its end does not affect the next
    // reader.
    return platform::make<platform::storage::InMemoryRandomAccessStream>(it->second);
  }

  // Tests change its address between requests to choose what the session will fetch.
  std::shared_ptr<XOBRA_CHistoryMessageFileDownload> record;
  std::map<std::u16string, std::vector<std::uint8_t>> previews;

 private:
  std::mutex lock_;
};

class VelkinWebFilesTest : public WebSessionFixture {
 protected:
  // The settings are replaced in the constructor, which runs before SetUp, so whatever the base
  // builds there already uses them. images_ keeps the concrete type, which lets the tests reach
  // the record and the previews.
  VelkinWebFilesTest() {
    images_ = std::make_shared<ImageSettings>();
    images_->record = std::make_shared<XOBRA_CHistoryMessageFileDownload>();
    images_->record->m_fileId = u"CODE1";
    settings_ = images_;
  }
  void SetUp() override {
    WebSessionFixture::SetUp();
    if (IsSkipped()) return;
    files_ = std::make_unique<velkin_test::HttpTestServer>(
        [this](const velkin_test::HttpRequestRecord& r) {
          // One path is refused and every other path gets the image, so the address in the record
          // decides the outcome.
          if (r.target == "/img/missing") return velkin_test::HttpTestServer::Answer(404, "no");
          return velkin_test::HttpTestServer::Answer(200, image_, "Content-Type: image/png\r\n");
        },
        pki_->ServerCert(), pki_->ServerKey());
  }
  void TearDown() override {
    WebSessionFixture::TearDown();
    files_.reset();
  }
  // The GUI's image request for the stored record, as the engine reads it.
  std::shared_ptr<XOBRA_CGetFileOperationData> Request(const platform::Guid& fileId) {
    // The request is bound to session_, so a session must exist before this is called. ReadControl
    // takes the contact and the ids from the container, and so has to run before the request is
    // handed to GetImage.
    auto data = platform::make<GUI::CValueContainer>();
    data->SetValue(u"contact_login", platform::box(platform::String(u"bob@velkin.net")));
    data->SetValue(u"operation_image_history_id", platform::box(kHistoryId));
    data->SetValue(u"operation_image_file_id", platform::box(fileId));
    auto request = std::make_shared<XOBRA_CGetFileOperationData>(platform::Guid::NewGuid(), session_);
    request->ReadControl(data);
    return request;
  }
  // Data that is not a stream gives an empty vector, so the test fails on the comparison instead
  // of crashing.
  static std::vector<std::uint8_t> BytesOf(const platform::Ref<platform::Object>& data) {
    auto stream = platform::as<platform::storage::IRandomAccessStream>(data);
    return stream ? stream->ReadAll() : std::vector<std::uint8_t>();
  }

  std::shared_ptr<ImageSettings> images_;
  std::unique_ptr<velkin_test::HttpTestServer> files_;
  // The eight bytes of the PNG signature followed by plain text. It need not be a real picture,
  // since the tests compare bytes.
  std::string image_ = std::string("\x89PNG\r\n\x1a\n", 8) + "image-bytes";
};

TEST_F(VelkinWebFilesTest, FileServiceGetsTheWebSessionCookie) {
  Login();
  // The session is reached through the interface the file service uses, not through its own class.
  auto* source = dynamic_cast<ft::IFsWebSessionSource*>(session_.get());
  ASSERT_NE(source, nullptr);
  const XOBRA_CString site = Text(hub_->Base() + "/");
  platform::task<CCookiePtr> cookie = source->RequestFileServiceCookie(site);
  ASSERT_TRUE(PumpUntil([&] { return cookie.is_done(); }));
  ASSERT_NE(cookie.get(), nullptr);
  EXPECT_EQ(platform::Utf16ToUtf8(cookie.get()->m_name.View()), "Fenwo");
  EXPECT_EQ(platform::Utf16ToUtf8(cookie.get()->m_value.View()), "c1");
  // Kept for the session: the next upload is not asked to log in again.
  platform::task<CCookiePtr> again = source->RequestFileServiceCookie(site);
  // Checked without pumping: the second cookie must be ready when the call returns, which a new
  // login exchange could not manage.
  ASSERT_TRUE(again.is_done());
  EXPECT_EQ(platform::Utf16ToUtf8(again.get()->m_value.View()), "c1");
  // One login request in total, for both cookie requests together.
  EXPECT_EQ(webLogin_->RequestCount(), 1u);
}

TEST_F(VelkinWebFilesTest, ImageIsFetchedOnceThenServedFromTheStore) {
  Login();
  images_->record->m_originalUrl = Text(files_->Base() + "/img/1");
  const platform::Guid fileId = platform::Guid::NewGuid();
  // Both requests below use this id, so they ask for the same image.
  auto request = Request(fileId);
  // True means that the request was accepted. The image arrives later through the dispatcher, so
  // the test pumps until a result is there.
  ASSERT_TRUE(session_->GetImage(request));
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.results.size() == 1; }));
  EXPECT_EQ(request->GetErrorCode(), 0);
  const std::vector<std::uint8_t> expected(image_.begin(), image_.end());
  EXPECT_EQ(BytesOf(request->GetFileData()), expected);
  // The bytes must be in the container sent to the GUI as well as in the request itself.
  EXPECT_EQ(BytesOf(dispatcher_.results[0]->GetValue(u"operation_image_file_data")), expected);
  ASSERT_EQ(files_->RequestCount(), 1u);
  EXPECT_EQ(files_->Requests()[0].method, "GET");
  EXPECT_EQ(files_->Requests()[0].target, "/img/1");

  // The second request finds the stored image and is answered at once.
  auto again = Request(fileId);
  ASSERT_TRUE(session_->GetImage(again));
  // No pumping before this check: a stored image is delivered within the GetImage call.
  ASSERT_EQ(dispatcher_.results.size(), 2u);
  EXPECT_EQ(BytesOf(again->GetFileData()), expected);
  // Gives a needless second fetch time to reach the server before the count is checked.
  PumpFor(50ms);
  EXPECT_EQ(files_->RequestCount(), 1u);
  EXPECT_FALSE(session_->GetImage(nullptr));
}

TEST_F(VelkinWebFilesTest, RefusedFetchAndUnusableRecordFailTheRequest) {
  Login();
  images_->record->m_originalUrl = Text(files_->Base() + "/img/missing");
  auto refused = Request(platform::Guid::NewGuid());
  // Still true, although the fetch will fail: the failure is reported in the result, with error
  // code -1 and the generic error type.
  ASSERT_TRUE(session_->GetImage(refused));
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.results.size() == 1; }));
  EXPECT_EQ(refused->GetErrorCode(), -1);
  EXPECT_EQ(TextValue(dispatcher_.results[0], u"operation_contact_error_type"), "operation_contact_error_generic");
  // The body of the 404 answer must not be saved, or later requests would be served that text as
  // the stored image.
  EXPECT_TRUE(images_->previews.empty());

  // A record without an address is failed by its own check, without a fetch.
  images_->record->m_originalUrl = XOBRA_CString();
  auto unusable = Request(platform::Guid::NewGuid());
  ASSERT_TRUE(session_->GetImage(unusable));
  // The second result is there without pumping, so the record was rejected within the call. The
  // server's count stays at 1, which is the refused fetch above.
  ASSERT_EQ(dispatcher_.results.size(), 2u);
  EXPECT_EQ(unusable->GetErrorCode(), -1);
  EXPECT_EQ(files_->RequestCount(), 1u);
}

}  // namespace

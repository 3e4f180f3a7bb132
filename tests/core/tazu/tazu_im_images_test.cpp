// The session's side of the chat's images: a request that needs a download
// goes to the connection thread, or fails at once without one; a stored
// image is reported at once; a finished download is reported to the GUI.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/ft/file_operation_records.h"
#include "core/tazu/tazu_im.h"
#include "core/tazu/tazu_image_downloads.h"
#include "tests/support/null_root_dispatcher.h"

namespace {

using Container = platform::Ref<GUI::CValueContainer>;

class ResultDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnRequestResult(XOBRA_CIM*, const Container& c) override {
    results.push_back(c);
    return 0;
  }
  std::vector<Container> results;
};

// Answers whether a download is needed as the test says; never downloads.
class FixedSource : public ITazuImageSource {
 public:
  bool PrepareImage(XOBRA_CGetFileOperationData&) override { return fetch; }
  XOBRA_CString GetImageUrl(const XOBRA_CGetFileOperationData&) override { return XOBRA_CString(); }
  bool GetRetryDelay(const XOBRA_CGetFileOperationData&, std::uint32_t&) override { return false; }
  void StoreImage(XOBRA_CGetFileOperationData&, const FileDownloadResult&) override {}
  platform::Ref<TazuImageOperation> StartDownload(const XOBRA_CString&, const XOBRA_EVENT&, std::int64_t) override {
    return nullptr;
  }
  bool fetch = false;
};

class TazuImImagesTest : public ::testing::Test {
 protected:
  void SetUp() override { XOBRA_SetTazuImageSource(source_); }
  void TearDown() override { XOBRA_SetTazuImageSource(nullptr); }

  std::shared_ptr<FixedSource> source_ = std::make_shared<FixedSource>();
  ResultDispatcher dispatcher_;
  std::shared_ptr<XOBRA_CTazuIM> session_ = std::make_shared<XOBRA_CTazuIM>(
      std::make_shared<XOBRA_CTazuLogin>(), &dispatcher_, nullptr, XOBRA_TazuSessionOptions{});
};

TEST_F(TazuImImagesTest, WithoutARecordNothingHappens) {
  EXPECT_FALSE(session_->GetImage(nullptr));
  session_->OnImageLoaded(nullptr);
  EXPECT_TRUE(dispatcher_.results.empty());
}

TEST_F(TazuImImagesTest, ADownloadWhileNotConnectedFailsAtOnce) {
  source_->fetch = true;
  auto request = std::make_shared<XOBRA_CGetFileOperationData>(platform::Guid::NewGuid(), nullptr);
  EXPECT_TRUE(session_->GetImage(request));
  EXPECT_EQ(request->GetErrorCode(), -1);
  EXPECT_TRUE(request->IsFailed());
  ASSERT_EQ(dispatcher_.results.size(), 1u);
}

TEST_F(TazuImImagesTest, AStoredImageIsReportedAtOnceAndALoadedOneWhenItComes) {
  source_->fetch = false;
  auto request = std::make_shared<XOBRA_CGetFileOperationData>(platform::Guid::NewGuid(), nullptr);
  EXPECT_TRUE(session_->GetImage(request));
  EXPECT_EQ(request->GetState(), XOBRA_OperationNew);
  EXPECT_EQ(dispatcher_.results.size(), 1u);
  request->SetResult(0);
  session_->OnImageLoaded(request);
  EXPECT_EQ(dispatcher_.results.size(), 2u);
}

}  // namespace

// The folder picker over a scripted backend: a pick, a cancel, a failure.
#include "platform/storage/folder_picker.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace {

using platform::storage::FolderPicker;
using platform::storage::FolderPickRequest;
using platform::storage::PickerLocationId;

// Plays the dialog: the answer field selects whether the call returns the folder, returns nothing
// as on a cancel, or throws.
class ScriptedPicker : public platform::storage::IFolderPickerBackend {
 public:
  enum class Answer { Folder, Cancel, Error };
  std::optional<std::filesystem::path> PickFolder(const FolderPickRequest& request) override {
    // The request and the count are noted before the switch, so a call that throws is counted as
    // well.
    seen = request;
    ++calls;
    switch (answer) {
      case Answer::Folder: return folder;
      case Answer::Cancel: return std::nullopt;
      case Answer::Error: throw std::runtime_error("portal failed");
    }
    // Each enumerator returns or throws above; this line gives a result for a value outside them.
    return std::nullopt;
  }
  Answer answer = Answer::Folder;
  std::filesystem::path folder;
  FolderPickRequest seen;
  int calls = 0;
};

class FolderPickerTest : public ::testing::Test {
 protected:
  // Set for the whole process, hence the reset in the destructor. backend_ is initialised before
  // this body runs, although it is declared below.
  FolderPickerTest() { FolderPicker::SetBackend(backend_); }
  ~FolderPickerTest() override { FolderPicker::SetBackend(nullptr); }
  platform::Ref<platform::storage::StorageFolder> Pick() {
    FolderPicker picker;
    picker.SuggestedStartLocation(PickerLocationId::Downloads);
    // FileTypeFilter hands out the picker's own list, so the added entry reaches the request that
    // the backend sees.
    picker.FileTypeFilter().push_back(platform::String(u"*"));
    return picker.PickSingleFolderAsync().get();
  }
  std::shared_ptr<ScriptedPicker> backend_ = std::make_shared<ScriptedPicker>();
  velkin_test::TempFolder dir_;
};

TEST_F(FolderPickerTest, APickedFolderIsAnswered) {
  backend_->folder = dir_.Path();
  auto folder = Pick();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->FsPath(), dir_.Path());
  EXPECT_EQ(backend_->seen.start_location, PickerLocationId::Downloads);
  ASSERT_EQ(backend_->seen.file_type_filter.size(), 1u);
  EXPECT_EQ(backend_->seen.file_type_filter[0], u"*");
}

TEST_F(FolderPickerTest, CancelFailureAndBadAnswersGiveNoFolder) {
  backend_->answer = ScriptedPicker::Answer::Cancel;
  EXPECT_FALSE(Pick());
  backend_->answer = ScriptedPicker::Answer::Error;
  EXPECT_FALSE(Pick());
  backend_->answer = ScriptedPicker::Answer::Folder;
  // The backend reports success for all three, but a missing folder, a relative path and an empty
  // path must be turned down by the picker itself.
  for (const auto& path : {dir_.Path() / "missing", std::filesystem::path("relative"), std::filesystem::path()}) {
    backend_->folder = path;
    EXPECT_FALSE(Pick());
  }
  // One cancel, one error and three bad paths make five calls.
  EXPECT_EQ(backend_->calls, 5);
}

TEST(FolderPickerNoBackendTest, WithoutABackendEveryPickIsACancel) {
  // With no backend there is nobody to ask; the future still completes, with an empty reference.
  FolderPicker::SetBackend(nullptr);
  FolderPicker picker;
  EXPECT_FALSE(picker.PickSingleFolderAsync().get());
}

}  // namespace

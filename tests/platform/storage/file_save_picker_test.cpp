// The save picker over a scripted backend: what the backend is asked, a new
// and an existing file, a cancel, a failure and the places that cannot hold
// a file.
#include "platform/storage/file_save_picker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace {

using platform::String;
using platform::storage::FileSavePicker;
using platform::storage::FileSavePickRequest;
using platform::storage::PickerLocationId;

// Stands in for the dialog: it notes the request, then gives the answer the test has set or
// throws. It only names a path and touches no file, so whatever appears on disk comes from the
// picker.
class ScriptedSavePicker : public platform::storage::IFileSavePickerBackend {
 public:
  std::optional<std::filesystem::path> PickSaveFile(const FileSavePickRequest& request) override {
    // Noted before the throw, so a failing call is recorded and counted too.
    seen = request;
    ++calls;
    if (fail) throw std::runtime_error("portal failed");
    return answer;
  }
  std::optional<std::filesystem::path> answer;
  bool fail = false;
  FileSavePickRequest seen;
  int calls = 0;
};

class FileSavePickerTest : public ::testing::Test {
 protected:
  // The backend is shared by all pickers of the process, so the destructor has to take it away
  // again. backend_ is declared further down but is already initialised when this body runs.
  FileSavePickerTest() { FileSavePicker::SetBackend(backend_); }
  ~FileSavePickerTest() override { FileSavePicker::SetBackend(nullptr); }
  // Runs one pick with fixed settings and waits for its result; an empty reference means that no
  // file was chosen or could be used.
  platform::Ref<platform::storage::StorageFile> Pick() {
    FileSavePicker picker;
    picker.SuggestedStartLocation(PickerLocationId::Downloads);
    picker.InsertFileTypeChoice(String(u"jpg"), {String(u".jpg")});
    picker.SuggestedFileName(String(u"photo"));
    return picker.PickSaveFileAsync().get();
  }
  std::shared_ptr<ScriptedSavePicker> backend_ = std::make_shared<ScriptedSavePicker>();
  velkin_test::TempFolder dir_;
};

TEST_F(FileSavePickerTest, ANewFileIsCreatedEmptyAndTheRequestIsPassedOn) {
  backend_->answer = dir_.Path() / "photo.jpg";
  auto file = Pick();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->FsPath(), dir_.Path() / "photo.jpg");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.Path() / "photo.jpg"));
  // Nothing stood at this path before, and the backend returned only the name, so the empty file
  // was made by the picker.
  EXPECT_EQ(std::filesystem::file_size(dir_.Path() / "photo.jpg"), 0u);
  EXPECT_EQ(backend_->seen.start_location, PickerLocationId::Downloads);
  EXPECT_EQ(backend_->seen.suggested_file_name, u"photo");
  ASSERT_EQ(backend_->seen.file_type_choices.size(), 1u);
  EXPECT_EQ(backend_->seen.file_type_choices[0].first, u"jpg");
  ASSERT_EQ(backend_->seen.file_type_choices[0].second.size(), 1u);
  EXPECT_EQ(backend_->seen.file_type_choices[0].second[0], u".jpg");
}

TEST_F(FileSavePickerTest, AnExistingFileKeepsItsBytes) {
  // Four bytes; the same size after the pick shows that the file was not truncated.
  std::ofstream(dir_.Path() / "old.pdf") << "keep";
  backend_->answer = dir_.Path() / "old.pdf";
  auto file = Pick();
  ASSERT_TRUE(file);
  EXPECT_EQ(std::filesystem::file_size(dir_.Path() / "old.pdf"), 4u);
}

TEST_F(FileSavePickerTest, CancelFailureAndPlacesThatCannotHoldAFileGiveNoFile) {
  std::filesystem::create_directory(dir_.Path() / "sub");
  // The target does not exist, so a picker that followed the link would create "elsewhere", which
  // is checked after the loop.
  std::filesystem::create_symlink(dir_.Path() / "elsewhere", dir_.Path() / "link");
  const std::optional<std::filesystem::path> answers[] = {
      std::nullopt,                          // cancelled
      dir_.Path() / "sub",                   // a folder
      dir_.Path() / "link",                  // a (dangling) link
      dir_.Path() / "missing" / "x.txt",     // no such folder
      std::filesystem::path("relative.txt"), // not absolute
      std::filesystem::path(),               // empty
  };
  // Each bad answer must come back as an empty reference, not as an exception from get().
  for (const auto& answer : answers) {
    backend_->answer = answer;
    EXPECT_FALSE(Pick());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "elsewhere"));
  // From here the backend throws before it looks at its answer, so y.txt must not be made even
  // though its path would be usable.
  backend_->fail = true;
  backend_->answer = dir_.Path() / "y.txt";
  EXPECT_FALSE(Pick());
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "y.txt"));
  // Six answers and one failure: the backend was asked each time.
  EXPECT_EQ(backend_->calls, 7);
}

TEST(FileSavePickerChoicesTest, ChoicesKeepTheirOrderAndAKeyIsReplaced) {
  FileSavePicker picker;
  picker.InsertFileTypeChoice(String(u""), {String(u".")});
  picker.InsertFileTypeChoice(String(u"txt"), {String(u".txt")});
  // The first key again: its extensions are replaced and it stays at index 0, so two choices
  // remain, not three.
  picker.InsertFileTypeChoice(String(u""), {String(u".bin")});
  ASSERT_EQ(picker.FileTypeChoices().size(), 2u);
  EXPECT_EQ(picker.FileTypeChoices()[0].first, u"");
  EXPECT_EQ(picker.FileTypeChoices()[0].second[0], u".bin");
  EXPECT_EQ(picker.FileTypeChoices()[1].first, u"txt");
}

TEST(FileSavePickerNoBackendTest, WithoutABackendEveryPickIsACancel) {
  // Cleared explicitly because the backend is static. The future must still be valid and deliver
  // an empty reference.
  FileSavePicker::SetBackend(nullptr);
  FileSavePicker picker;
  EXPECT_FALSE(picker.PickSaveFileAsync().get());
}

}  // namespace

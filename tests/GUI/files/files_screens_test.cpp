// The file screens on the UI loop with the test driver: the folder viewer's
// rows and page over a temporary folder, and the file-transfer settings page
// over the GUI's settings object (fake GUI dispatcher).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/app.h"
#include "GUI/app/resource_texts.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/files/files_types.h"
#include "GUI/files/folder_view_data_item.h"
#include "GUI/files/folder_viewer_page.h"
#include "GUI/files/settings_page_file_transfer.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/gui_types.h"
#include "GUI/settings/file_sharing_settings.h"
#include "GUI/settings/settings.h"
#include "GUI/settings/settings_pages.h"
#include "platform/core/box.h"
#include "platform/imaging/png_encoder.h"
#include "platform/resources/string_resources.h"
#include "platform/storage/folder_picker.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/GUI/app/app_fixture.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/temp_folder.h"

namespace files_screens_test {
namespace {

using namespace GUI;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using ViewState = platform::ui::viewmanagement::ApplicationViewState;

std::string Utf8(const String& s) { return s.ToUtf8(); }

class FilesTest : public ::testing::Test {
 protected:
  // The texts and the decimal point the tests compare depend on the language, so it is pinned
  // here. The cache is cleared after the switch so that no string loaded under the former language
  // is served.
  FilesTest() {
    saved_language_ = platform::resources::ResourceLoader::Default().Language();
    platform::resources::ResourceLoader::Default().Language(u"en-US");
    platform::resources::ResourceLoader::Default().ClearCache();
    RegisterProgramTypes();
  }
  // The picker backend is static and would outlive the test, so it is removed first. The idle run
  // then lets queued work finish while the fixture's members still exist, since they are destroyed
  // only after this body.
  ~FilesTest() override {
    platform::storage::FolderPicker::SetBackend(nullptr);
    driver_.RunIdle();
    platform::resources::ResourceLoader::Default().Language(saved_language_);
    platform::resources::ResourceLoader::Default().ClearCache();
  }

  // Runs the UI loop until `done` holds (the loads run on the thread pool);
  // false when it does not within a generous bound.
  bool RunUntil(const std::function<bool()>& done) {
    // The sleeps alone add up to 10 seconds (5000 times 2 ms) before giving up. The condition is
    // tested before the first sleep, so work that is already done costs no wait.
    for (int i = 0; i < 5000; ++i) {
      driver_.RunIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Lets background work that shows nothing come back (a failed listing,
  // a pick that must not start).
  void Settle() {
    // Waits at least 100 ms (50 times 2 ms). There is no condition to wait for when the expected
    // outcome is that nothing happens.
    for (int i = 0; i < 50; ++i) {
      driver_.RunIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::filesystem::path Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    const auto path = dir_.Path() / name;
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the mode is set. Setting the mode separately also keeps the umask from altering it.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::filesystem::path WritePicture(const std::string& name) {
    platform::imaging::DecodedImage image;
    image.width = 40;
    image.height = 20;
    // Four bytes per pixel, all 120, alpha included; the thumbnail test looks for this value
    // again.
    image.bgra.assign(40 * 20 * 4, 120);
    auto png = platform::imaging::EncodePng(image);
    const auto path = dir_.Path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                static_cast<std::streamsize>(png->size()));
    return path;
  }
  static Ref<platform::storage::StorageFile> FileAt(const std::filesystem::path& path) {
    return platform::make<platform::storage::StorageFile>(path);
  }

  // A row of `file` with its notices recorded.
  Ref<CFolderViewDataItem> Row(const std::filesystem::path& file, std::vector<std::string>* notices) {
    auto row = platform::make<CFolderViewDataItem>();
    // The handler is attached before the file is set, because the setter raises its first notices
    // during the call. The vector is held by pointer and has to outlive the row's notices.
    row->PropertyChanged.add([notices](const Ref<platform::Object>&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
      notices->push_back(Utf8(e->PropertyName()));
    });
    row->File(FileAt(file));
    return row;
  }
  static bool Loaded(const Ref<CFolderViewDataItem>& row) {
    // Size and thumbnail load separately and may finish in either order, so a row counts as loaded
    // only when both are there.
    return row->FileThumbnail() && !row->FileSize().IsEmpty();
  }

  // Declared first, so the loop exists before the members below and is destroyed after them.
  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;
  // Has no services; the settings fixture replaces it with an app that records its calls.
  Ref<GUI::App> app_ = platform::make<GUI::App>(nullptr);
  velkin_test::TempFolder dir_;
  String saved_language_;
};

// ---- the row ----

TEST_F(FilesTest, RowExtensionTable) {
  // The results fit one rule: split at the dots, ignore empty pieces, and take the second piece in
  // lower case if there are exactly two. "a..b" leaves a and b, giving "b"; "archive.tar.gz"
  // leaves three pieces and ".profile" one, so both give nothing.
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"report.PDF", "pdf"}, {u"archive.tar.gz", ""}, {u".profile", ""}, {u"file.", ""},
      {u"README", ""},        {u"a..b", "b"},          {u"photo.JpG", "jpg"}, {u"", ""},
  };
  for (const auto& [name, ext] : cases) {
    SCOPED_TRACE(Utf8(name));
    EXPECT_EQ(Utf8(CFolderViewDataItem::ExtensionOf(name)), ext);
  }
}

TEST_F(FilesTest, RowSetsItsTextsAtOnceThenLoadsSizeAndFallbackThumbnail) {
  std::vector<std::string> notices;
  auto row = Row(Write("report.PDF", std::string(1023, 'x')), &notices);
  // All five arrive inside the setter, before the loop has run. The last two announce values that
  // are still empty, as the checks below show, so a bound view drops the former file's size and
  // picture at once.
  EXPECT_EQ(notices, (std::vector<std::string>{"File", "FileName", "FileExtension", "FileSize", "FileThumbnail"}));
  EXPECT_EQ(Utf8(row->FileName()), "report.PDF");
  EXPECT_EQ(Utf8(row->GetKey()), "report.PDF");
  EXPECT_EQ(Utf8(row->FileExtension()), "pdf");
  EXPECT_TRUE(row->FileSize().IsEmpty());
  EXPECT_FALSE(row->FileThumbnail());
  ASSERT_TRUE(RunUntil([&] { return Loaded(row); }));
  EXPECT_EQ(row->FileSize(), FormatFileSize(1023));
  EXPECT_EQ(Utf8(row->FileThumbnail()->UriSource()), Utf8(CFolderViewDataItem::kFallbackThumbnail));
  // Both loads announced themselves, in either order.
  ASSERT_EQ(notices.size(), 7u);
  EXPECT_TRUE((notices[5] == "FileSize" && notices[6] == "FileThumbnail") ||
              (notices[5] == "FileThumbnail" && notices[6] == "FileSize"));
}

TEST_F(FilesTest, RowSizeTextsAroundTheKilobyteAndPictureThumbnails) {
  std::vector<std::string> ignored;
  // 1023 and 1024 bytes lie on either side of the step from bytes to kilobytes.
  auto bytes = Row(Write("a.bin", std::string(1023, 'a')), &ignored);
  auto kilo = Row(Write("b.bin", std::string(1024, 'b')), &ignored);
  auto picture = Row(WritePicture("c.png"), &ignored);
  ASSERT_TRUE(RunUntil([&] { return Loaded(bytes) && Loaded(kilo) && Loaded(picture); }));
  EXPECT_EQ(bytes->FileSize(), FormatFileSize(1023));
  EXPECT_EQ(kilo->FileSize(), FormatFileSize(1024));
  // Bytes as a whole number, kilobytes with one decimal.
  EXPECT_EQ(Utf8(bytes->FileSize()).find('.'), std::string::npos);
  // Holds only because the fixture pins en-US, where the decimal separator is a point.
  EXPECT_NE(Utf8(kilo->FileSize()).find('.'), std::string::npos);
  // The thumbnail carries the picture's pixels, for the window to draw.
  const auto& thumbnail = picture->FileThumbnail();
  // An empty source tells a real thumbnail from the fallback picture, which is set by address.
  EXPECT_TRUE(thumbnail->UriSource().IsEmpty());
  EXPECT_EQ(thumbnail->PixelWidth(), 40);
  EXPECT_EQ(thumbnail->PixelHeight(), 20);
  ASSERT_EQ(thumbnail->SourcePixels().size(), 40u * 20u * 4u);
  // Byte 3 is the first pixel's alpha, so the picture's transparency survived encoding and
  // decoding unchanged.
  EXPECT_EQ(thumbnail->SourcePixels()[3], 120);
}

TEST_F(FilesTest, RowReleasedBeforeItsLoadsIsNeverTouched) {
  std::vector<std::string> notices;
  const auto file = Write("late.txt", "abc");
  Ref<CFolderViewDataItem> row = Row(file, &notices);
  platform::WeakRef<CFolderViewDataItem> weak(row);
  row = nullptr;
  // The only strong reference is gone while the loads may still be under way, so this shows that
  // they do not keep the row alive.
  EXPECT_FALSE(weak.Resolve());
  std::vector<std::string> ignored;
  // A second row on the same file acts as a clock: once its loads are back, the earlier ones have
  // had time to return too. Its notices go to another vector, so they cannot hide one from the
  // released row.
  auto later = Row(file, &ignored);
  ASSERT_TRUE(RunUntil([&] { return Loaded(later); }));
  EXPECT_EQ(notices.size(), 5u);  // only the setter's own
}

TEST_F(FilesTest, RowNullFileAndNoticesOfTheRowInterface) {
  std::vector<std::string> notices;
  auto row = platform::make<CFolderViewDataItem>();
  row->PropertyChanged.add([&](const Ref<platform::Object>&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
    notices.push_back(Utf8(e->PropertyName()));
  });
  row->File(nullptr);
  row->IsSelected(false);
  row->DefaultColor(xaml::Color{});
  row->DefaultHeight(12);
  row->FileName(u"x");
  // Five setters give three notices. Setting a null file on a fresh row announces nothing.
  EXPECT_EQ(notices, (std::vector<std::string>{"IsSelected", "DefaultColor", "DefaultColor"}));
  EXPECT_FALSE(row->File());
  EXPECT_TRUE(row->IsSelectable());
  EXPECT_FALSE(row->HeightAnimation());
  EXPECT_FALSE(row->ColorAnimation());  // no container
  row->OpenFile();                      // no file: nothing
  driver_.RunIdle();
  EXPECT_FALSE(driver_.ShowingMessageDialog());
}

TEST_F(FilesTest, ColorAnimationIsNewOnEveryReadAndTargetsTheRootGrid) {
  namespace animation = xaml::media::animation;
  auto row = platform::make<CFolderViewDataItem>();
  // A container without a template shows its content as its one child.
  auto container = platform::make<xaml::controls::GridViewItem>();
  row->ViewItem(container);
  // With a container but no root element the result is an empty collection; without a container,
  // as in the test above, it is null.
  auto empty = row->ColorAnimation();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Size(), 0u);
  auto grid = platform::make<xaml::controls::Grid>();
  container->Content(grid);
  // Measuring is what turns the content into a visual child. Without it the tree would still be
  // empty and the lookup would find no root.
  container->Measure({200, 100});
  ASSERT_EQ(xaml::VisualTreeHelper::GetChildrenCount(container), 1);
  ASSERT_EQ(xaml::VisualTreeHelper::GetChild(container, 0), Ref<xaml::DependencyObject>(grid));

  auto first = row->ColorAnimation();
  auto second = row->ColorAnimation();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->Size(), 1u);
  ASSERT_EQ(second->Size(), 1u);
  EXPECT_NE(first, second);
  // The animation inside is new too, not just the collection around it, so changing what one read
  // returned cannot affect another.
  EXPECT_NE(first->GetAt(0), second->GetAt(0));
  auto color = platform::as<animation::ColorAnimation>(first->GetAt(0));
  ASSERT_TRUE(color);
  EXPECT_EQ(animation::Storyboard::GetTarget(color), Ref<xaml::DependencyObject>(grid));
  // The path goes through a SolidColorBrush, so the grid's background has to be one when the
  // animation runs.
  EXPECT_EQ(Utf8(animation::Storyboard::GetTargetProperty(color)), "(UIElement.Background).(SolidColorBrush.Color)");
  auto ease = platform::as<animation::CircleEase>(color->EasingFunction());
  ASSERT_TRUE(ease);
  EXPECT_EQ(ease->EasingMode(), animation::EasingMode::EaseIn);

  // Another root element is refused.
  auto other = platform::make<xaml::controls::GridViewItem>();
  other->Content(platform::make<xaml::controls::Border>());
  other->Measure({200, 100});
  row->ViewItem(other);
  // A Border as root raises the cast error instead of giving the empty collection used for a
  // missing root.
  EXPECT_THROW(row->ColorAnimation(), platform::InvalidCastException);
}

TEST_F(FilesTest, RefusedLaunchShowsOneDialogEndingWithThePath) {
  velkin_test::ScopedRecordingLauncher launcher;
  // The script and the desktop entry are written without the execute bit, so their refusal does
  // not rest on the file mode. The literal for "tool" is in two parts because the E after \x7f
  // would otherwise be read as another hex digit.
  struct Case {
    std::filesystem::path path;
    bool opened;
  } cases[] = {
      {Write("notes.txt", "plain text"), true},
      {Write("tool", "\x7f" "ELF\x02", 0755), false},
      {Write("setup.sh", "echo"), false},
      {Write("evil.desktop", "[Desktop Entry]\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::vector<std::string> ignored;
    auto row = Row(c.path, &ignored);
    row->OpenFile();
    driver_.RunIdle();
    auto dialog = driver_.ShowingMessageDialog();
    if (c.opened) {
      EXPECT_FALSE(dialog);
      continue;
    }
    ASSERT_TRUE(dialog);
    const std::string text = Utf8(dialog->Content());
    // The expected text is the localized beginning, a space, the full path and a period.
    EXPECT_EQ(text, Utf8(LoadResourceString(u"open_file_failed_begin")) + " " + c.path.string() + ".");
    ASSERT_EQ(dialog->Commands()->Size(), 1u);
    EXPECT_EQ(dialog->Commands()->GetAt(0)->Label(), LoadResourceString(u"CloseErrorMessageButtonText"));
    EXPECT_EQ(dialog->DefaultCommandIndex(), 0u);
    // One past the single command, so the cancel index points to no button.
    EXPECT_EQ(dialog->CancelCommandIndex(), 1u);
    EXPECT_TRUE(driver_.AnswerMessageDialog(0));
    driver_.RunIdle();
    // Checked after the loop has run again, so a second dialog waiting behind the first would show
    // up here.
    EXPECT_FALSE(driver_.ShowingMessageDialog());
  }
  // The recorder lives through the whole loop, so this also proves that no refused file reached
  // the launcher.
  EXPECT_EQ(launcher->Files(), std::vector<std::filesystem::path>{cases[0].path});
}

// ---- the page ----

class FolderPageTest : public FilesTest {
 protected:
  // Puts a new frame into the window and navigates by type name, as the program does. The check on
  // the page does not stop the test, because gtest's fatal assertions need a function returning
  // void.
  Ref<FolderViewerPage> Open(const Ref<platform::Object>& parameter) {
    frame_ = platform::make<xaml::controls::Frame>();
    driver_.SetContent(frame_);
    frame_->Navigate(String(FolderViewerPage::kTypeName), parameter);
    auto page = platform::as<FolderViewerPage>(frame_->Content());
    EXPECT_TRUE(page);
    return page;
  }
  Ref<FolderViewerParams> Params(const std::filesystem::path& folder, const char16_t* title = u"Files from Ann") {
    auto params = platform::make<FolderViewerParams>();
    params->Folder(platform::make<platform::storage::StorageFolder>(folder));
    params->Title(title);
    return params;
  }
  static Ref<ContactsCollection> Rows(const Ref<FolderViewerPage>& page) {
    // Null until the listing has come back, which is what the tests wait on. A folder that cannot
    // be listed never gets this far.
    return platform::as<ContactsCollection>(page->mpFilesView->ItemsSource());
  }
  static std::vector<std::string> Names(const Ref<ContactsCollection>& rows) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < rows->Size(); ++i) {
      out.push_back(Utf8(platform::as<CFolderViewDataItem>(rows->GetAt(i))->FileName()));
    }
    return out;
  }
  Ref<xaml::controls::Frame> frame_;
};

TEST_F(FolderPageTest, ListsTheFilesOfTheFolderOnly) {
  Write("b.txt", "bb");
  WritePicture("a.png");
  Write("c.pdf", "%PDF");
  std::filesystem::create_directory(dir_.Path() / "sub");
  std::ofstream(dir_.Path() / "sub" / "inner.txt") << "x";
  // The link leads out of the folder, so listing it would offer a file the folder does not hold.
  std::filesystem::create_symlink("/etc/hostname", dir_.Path() / "outside.txt");
  auto page = Open(Params(dir_.Path()));
  ASSERT_TRUE(page);
  EXPECT_EQ(Utf8(page->mpFolderViewTitle->Text()), "Files from Ann");
  // Title and path are there right after navigation; only the rows have to be waited for.
  EXPECT_EQ(Utf8(page->mpFolderPath->Text()), dir_.Path().string());
  EXPECT_TRUE(page->mpSkinImageLeft->Source());
  ASSERT_TRUE(RunUntil([&] { return Rows(page) != nullptr; }));
  // The folder's own order (by name); no sub-folder and no link.
  EXPECT_EQ(Names(Rows(page)), (std::vector<std::string>{"a.png", "b.txt", "c.pdf"}));
  EXPECT_EQ(Utf8(platform::as<CFolderViewDataItem>(Rows(page)->GetAt(0))->GetStyleName()), "FileListItemStyle");
}

TEST_F(FolderPageTest, TappingARowOpensItsFileAndSelectingDoesNot) {
  velkin_test::ScopedRecordingLauncher launcher;
  const auto file = Write("only.txt", "text");
  auto page = Open(Params(dir_.Path()));
  ASSERT_TRUE(RunUntil([&] { return Rows(page) != nullptr; }));
  driver_.RunIdle();
  auto row = platform::as<CFolderViewDataItem>(Rows(page)->GetAt(0));
  // Selecting and opening are separate: the list may change its selection without launching
  // anything.
  page->mpFilesView->SelectedIndex(0);
  driver_.RunIdle();
  EXPECT_TRUE(launcher->Files().empty());
  // The tap handler takes the tapped Grid's row.
  auto grid = platform::make<xaml::controls::Grid>();
  grid->DataContext(row);
  page->OnFileTapped(grid, nullptr);
  // Neither a sender that is not a Grid nor a Grid without a row may open a file or fail. The
  // single launch expected below covers both calls.
  page->OnFileTapped(platform::make<xaml::controls::TextBlock>(), nullptr);
  page->OnFileTapped(platform::make<xaml::controls::Grid>(), nullptr);
  driver_.RunIdle();
  EXPECT_EQ(launcher->Files(), std::vector<std::filesystem::path>{file});
}

TEST_F(FolderPageTest, NoParameterOrNoFolderLeavesThePageEmpty) {
  auto empty = Open(nullptr);
  driver_.RunIdle();
  EXPECT_TRUE(empty->mpFolderViewTitle->Text().IsEmpty());
  EXPECT_FALSE(empty->mpFilesView->ItemsSource());
  auto params = platform::make<FolderViewerParams>();
  // A title alone is not shown: without a folder the parameter is ignored as a whole.
  params->Title(u"ignored");
  auto no_folder = Open(params);
  driver_.RunIdle();
  EXPECT_TRUE(no_folder->mpFolderViewTitle->Text().IsEmpty());
  EXPECT_FALSE(no_folder->mpFilesView->ItemsSource());
}

TEST_F(FolderPageTest, AFolderThatCannotBeListedGivesNoRowsAndThePageStays) {
  // This folder was never created. Its path is shown all the same, since it is filled in without
  // waiting for the listing.
  auto page = Open(Params(dir_.Path() / "deleted"));
  EXPECT_EQ(Utf8(page->mpFolderPath->Text()), (dir_.Path() / "deleted").string());
  // Bounded wait for the failed listing to come back.
  Settle();
  // The source stays null and does not become an empty list, so waiting for rows here would run to
  // the time limit.
  EXPECT_FALSE(page->mpFilesView->ItemsSource());
}

TEST_F(FolderPageTest, AFolderWithoutAPathShowsItsRelativeId) {
  auto params = platform::make<FolderViewerParams>();
  // With an empty path the page falls back to the folder's name.
  params->Folder(platform::make<platform::storage::StorageFolder>(std::filesystem::path()));
  auto page = Open(params);
  EXPECT_EQ(page->mpFolderPath->Text(), params->Folder()->Name());
}

TEST_F(FolderPageTest, LeavingBeforeTheListingEndsTouchesNothing) {
  Write("a.txt", "a");
  {
    // Everything that holds the page is let go in this block, before the loop is run again: the
    // frame moves on, the frame is dropped and the window is emptied. The listing may then come
    // back to a page that is gone.
    auto page = Open(Params(dir_.Path()));
    frame_->Navigate(String(FolderViewerPage::kTypeName), nullptr);
    frame_ = nullptr;
    driver_.SetContent(nullptr);
  }
  driver_.RunIdle();
  // Gives the thread pool time to finish; the next idle run then delivers whatever it queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  driver_.RunIdle();
  // There is no page left to inspect, so getting here without a crash is the result.
  SUCCEED();
}

TEST_F(FolderPageTest, NavigatingWhileSnappedTriesToUnsnapFirst) {
  Write("a.txt", "a");
  // The view has to be snapped before navigation, because that is when the page tries to leave the
  // state.
  driver_.SetViewState(ViewState::Snapped);
  platform::ui::viewmanagement::ApplicationView::SetUnsnapAllowedForTest(false);
  // The counter is static and may already have counted other tests' tries, so only the difference
  // is compared.
  const int tries = platform::ui::viewmanagement::ApplicationView::TryUnsnapCount();
  auto page = Open(Params(dir_.Path()));
  EXPECT_EQ(platform::ui::viewmanagement::ApplicationView::TryUnsnapCount(), tries + 1);
  ASSERT_TRUE(RunUntil([&] { return Rows(page) != nullptr; }));  // filled all the same
  // The permission is static as well, so it is put back for the tests that follow.
  platform::ui::viewmanagement::ApplicationView::SetUnsnapAllowedForTest(true);
}

TEST_F(FolderPageTest, BackGoesBackWhenSnappedAndToTheMainPageOtherwise) {
  // The back button acts on the app's root frame, so this test cannot use the private frame that
  // Open makes.
  auto frame = gui_->GetActivePages()->GetRootFrame();
  ASSERT_TRUE(frame);
  driver_.SetContent(frame);
  // Gives the frame a page to go back to.
  frame->Navigate(String(u"GUI.WebViewerPage"));
  frame->Navigate(String(FolderViewerPage::kTypeName), Params(dir_.Path()));
  auto page = platform::as<FolderViewerPage>(frame->Content());
  ASSERT_TRUE(page);
  driver_.SetViewState(ViewState::Snapped);
  page->OnBackButtonClick(nullptr, nullptr);
  EXPECT_EQ(Utf8(frame->CurrentSourcePageType().Name), "GUI.WebViewerPage");
  page->OnBackButtonClick(nullptr, nullptr);  // nothing left to go back to... except the first page
  driver_.SetViewState(ViewState::FullScreenLandscape);
  frame->Navigate(String(FolderViewerPage::kTypeName), Params(dir_.Path()));
  page = platform::as<FolderViewerPage>(frame->Content());
  page->OnBackButtonClick(nullptr, nullptr);
  // Outside the snapped view the button leads to the main page, although the history would lead to
  // the web viewer page.
  EXPECT_EQ(Utf8(frame->CurrentSourcePageType().Name), "GUI.MainPage");
}

// ---- the settings page ----

class ScriptedFolderPicker : public platform::storage::IFolderPickerBackend {
 public:
  std::optional<std::filesystem::path> PickFolder(const platform::storage::FolderPickRequest& request) override {
    // Counted and recorded before the possible throw, so a failing pick still shows in the number
    // of calls.
    ++calls;
    start = request.start_location;
    if (fail) throw std::runtime_error("no chooser");
    return answer;
  }
  // Without a value the pick counts as cancelled.
  std::optional<std::filesystem::path> answer;
  bool fail = false;
  int calls = 0;
  platform::storage::PickerLocationId start = platform::storage::PickerLocationId::Unspecified;
};

class TransferSettingsTest : public FilesTest {
 protected:
  TransferSettingsTest() {
    services_ = std::make_shared<velkin_test::RecordingServices>();
    app_ = platform::make<GUI::App>(services_);
    // The fixture keeps its own reference to the picker, so a test can change the answer between
    // two picks.
    platform::storage::FolderPicker::SetBackend(picker_);
    Settings()->SettingsChanged.add([this](const Ref<platform::Object>&, const Ref<CSettingsChangedEventArgs>& a) {
      posted_.push_back(Utf8(a->Key()));
    });
    page_ = platform::make<SettingsPageFileTransfer>();
    page_->PropertyChanged.add([this](const Ref<platform::Object>&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
      notices_.push_back(Utf8(e->PropertyName()));
    });
    driver_.SetContent(page_);
    driver_.RunIdle();
    // Building and binding the page may raise notices and post keys. Both records are emptied so
    // that each test sees only what it caused itself.
    notices_.clear();
    posted_.clear();
  }
  Ref<CSettings> Settings() { return gui_->GetSettings(); }
  Ref<FileSharingSettings> Sharing() { return Settings()->FileSharingSettings(); }
  // Reading also empties the record, so each call returns only what came since the last one.
  // Posted works the same way.
  std::vector<std::string> Notices() { return std::exchange(notices_, {}); }
  std::vector<std::string> Posted() { return std::exchange(posted_, {}); }
  // The order matters, since the tests compare the whole list.
  std::vector<std::string> Announced() const {
    return {"ShowFile", "SaveToFolder", "AskAlways", "SaveFolderPath", "SelectedDownloadType"};
  }

  std::shared_ptr<velkin_test::RecordingServices> services_;
  std::shared_ptr<ScriptedFolderPicker> picker_ = std::make_shared<ScriptedFolderPicker>();
  Ref<SettingsPageFileTransfer> page_;
  std::vector<std::string> notices_;
  std::vector<std::string> posted_;
};

TEST_F(TransferSettingsTest, Defaults) {
  // The page exposes the position in the combo box, not the stored type; the two happen to agree
  // at 2.
  EXPECT_EQ(platform::unbox<std::int32_t>(page_->SelectedDownloadType()), 2);
  EXPECT_TRUE(page_->SaveToFolder());
  EXPECT_FALSE(page_->AskAlways());
  EXPECT_FALSE(page_->ShowFile());
  EXPECT_EQ(Utf8(page_->SaveFolderPath()), "Downloads");
  auto items = page_->mpDownloadTypeSelect->Items();
  ASSERT_EQ(items->Size(), 3u);
  EXPECT_EQ(items->GetAt(0)->ToString(), LoadResourceString(u"file_sharing_download_always"));
  EXPECT_EQ(items->GetAt(1)->ToString(), LoadResourceString(u"file_sharing_download_never"));
  EXPECT_EQ(items->GetAt(2)->ToString(), LoadResourceString(u"file_sharing_download_wifi"));
  EXPECT_EQ(page_->mpDownloadTypeSelect->SelectedIndex(), 2);  // the binding shows the stored type
}

TEST_F(TransferSettingsTest, ComboPositionsWriteTheirTypes) {
  // Pairs of position and stored type: "always" stands first but is stored as 1, "never" second
  // but as 0. The page starts at position 2, so in this order every step is a real change of the
  // selection.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 1}, {1, 0}, {2, 2}};
  for (const auto& [position, type] : cases) {
    SCOPED_TRACE(position);
    page_->mpDownloadTypeSelect->SelectedIndex(position);
    driver_.RunIdle();
    EXPECT_EQ(Sharing()->FileSharingSaveType(), type);
    // Reading goes back through the same table, so the stored type 1 shows as position 0 again.
    EXPECT_EQ(platform::unbox<std::int32_t>(page_->SelectedDownloadType()), position);
    // The write reached the settings object, which posts the four keys.
    const auto posted = Posted();
    EXPECT_EQ(posted.size(), 4u);
    EXPECT_NE(std::find(posted.begin(), posted.end(), "FileSharingSaveType"), posted.end());
  }
  Sharing()->FileSharingSaveType(7);  // a stored type outside the table
  // A type without a position gives null, so no entry is passed off as the stored choice.
  EXPECT_FALSE(page_->SelectedDownloadType());
}

TEST_F(TransferSettingsTest, AskAlwaysAndSaveToFolderAreOneChoice) {
  // Clearing either option writes nothing and announces nothing. Otherwise clearing SaveToFolder
  // here would turn asking on; only setting one of the two to true makes the choice.
  page_->AskAlways(false);
  page_->SaveToFolder(false);
  EXPECT_TRUE(Notices().empty());
  EXPECT_FALSE(Sharing()->FileSharingAskWhereToSave());
  page_->AskAlways(true);
  EXPECT_TRUE(Sharing()->FileSharingAskWhereToSave());
  EXPECT_FALSE(page_->SaveToFolder());
  auto notices = Notices();
  // The settings' own change re-announces the five, then the setter's two.
  ASSERT_GE(notices.size(), 2u);
  // Only the tail is compared: the setter names its own property first and then the opposite one,
  // after whatever the settings' change announced.
  EXPECT_EQ((std::vector<std::string>(notices.end() - 2, notices.end())),
            (std::vector<std::string>{"AskAlways", "SaveToFolder"}));
  page_->SaveToFolder(true);
  EXPECT_FALSE(Sharing()->FileSharingAskWhereToSave());
  notices = Notices();
  EXPECT_EQ((std::vector<std::string>(notices.end() - 2, notices.end())),
            (std::vector<std::string>{"SaveToFolder", "AskAlways"}));
}

TEST_F(TransferSettingsTest, TheFolderButtonIsIdleWhileAskingEveryTime) {
  Sharing()->FileSharingAskWhereToSave(true);
  // Tries every way in: a real click and both handlers called directly, so a disabled button is
  // not the only thing that could stop the pick.
  driver_.Click(page_->mpSelectFolder);
  page_->OnSelectFolderClick(nullptr, nullptr);
  page_->OnSelectFolderTapped(nullptr, nullptr);
  Settle();
  EXPECT_EQ(picker_->calls, 0);
  // Refusing does not reopen the flyout either, unlike a cancelled pick.
  EXPECT_TRUE(services_->pages_made.empty());
}

TEST_F(TransferSettingsTest, PickAndCancelBothReopenTheFlyout) {
  velkin_test::TempFolder picked;
  picker_->answer = picked.Path();
  page_->OnSelectFolderClick(nullptr, nullptr);
  // The reopened page marks the end of a pick. The path is checked straight after, so it has to be
  // stored before the page is made.
  ASSERT_TRUE(RunUntil([&] { return services_->pages_made.size() == 1; }));
  EXPECT_EQ(picker_->start, platform::storage::PickerLocationId::Downloads);
  EXPECT_EQ(Utf8(page_->SaveFolderPath()), picked.Path().string());
  EXPECT_EQ(services_->pages_made.back(), "file_transfer");

  picker_->answer.reset();  // cancel
  page_->OnSelectFolderTapped(nullptr, nullptr);
  ASSERT_TRUE(RunUntil([&] { return services_->pages_made.size() == 2; }));
  // Cancelling keeps the folder picked before.
  EXPECT_EQ(Utf8(page_->SaveFolderPath()), picked.Path().string());

  picker_->fail = true;  // a failing chooser is a cancel
  page_->OnSelectFolderClick(nullptr, nullptr);
  ASSERT_TRUE(RunUntil([&] { return services_->pages_made.size() == 3; }));
  // All three picks reached the chooser, the one that threw included.
  EXPECT_EQ(picker_->calls, 3);
}

TEST_F(TransferSettingsTest, SnappedViewThatCannotBeLeftPicksNothing) {
  driver_.SetViewState(ViewState::Snapped);
  platform::ui::viewmanagement::ApplicationView::SetUnsnapAllowedForTest(false);
  page_->OnSelectFolderClick(nullptr, nullptr);
  // No page is reopened to wait for, so a fixed time has to pass before the count means anything.
  Settle();
  EXPECT_EQ(picker_->calls, 0);
  platform::ui::viewmanagement::ApplicationView::SetUnsnapAllowedForTest(true);
}

TEST_F(TransferSettingsTest, AnOutsideChangeReannouncesTheFive) {
  Sharing()->FileSharingFolderPath(u"/srv/in");
  // One write to the settings object announces all five properties, whichever of them it touched.
  EXPECT_EQ(Notices(), Announced());
  EXPECT_EQ(Utf8(page_->SaveFolderPath()), "/srv/in");
  page_->ShowFile(true);
  // This setter announces only itself; the full set of five would mean that the settings had
  // changed. The value read back stays false.
  EXPECT_EQ(Notices(), std::vector<std::string>{"ShowFile"});
  EXPECT_FALSE(page_->ShowFile());
}

TEST_F(TransferSettingsTest, TheCharmMakesThePage) {
  // The same key that the picker tests see in pages_made, here resolved by the real factory.
  EXPECT_TRUE(platform::as<SettingsPageFileTransfer>(CreateSettingsPage(u"file_transfer")));
}

}  // namespace
}  // namespace files_screens_test

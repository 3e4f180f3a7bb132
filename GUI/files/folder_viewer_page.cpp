/*
 * Shows the files of one folder as a grid of rows. Navigation supplies the folder and title, a
 * background enumeration returns the entries, and Fill turns the plain files among them into rows
 * and hands these to the grid. A tap finds its row through the tapped element's data context and
 * asks it to open the file. The layout is connected by a descriptor that is built once and shared
 * by all instances.
 */
#include "GUI/files/folder_viewer_page.h"

#include <new>
#include <system_error>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/files/folder_view_data_item.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_page.h"
#include "platform/core/exception.h"
#include "platform/storage/storage_async.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using platform::storage::IStorageItem;

namespace {

constexpr char16_t kSkinLeft[] = u"ms-appx:///Resources/LoginPage/velkin/background_dots.png";
constexpr char16_t kSkinRight[] = u"ms-appx:///Resources/LoginPage/velkin/background_logo.png";

bool IsSnapped() { return platform::ui::viewmanagement::ApplicationView::Value() == platform::ui::viewmanagement::ApplicationViewState::Snapped; }

// Gives null when the dispatcher, its page list or the frame is absent; the back handler then does
// nothing.
Ref<xaml::controls::Frame> RootFrameOfApp() {
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  return pages ? pages->GetRootFrame() : nullptr;
}

// Only a plain file right inside the folder is listed: a link may name
// anything anywhere.
bool IsPlainFileOf(const IStorageItem& item) {
  if (!item.IsOfType(platform::storage::StorageItemTypes::File)) return false;
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link reports the symlink type and fails the
  // test, where status would follow it to its target. With the error_code overload an entry that
  // cannot be examined does not throw; its type is not regular and it is left out.
  return std::filesystem::symlink_status(item.FsPath(), ec).type() == std::filesystem::file_type::regular;
}

}  // namespace

// The function-local static runs the lambda on the first call only, so the view is also registered
// for lint just once. The names given to Bind must match the element names in the layout.
const XamlViewDescriptor<FolderViewerPage>& FolderViewerPage::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<FolderViewerPage> d;
    d.uri = u"ms-appx:///Pages/FoderViewer/FolderViewerPage.xaml";
    d.Bind(u"mpSkinImageLeft", &FolderViewerPage::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &FolderViewerPage::mpSkinImageRight);
    d.Bind(u"mpFolderPath", &FolderViewerPage::mpFolderPath);
    d.Bind(u"mpFilesView", &FolderViewerPage::mpFilesView);
    d.Bind(u"BackButton", &FolderViewerPage::BackButton);
    d.Bind(u"mpFolderViewTitle", &FolderViewerPage::mpFolderViewTitle);
    d.Wire(1, &xaml::UIElement::Tapped, &FolderViewerPage::OnFileTapped);
    d.Wire(2, &xaml::controls::Selector::SelectionChanged, &FolderViewerPage::OnSelectionChanged);
    d.Wire(3, &xaml::controls::ButtonBase::Click, &FolderViewerPage::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Forces the descriptor to be built during static initialisation, so the view is registered even
// if no page is ever created.
[[maybe_unused]] static const bool kFolderViewerPageViewRegistered =
    (static_cast<void>(FolderViewerPage::Descriptor()), true);

FolderViewerPage::FolderViewerPage() {
  // Must come first: it fills the element fields that the rest of the constructor tests and uses.
  InitializeComponent();
  if (mpSkinImageLeft) mpSkinImageLeft->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinLeft)));
  if (mpSkinImageRight) mpSkinImageRight->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinRight)));
  if (mpFilesView) {
    // kRowStyle has the same text as the style name the rows return from GetStyleName; changing
    // one without the other breaks the match.
    mpFilesView->AddStyle(kRowStyle, platform::safe_cast<xaml::Style>(Resources()->Lookup(kRowStyle)));
    mpFilesView->EnableColorAnimation(true);
  }
}

void FolderViewerPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) {
  if (!e || !e->Parameter()) return;
  // The result is ignored on purpose: the folder is listed even if the view stays snapped.
  if (IsSnapped()) static_cast<void>(platform::ui::viewmanagement::ApplicationView::TryUnsnap());
  // A null parameter was turned away above, but one of another type throws here instead of leaving
  // the page empty.
  auto params = platform::safe_cast<FolderViewerParams>(e->Parameter());
  const auto folder = params->Folder();
  if (!folder) return;
  if (mpFolderViewTitle) mpFolderViewTitle->Text(params->Title());
  if (mpFolderPath) {
    const String path = folder->Path();
    // A folder without a file-system path is named by its relative id,
    // which here is its name.
    mpFolderPath->Text(path.IsEmpty() ? folder->Name() : path);
  }
  const platform::WeakRef<FolderViewerPage> weak(this);
  platform::storage::GetItemsAsync(folder).then(
      [weak](platform::task<std::vector<Ref<IStorageItem>>> done) {
        const Ref<FolderViewerPage> self = weak.Resolve();
        if (!self) return;
        std::vector<Ref<IStorageItem>> items;
        try {
          items = done.get();
        } catch (const platform::Exception&) {
          return;  // gone or unreadable: no rows, the page stays usable
        }
        self->Fill(items);
      });
}

// The collection is completed before the grid receives it, so the grid sees one change of source
// and not one per row.
void FolderViewerPage::Fill(const std::vector<Ref<IStorageItem>>& items) {
  auto rows = platform::make<ContactsCollection>();
  for (const auto& item : items) {
    if (!item || !IsPlainFileOf(*item)) continue;
    auto row = platform::make<CFolderViewDataItem>();
    // Setting the file starts the row's thumbnail and size loads right away. A folder with three
    // plain files, one link and one subfolder gives three rows and six loads, which may finish
    // after the grid is already showing the rows.
    row->File(platform::as<platform::storage::StorageFile>(item));
    rows->Append(Ref<platform::Object>(row));
  }
  if (mpFilesView) mpFilesView->ItemsSource(rows);
}

void FolderViewerPage::OnFileTapped(Ref<platform::Object> sender, Ref<xaml::input::TappedRoutedEventArgs>) {
  // The cast yields null for a sender that is not a Grid, and the next one does so for a data
  // context that is not a file row; such taps are ignored.
  auto grid = platform::as<xaml::controls::Grid>(sender);
  if (!grid) return;
  auto row = platform::as<CFolderViewDataItem>(grid->DataContext());
  if (row) row->OpenFile();
}

// Kept because the descriptor wires the selection event to it.
void FolderViewerPage::OnSelectionChanged(Ref<platform::Object>, Ref<xaml::controls::SelectionChangedEventArgs>) {
  // Selecting a row opens nothing: only a tap does.
}

// Outside the snapped view this always navigates forward to the main page and does not use the
// frame's history. In the snapped view with no history it stays where it is.
void FolderViewerPage::OnBackButtonClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  auto frame = RootFrameOfApp();
  if (!frame) return;
  if (IsSnapped()) {
    if (frame->CanGoBack()) frame->GoBack();
    return;
  }
  frame->Navigate(String(kMainPageType));
}

}  // namespace GUI

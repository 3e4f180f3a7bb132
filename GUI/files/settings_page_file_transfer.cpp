/*
 * Lets the user view and change the file-sharing settings. The page holds no copy of them: each
 * getter reads the current settings object, and each setter writes to it and announces the
 * property so that bindings read it again. A change made elsewhere arrives through the Changed
 * event, which announces every bound property and brings the download-type selector into line.
 * Choosing a folder runs asynchronously and finishes by showing the file-transfer settings again.
 */
#include "GUI/files/settings_page_file_transfer.h"

#include "GUI/app/app.h"
#include "GUI/app/resource_texts.h"
#include "GUI/settings/file_sharing_settings.h"
#include "GUI/settings/settings.h"
#include "platform/core/box.h"
#include "platform/storage/folder_picker.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

namespace {

// The order matters: a text's position in the selector is used as the index into kDownloadTypes,
// both when reading and when storing. Adding or moving a text needs the same change there.
constexpr const char16_t* kDownloadTypeTexts[] = {u"file_sharing_download_always", u"file_sharing_download_never",
                                                  u"file_sharing_download_wifi"};

// Null while there are no current settings. Each caller handles that with its own default or by
// skipping the write.
Ref<FileSharingSettings> CurrentFileSharing() {
  auto settings = CurrentSettings();
  return settings ? settings->FileSharingSettings() : nullptr;
}

}  // namespace

// Built once, on the first call. Click and Tapped for choosing a folder are wired to separate
// handlers because their argument types differ; both end in ChooseFolder.
const XamlViewDescriptor<SettingsPageFileTransfer>& SettingsPageFileTransfer::Descriptor() {
  static const auto descriptor = [] {
    using P = SettingsPageFileTransfer;
    XamlViewDescriptor<P> d;
    d.uri = u"ms-appx:///./Controls/Settings/SettingsPageFileTransfer.xaml";
    d.Bind(u"mpDownloadTypeSelect", &P::mpDownloadTypeSelect);
    d.Bind(u"mpSelectFolder", &P::mpSelectFolder);
    d.Bind(u"mpSaveFolderPath", &P::mpSaveFolderPath);
    d.Bind(u"BackButton", &P::BackButton);
    d.Wire(1, &xaml::controls::Selector::SelectionChanged, &P::OnDownloadTypeChanged);
    d.Wire(2, &xaml::controls::ButtonBase::Click, &P::OnSelectFolderClick);
    d.Wire(3, &xaml::UIElement::Tapped, &P::OnSelectFolderTapped);
    d.Wire(4, &xaml::controls::ButtonBase::Click, &P::OnBackButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Builds the descriptor during static initialisation, so the view is registered without an
// instance of the page.
[[maybe_unused]] static const bool kSettingsPageFileTransferViewRegistered =
    (static_cast<void>(SettingsPageFileTransfer::Descriptor()), true);

SettingsPageFileTransfer::SettingsPageFileTransfer() {
  InitializeComponent();
  if (mpDownloadTypeSelect) {
    for (const char16_t* key : kDownloadTypeTexts) {
      // The texts must be in place before ShowDownloadType runs, since it selects one of them by
      // position.
      mpDownloadTypeSelect->Items()->Append(platform::box(LoadResourceString(key)));
    }
  }
  ShowDownloadType();
  if (auto sharing = CurrentFileSharing()) {
    // Subscribes weakly, so the settings object does not keep the page alive. This happens only
    // here: a page built while there are no settings gets no change notices later.
    sharing->Changed.add_weak<SettingsPageFileTransfer>(
        Ref<SettingsPageFileTransfer>(this),
        [](const Ref<SettingsPageFileTransfer>& self, const Ref<platform::Object>&, const Ref<platform::Object>&) {
          self->OnSettingsChanged();
        });
  }
}

// The event's arguments are not used, so nothing tells which setting changed and all five
// properties are announced.
void SettingsPageFileTransfer::OnSettingsChanged() {
  for (const char16_t* name : {u"ShowFile", u"SaveToFolder", u"AskAlways", u"SaveFolderPath", u"SelectedDownloadType"}) {
    Announce(name);
  }
  ShowDownloadType();
}

void SettingsPageFileTransfer::ShowDownloadType() {
  if (!mpDownloadTypeSelect) return;
  const auto position = platform::try_unbox<std::int32_t>(SelectedDownloadType());
  // A stored type that matches no entry comes back as null and becomes -1, which leaves the
  // selector with nothing selected.
  const std::int32_t index = position ? *position : -1;
  if (mpDownloadTypeSelect->SelectedIndex() == index) return;
  // Showing the stored type is no choice of the user's: nothing is written.
  showing_type_ = true;
  // Assigning the index raises the selection event. OnDownloadTypeChanged returns while
  // showing_type_ is set, so the flag must enclose exactly this assignment; left set, it would
  // also block the user's own choices.
  mpDownloadTypeSelect->SelectedIndex(index);
  showing_type_ = false;
}

bool SettingsPageFileTransfer::ShowFile() const {
  auto sharing = CurrentFileSharing();
  return sharing && sharing->ShowFile();
}

// Announced even when there was nothing to write to, so a bound control returns to the value the
// getter reports.
void SettingsPageFileTransfer::ShowFile(bool value) {
  if (auto sharing = CurrentFileSharing()) sharing->ShowFile(value);
  Announce(u"ShowFile");
}

// The same stored flag as AskAlways, inverted. Without settings this is true and AskAlways is
// false, so exactly one of the two holds in either case.
bool SettingsPageFileTransfer::SaveToFolder() const {
  auto sharing = CurrentFileSharing();
  return !sharing || !sharing->FileSharingAskWhereToSave();
}

void SettingsPageFileTransfer::SaveToFolder(bool value) {
  // The two properties act as a pair of alternatives: only the one that becomes true writes. If
  // false were also written, clearing one option would change the flag before the other was
  // chosen. Both are announced because one write changes both.
  if (!value) return;
  if (auto sharing = CurrentFileSharing()) sharing->FileSharingAskWhereToSave(false);
  Announce(u"SaveToFolder");
  Announce(u"AskAlways");
}

bool SettingsPageFileTransfer::AskAlways() const {
  auto sharing = CurrentFileSharing();
  return sharing && sharing->FileSharingAskWhereToSave();
}

// Mirror of SaveToFolder: only true is stored, and false leaves the flag as it is.
void SettingsPageFileTransfer::AskAlways(bool value) {
  if (!value) return;
  if (auto sharing = CurrentFileSharing()) sharing->FileSharingAskWhereToSave(true);
  Announce(u"AskAlways");
  Announce(u"SaveToFolder");
}

String SettingsPageFileTransfer::SaveFolderPath() const {
  auto sharing = CurrentFileSharing();
  return sharing ? sharing->FileSharingFolderPath() : String(u"Downloads");
}

// Translates the stored type into a selector position. If the type equals kDownloadTypes[1], the
// result is a boxed 1, whatever number the type itself has. Without settings, type 2 is looked up
// instead.
Ref<platform::Object> SettingsPageFileTransfer::SelectedDownloadType() const {
  auto sharing = CurrentFileSharing();
  const std::int32_t type = sharing ? sharing->FileSharingSaveType() : 2;
  for (std::size_t i = 0; i < kDownloadTypes.size(); ++i) {
    if (kDownloadTypes[i] == type) return platform::box(static_cast<std::int32_t>(i));
  }
  return nullptr;
}

void SettingsPageFileTransfer::OnDownloadTypeChanged(Ref<platform::Object>,
                                                     Ref<xaml::controls::SelectionChangedEventArgs>) {
  if (!mpDownloadTypeSelect || showing_type_) return;
  const std::int32_t index = mpDownloadTypeSelect->SelectedIndex();
  // The index is -1 when nothing is selected; the upper bound keeps the array access valid should
  // the selector hold more items than there are types.
  if (index < 0 || index >= static_cast<std::int32_t>(kDownloadTypes.size())) return;
  if (auto sharing = CurrentFileSharing()) sharing->FileSharingSaveType(kDownloadTypes[static_cast<std::size_t>(index)]);
}

void SettingsPageFileTransfer::OnSelectFolderClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { ChooseFolder(); }

void SettingsPageFileTransfer::OnSelectFolderTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  ChooseFolder();
}

void SettingsPageFileTransfer::ChooseFolder() {
  // While the user is asked for each file no fixed folder is used, so there is nothing to pick.
  if (AskAlways()) return;
  // TryUnsnap is called only when the view is snapped; if it fails, the pick is abandoned.
  if (platform::ui::viewmanagement::ApplicationView::Value() == platform::ui::viewmanagement::ApplicationViewState::Snapped && !platform::ui::viewmanagement::ApplicationView::TryUnsnap()) {
    return;
  }
  platform::storage::FolderPicker picker;
  picker.SuggestedStartLocation(platform::storage::PickerLocationId::Downloads);
  // The Windows folder picker needs at least one filter entry, even though only folders are
  // picked.
  picker.FileTypeFilter().push_back(String(u"*"));
  // Captures nothing from the page, so the result can be handled after the page is gone; the
  // settings are fetched anew at that point.
  picker.PickSingleFolderAsync().then([](platform::task<Ref<platform::storage::StorageFolder>> done) {
    Ref<platform::storage::StorageFolder> folder;
    try {
      folder = done.get();
    } catch (const platform::Exception&) {
      folder = nullptr;  // a failed pick is a cancel
    }
    if (folder) {
      if (auto sharing = CurrentFileSharing()) sharing->StorageFolder(folder);
    }
    // Runs after a pick, a cancel and a failure alike, so the user comes back to these settings
    // each time.
    if (auto app = App::CurrentApp()) app->ShowFileTransferSettings();
  });
}

void SettingsPageFileTransfer::OnBackButtonClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  ShowSettingsPaneAgain();
}

}  // namespace GUI

// GUI::SettingsPageFileTransfer: the file-transfer page of the Settings
// charm ("file_transfer"). It keeps no value: every member reads and writes
// the settings object's FileSharingSettings, whose change (from this page or
// anywhere else) re-announces "ShowFile", "SaveToFolder", "AskAlways",
// "SaveFolderPath" and "SelectedDownloadType" in that order.
//  - The download-type combo's entries are always (1), never (0) and Wi-Fi
//    only (2), in that order: choosing position i writes kDownloadTypes[i];
//    SelectedDownloadType is the boxed position of the stored type (null for
//    a type outside the table); the combo shows that position, set by the
//    page itself whenever the settings change.
//  - SaveToFolder and AskAlways are the two sides of one choice: writing
//    true to either changes it and re-announces both; writing false does
//    nothing.
//  - The folder button (and the path's tap) does nothing while the user is
//    asked every time, or in the snapped view when it cannot be left;
//    otherwise a folder picker starts in Downloads, a picked folder is
//    stored, and picked or not (a picker error counts as a cancel) the
//    flyout is shown again.
//  - Back shows the settings pane again.
// The view is "Controls/Settings/SettingsPageFileTransfer.xaml". UI thread
// only; without a settings object the members read their defaults and
// writes do nothing.
#pragma once

#include <array>
#include <cstdint>

#include "GUI/settings/screen_support.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"

namespace GUI {

class FileSharingSettings;

class SettingsPageFileTransfer : public XamlView<SettingsPageFileTransfer, platform::xaml::controls::UserControl>,
                                 public TypeTableMembers,
                                 public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsPageFileTransfer";
  // The stored download type of each combo position.
  static constexpr std::array<std::int32_t, 3> kDownloadTypes = {1, 0, 2};

  SettingsPageFileTransfer();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsPageFileTransfer>& Descriptor();

  bool ShowFile() const;
  void ShowFile(bool value);
  bool SaveToFolder() const;
  void SaveToFolder(bool value);
  bool AskAlways() const;
  void AskAlways(bool value);
  platform::String SaveFolderPath() const;
  platform::Ref<platform::Object> SelectedDownloadType() const;

  platform::Ref<platform::xaml::controls::ComboBox> mpDownloadTypeSelect;
  platform::Ref<platform::xaml::controls::Button> mpSelectFolder;
  platform::Ref<platform::xaml::controls::TextBlock> mpSaveFolderPath;
  platform::Ref<platform::xaml::controls::Button> BackButton;

  // Handlers (wired by the view, weakly).
  void OnDownloadTypeChanged(platform::Ref<platform::Object> sender,
                             platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnSelectFolderClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSelectFolderTapped(platform::Ref<platform::Object> sender,
                            platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnBackButtonClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

 protected:
  platform::String MemberTypeName() const override { return kTypeName; }

 private:
  void ChooseFolder();
  void OnSettingsChanged();
  // Selects the stored type's entry in the combo (no entry for a type
  // outside the table).
  void ShowDownloadType();
  void Announce(const char16_t* name) { RaisePropertyChanged(platform::Ref<platform::Object>(this), name); }

  bool showing_type_ = false;
};

}  // namespace GUI

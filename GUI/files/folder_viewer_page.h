// GUI::FolderViewerParams: the navigation parameter of the folder viewer:
// the folder to list and the page's title (both only stored; null at
// first).
//
// GUI::FolderViewerPage: a page of the root frame that lists the files of
// one folder (a transfer that produced a folder) in a grid of
// CFolderViewDataItem rows; a tap on a row opens its file.
//  - Navigation with a parameter whose Folder is set (null parameter or
//    folder: the page stays empty): leaves the snapped view if it can, shows
//    the title, the folder's path (its FolderRelativeId when it has none),
//    and enumerates the folder in the background. The result fills a new
//    collection, files only, in the order the folder lists them; entries
//    that are links are left out (a link could name a file outside the
//    folder). A page gone before the result arrives is not touched; a
//    folder that cannot be enumerated gives no rows and no message.
//  - Selecting a row does nothing; Back: in the snapped view the root
//    frame goes back when it can, otherwise it goes to the main page.
// The view is "Pages/FoderViewer/FolderViewerPage.xaml". UI thread only.
#pragma once

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/storage/storage_folder.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class FolderViewerParams : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.FolderViewerParams";
  FolderViewerParams() = default;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  const platform::Ref<platform::storage::StorageFolder>& Folder() const { return folder_; }
  void Folder(platform::Ref<platform::storage::StorageFolder> folder) { folder_ = std::move(folder); }
  platform::String Title() const { return title_; }
  void Title(platform::String title) { title_ = std::move(title); }

 private:
  platform::Ref<platform::storage::StorageFolder> folder_;
  platform::String title_;
};

class FolderViewerPage : public XamlView<FolderViewerPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.FolderViewerPage";
  static constexpr const char16_t* kRowStyle = u"FileListItemStyle";

  FolderViewerPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<FolderViewerPage>& Descriptor();

  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<platform::xaml::controls::TextBlock> mpFolderPath;
  platform::Ref<TemplatedGridView> mpFilesView;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpFolderViewTitle;

  // Handlers (wired by the view, weakly).
  void OnFileTapped(platform::Ref<platform::Object> sender,
                    platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnSelectionChanged(platform::Ref<platform::Object> sender,
                          platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnBackButtonClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void Fill(const std::vector<platform::Ref<platform::storage::IStorageItem>>& items);
};

}  // namespace GUI

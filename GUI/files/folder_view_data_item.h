// GUI::CFolderViewDataItem: one file row of the folder viewer's grid (style
// "FileListItemStyle", key: the file name). It shows a file's name,
// extension, size text and thumbnail, and opens the file with its default
// application.
//  - File set: name and extension at once, size text emptied, then the
//    thumbnail and the size load in the background (each continuation holds
//    the row weakly: a row released before its loads end is never touched).
//    "File", "FileName", "FileExtension", "FileSize", "FileThumbnail" are
//    announced in that order; a null file changes nothing.
//  - Extension: the name split at '.' into non-empty pieces; exactly two
//    pieces give the second, lower-cased; anything else gives "".
//  - A file without a thumbnail (not a picture), or whose thumbnail fails,
//    shows kFallbackThumbnail.
//  - OpenFile hands the file to the system launcher, which refuses programs,
//    scripts, desktop entries, links and anything with an execute bit; a
//    refusal shows one dialog: "open_file_failed_begin", a blank, the path
//    and a full stop, with one "CloseErrorMessageButtonText" command.
//  - ColorAnimation: null without a container; else a new collection on
//    every read, empty while the container has no child, else one
//    animation of the root Grid's background colour (another root type is
//    an InvalidCastException).
//  - Close releases the row's state once (also at destruction).
//  - SetImageSource: the picture in `stream` becomes the image's content
//    (its pixels, drawn by the window); bytes no decoder reads throw
//    platform::Exception (E_FAIL).
// UI thread only.
#pragma once

#include "GUI/Controls/templated_list_view_data_item.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/storage/storage_file.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CFolderViewDataItem : public platform::xaml::DependencyObject,
                            public platform::xaml::data::INotifyPropertyChanged,
                            public ITemplatedListViewDataItem {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CFolderViewDataItem";
  static constexpr const char16_t* kStyleName = u"FileListItemStyle";
  static constexpr const char16_t* kFallbackThumbnail = u"ms-appx:///../../Resources/FileTransfer/file_thumb.png";

  CFolderViewDataItem() = default;
  ~CFolderViewDataItem() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  void OpenFile();
  const platform::Ref<platform::storage::StorageFile>& File() const { return file_; }
  void File(const platform::Ref<platform::storage::StorageFile>& file);
  const platform::Ref<platform::xaml::media::imaging::BitmapImage>& FileThumbnail() const { return thumbnail_; }
  platform::String FileName() const { return file_name_; }
  void FileName(platform::String v) { file_name_ = std::move(v); }
  platform::String FileSize() const { return file_size_; }
  void FileSize(platform::String v) { file_size_ = std::move(v); }
  platform::String FileExtension() const { return file_extension_; }
  void FileExtension(platform::String v) { file_extension_ = std::move(v); }

  // The extension of a file name as the row shows it.
  static platform::String ExtensionOf(const platform::String& name);

  void Close();

  static void SetImageSource(platform::xaml::media::imaging::BitmapImage& image,
                             const platform::Ref<platform::storage::IRandomAccessStream>& stream);

  // The row interface.
  platform::String GetStyleName() override { return kStyleName; }
  platform::String GetKey() override { return file_name_; }
  platform::Ref<platform::xaml::controls::SelectorItem> ViewItem() override { return view_item_.Resolve(); }
  void ViewItem(platform::Ref<platform::xaml::controls::SelectorItem> item) override {
    view_item_ = platform::WeakRef<platform::xaml::controls::SelectorItem>(item);
  }
  platform::Ref<ColorAnimations> ColorAnimation() override;
  platform::Ref<platform::xaml::media::animation::Timeline> HeightAnimation() override { return nullptr; }
  platform::xaml::Color DefaultColor() const override { return default_color_; }
  void DefaultColor(platform::xaml::Color color) override;
  double DefaultHeight() const override { return default_height_; }
  void DefaultHeight(double height) override { default_height_ = height; }
  bool IsSelectable() const override { return true; }
  bool IsSelected() const override { return is_selected_; }
  void IsSelected(bool selected) override;

 protected:
  using platform::xaml::DependencyObject::OnPropertyChanged;
  void OnPropertyChanged(const platform::String& name) { RaisePropertyChanged(platform::Ref<platform::Object>(this), name); }

 public:
  // The error dialog of a file the system cannot open ("<text> <path>.").
  static void ShowOpenFileError(const platform::String& path, const platform::String& text);

 private:

  bool closed_ = false;
  platform::Ref<platform::storage::StorageFile> file_;
  platform::String file_name_, file_size_, file_extension_;
  platform::Ref<platform::xaml::media::imaging::BitmapImage> thumbnail_;
  bool is_selected_ = false;
  platform::xaml::Color default_color_{};
  double default_height_ = 0;
  // Held weakly: the container holds the row (its data context).
  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::Ref<ColorAnimations> animations_;
};

}  // namespace GUI

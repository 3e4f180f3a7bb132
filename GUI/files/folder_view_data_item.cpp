/*
 * Backs one file row: giving it a file fills the name and extension at once and starts two
 * independent loads, one for the thumbnail and one for the size. Each load stores its result and
 * raises a property change, which is how the bound layout learns of it. Opening the row goes to
 * the system launcher and ends in an error dialog when that reports failure. Closing the row sets
 * closed_, which both loads test before they write anything.
 */
#include "GUI/files/folder_view_data_item.h"

#include <new>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/resource_texts.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "platform/core/exception.h"
#include "platform/imaging/storage_thumbnail.h"
#include "platform/storage/storage_async.h"
#include "platform/system/launcher.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/ui_element.h"

namespace GUI {

namespace animation = platform::xaml::media::animation;
using platform::Ref;
using platform::String;
using platform::WeakRef;
using platform::storage::IRandomAccessStream;
using platform::xaml::media::imaging::BitmapImage;

// Close does nothing the second time, so a row that was closed explicitly is destroyed without
// repeating the work.
CFolderViewDataItem::~CFolderViewDataItem() { Close(); }

String CFolderViewDataItem::ExtensionOf(const String& name) {
  const XOBRA_CPathParts parts{XOBRA_CString(std::u16string_view(name.Str()))};
  return parts.m_extension.ToPlatformString();
}

// Setting the same file again is not a shortcut: the name is read again and both loads restart.
// Only the reference assignment is skipped.
void CFolderViewDataItem::File(const Ref<platform::storage::StorageFile>& file) {
  if (!file) return;
  if (file != file_) file_ = file;
  file_name_ = file->Name();
  file_extension_ = ExtensionOf(file_name_);
  // Blanked so that an earlier file's size is not shown beside the new name while the new size
  // loads. The thumbnail is not cleared and stays until its load ends.
  file_size_ = String(u"");
  for (const char16_t* name : {u"File", u"FileName", u"FileExtension", u"FileSize", u"FileThumbnail"}) {
    OnPropertyChanged(name);
  }
  const WeakRef<CFolderViewDataItem> weak(this);
  platform::imaging::GetThumbnailAsync(file, platform::imaging::ThumbnailMode::DocumentsView)
      .then([weak](platform::task<Ref<IRandomAccessStream>> done) {
        const Ref<CFolderViewDataItem> self = weak.Resolve();
        // A closed row can still be alive through other references, so resolving the weak
        // reference is not enough. Without the closed_ test a late load would refill what Close
        // released.
        if (!self || self->closed_) return;
        try {
          // The continuation takes the task, not its value, so a failed load is rethrown here. A
          // picture that SetImageSource rejects lands in the same handler, which replaces the
          // image assigned just before with the fallback.
          Ref<IRandomAccessStream> thumbnail = done.get();
          if (thumbnail) {
            self->thumbnail_ = platform::make<BitmapImage>();
            SetImageSource(*self->thumbnail_, thumbnail);
          } else {
            self->thumbnail_ = platform::make<BitmapImage>(String(kFallbackThumbnail));
          }
        } catch (const platform::Exception&) {
          self->thumbnail_ = platform::make<BitmapImage>(String(kFallbackThumbnail));
        }
        self->OnPropertyChanged(u"FileThumbnail");
      });
  // The first continuation takes the stream itself and is skipped when opening fails; the last one
  // takes the task and absorbs the exception.
  platform::storage::OpenAsync(file, platform::storage::FileAccessMode::Read)
      .then([weak](Ref<IRandomAccessStream> stream) {
        // The descriptor is released as soon as the size is known.
        const std::uint64_t size = stream ? stream->Size() : 0;
        stream = nullptr;
        const Ref<CFolderViewDataItem> self = weak.Resolve();
        if (!self || self->closed_) return;
        // When the open succeeds without a stream the size counts as 0, so the row shows the text
        // for zero and not a blank.
        self->file_size_ = FormatFileSize(static_cast<std::int64_t>(size));
        self->OnPropertyChanged(u"FileSize");
      })
      .then([](platform::task<void> done) {
        // A file that cannot be opened keeps its empty size text.
        try {
          done.get();
        } catch (const platform::Exception&) {
        }
      });
}

void CFolderViewDataItem::SetImageSource(BitmapImage& image, const Ref<IRandomAccessStream>& stream) {
  image.SetSource(stream);
}

// The path is copied before the launch because Close may have cleared file_ by the time the
// launcher answers.
void CFolderViewDataItem::OpenFile() {
  if (!file_) return;
  const String path = file_->Path();
  const WeakRef<CFolderViewDataItem> weak(this);
  platform::create_task(platform::system::Launcher::LaunchFileAsync(file_->FsPath())).then([weak, path](bool opened) {
    const Ref<CFolderViewDataItem> self = weak.Resolve();
    if (!self || opened) return;
    ShowOpenFileError(path, LoadResourceString(u"open_file_failed_begin"));
  });
}

void CFolderViewDataItem::ShowOpenFileError(const String& path, const String& text) {
  std::u16string message(text.View());
  message += u' ';
  message += path.View();
  message += u'.';
  auto dialog = platform::make<platform::ui::popups::MessageDialog>(String(message));
  dialog->Commands()->Append(platform::make<platform::ui::popups::UICommand>(
      LoadResourceString(u"CloseErrorMessageButtonText"), [](const Ref<platform::ui::popups::IUICommand>&) {}));
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  // The dialog is not awaited: the function returns while it is still open, and its result is
  // dropped.
  static_cast<void>(dialog->ShowAsync());
}

// animations_ keeps only the collection from the latest read; the next read replaces it.
Ref<ITemplatedListViewDataItem::ColorAnimations> CFolderViewDataItem::ColorAnimation() {
  const auto container = ViewItem();
  if (!container) return nullptr;
  animations_ = platform::make<ColorAnimations>();
  if (platform::xaml::VisualTreeHelper::GetChildrenCount(container) == 0) return animations_;
  auto grid = platform::safe_cast<platform::xaml::controls::Grid>(platform::xaml::VisualTreeHelper::GetChild(container, 0));
  auto color = platform::make<animation::ColorAnimation>();
  animation::Storyboard::SetTarget(color, grid);
  // The path reaches the colour inside the Grid's background, so it resolves only while that
  // background is a SolidColorBrush. No start value, end value or duration is set here.
  animation::Storyboard::SetTargetProperty(color, u"(UIElement.Background).(SolidColorBrush.Color)");
  auto ease = platform::make<animation::CircleEase>();
  ease->EasingMode(animation::EasingMode::EaseIn);
  color->EasingFunction(ease);
  animations_->Append(color);
  return animations_;
}

void CFolderViewDataItem::DefaultColor(platform::xaml::Color color) {
  default_color_ = color;
  OnPropertyChanged(u"DefaultColor");
}

// The stored colour does not change here; DefaultColor is announced so that bindings read it again
// along with the selection.
void CFolderViewDataItem::IsSelected(bool selected) {
  is_selected_ = selected;
  OnPropertyChanged(u"IsSelected");
  OnPropertyChanged(u"DefaultColor");
}

void CFolderViewDataItem::Close() {
  if (closed_) return;
  // Set before anything is released, so a nested call during the clearing below returns at once.
  closed_ = true;
  file_name_ = String();
  file_size_ = String();
  file_extension_ = String();
  // With the handlers gone, later changes to the row reach no listener.
  PropertyChanged.clear();
  StyleChanged.clear();
  thumbnail_ = nullptr;
  file_ = nullptr;
  animations_ = nullptr;
  view_item_ = WeakRef<platform::xaml::controls::SelectorItem>();
}

}  // namespace GUI

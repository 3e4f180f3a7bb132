// GUI::SmileControl: one smiley, in the picker or inside rich text. Made
// with the smiley and a rich-text flag: an animated smiley plays its
// SmileImagePath in a GifViewer (also in rich text); a still one shows an
// image bound to the smiley's IconRtf (rich text) or Icon (picker),
// unstretched. The view is
// "Controls/MessageInput/Smiles/SmileControl.xaml" (parts mpRootGrid, which
// receives the picture, and SelectorFrame); its element with connection
// id 1 carries the pointer handlers: entering shows the hand cursor,
// leaving the arrow; a tap shows the arrow, clears SelectorFrame's
// background and raises SmileSelected (sender: this control; argument: its
// smiley). UI thread only; failures of the view load propagate from the
// constructor.
#pragma once

#include "GUI/Controls/gif_viewer.h"
#include "GUI/app/typed_event.h"
#include "GUI/input/smile.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class SmileControl : public XamlView<SmileControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SmileControl";

  SmileControl(platform::Ref<CSmile> smile, bool rich_text);
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SmileControl>& Descriptor();

  const platform::Ref<CSmile>& Smile() const { return smile_; }
  void Smile(platform::Ref<CSmile> smile) { smile_ = std::move(smile); }

  TypedEvent<platform::Ref<CSmile>> SmileSelected;

  platform::Ref<platform::xaml::controls::Grid> mpRootGrid;
  platform::Ref<platform::xaml::controls::Panel> SelectorFrame;

  // What shows the picture (one of them), for the view's owner and tests.
  const platform::Ref<GifViewer>& Viewer() const { return viewer_; }
  const platform::Ref<platform::xaml::controls::Image>& Picture() const { return picture_; }

  void OnSmilePointerEntered(platform::Ref<platform::Object> sender,
                        platform::Ref<platform::xaml::input::PointerRoutedEventArgs> e);
  void OnSmilePointerExited(platform::Ref<platform::Object> sender,
                       platform::Ref<platform::xaml::input::PointerRoutedEventArgs> e);
  void OnSmileTapped(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);

 private:
  platform::Ref<CSmile> smile_;
  platform::Ref<GifViewer> viewer_;
  platform::Ref<platform::xaml::controls::Image> picture_;
};

}  // namespace GUI

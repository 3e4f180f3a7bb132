/*
 * Builds the visual for one smiley and turns pointer input on it into cursor changes and a
 * selection event. The constructor loads the view first, because that fills the part fields, and
 * then adds either a GIF viewer or a bound image to the root grid. The handlers are attached
 * through the descriptor, which is built once and shared by all instances. A tap hands the stored
 * smiley on to whoever listens, and nothing here inserts it into a text.
 */
#include "GUI/input/smile_control.h"

#include "platform/xaml/data/binding.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace {

using platform::Ref;
namespace xaml = platform::xaml;

// Sets the cursor for the whole window, not for one element, so whoever shows the hand must also
// put the arrow back. Without a current window or core window it does nothing.
void ShowCursor(platform::ui::CoreCursorType type) {
  auto window = xaml::Window::Current();
  if (!window || !window->CoreWindow()) return;
  window->CoreWindow()->PointerCursor(platform::make<platform::ui::CoreCursor>(type, 0u));
}

}  // namespace

const XamlViewDescriptor<SmileControl>& SmileControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<SmileControl> d;
    d.uri = u"ms-appx:///Controls/MessageInput/Smiles/SmileControl.xaml";
    d.Bind(u"mpRootGrid", &SmileControl::mpRootGrid);
    d.Bind(u"SelectorFrame", &SmileControl::SelectorFrame);
    d.Wire(1, &xaml::UIElement::PointerEntered, &SmileControl::OnSmilePointerEntered);
    d.Wire(1, &xaml::UIElement::PointerExited, &SmileControl::OnSmilePointerExited);
    d.Wire(1, &xaml::UIElement::Tapped, &SmileControl::OnSmileTapped);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered while the program starts, so that the views' lint finds it.
[[maybe_unused]] static const bool kSmileControlViewRegistered = (static_cast<void>(SmileControl::Descriptor()), true);

SmileControl::SmileControl(Ref<CSmile> smile, bool rich_text) : smile_(std::move(smile)) {
  InitializeComponent();
  // Without a smiley or a root grid the control stays empty, and both Viewer() and Picture()
  // return null.
  if (!smile_ || !mpRootGrid) return;
  if (smile_->IsAnimated()) {
    viewer_ = platform::make<GifViewer>();
    mpRootGrid->Children()->Append(viewer_);
    viewer_->Path(smile_->SmileImagePath());
    return;
  }
  picture_ = platform::make<xaml::controls::Image>();
  picture_->HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
  picture_->VerticalAlignment(xaml::VerticalAlignment::Stretch);
  picture_->Stretch(xaml::media::Stretch::None);
  mpRootGrid->Children()->Append(picture_);
  // The smiley itself is the binding's source: the control as source (path
  // "Smile.IconRtf") would give the same picture, since Smile raises no
  // change notice, but the image would then hold its own control alive.
  auto binding = platform::make<xaml::data::Binding>();
  binding->Source(smile_);
  // The path names a property of CSmile, so these two strings must match the names under which the
  // type table makes Icon and IconRtf bindable.
  binding->Path(platform::String(rich_text ? u"IconRtf" : u"Icon"));
  picture_->SetBinding(xaml::controls::Image::SourceProperty(), binding);
}

void SmileControl::OnSmilePointerEntered(Ref<platform::Object>, Ref<xaml::input::PointerRoutedEventArgs>) {
  ShowCursor(platform::ui::CoreCursorType::Hand);
}

void SmileControl::OnSmilePointerExited(Ref<platform::Object>, Ref<xaml::input::PointerRoutedEventArgs>) {
  ShowCursor(platform::ui::CoreCursorType::Arrow);
}

void SmileControl::OnSmileTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  // The arrow is restored before the event is raised, so it is already in place if a listener
  // takes this control off the screen while the pointer is still over it.
  ShowCursor(platform::ui::CoreCursorType::Arrow);
  if (SelectorFrame) SelectorFrame->Background(nullptr);
  SmileSelected.invoke(Ref<platform::Object>(this), smile_);
}

}  // namespace GUI

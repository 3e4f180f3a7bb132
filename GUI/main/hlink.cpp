/*
 * Gives hyperlink buttons their pointer cursor and adds the default link style to a resource
 * dictionary. The two pointer handlers share one helper, which changes the cursor of the current
 * window.
 */
#include "GUI/main/hlink.h"

#include "platform/xaml/media/media.h"

namespace GUI {

namespace input = platform::xaml::input;

namespace {

void ShowCursor(const platform::Ref<input::PointerRoutedEventArgs>& e, platform::ui::CoreCursorType type) {
  // The event stays unhandled so that it can travel on to the parent elements; missing arguments
  // are tolerated.
  if (e) e->Handled(false);
  auto cursor = platform::make<platform::ui::CoreCursor>(type, 0u);
  platform::xaml::Window::Current()->CoreWindow()->PointerCursor(cursor);
}

}  // namespace

void CHLink::AttachLinkCursor(platform::xaml::controls::HyperlinkButton& button) {
  using Button = platform::xaml::controls::HyperlinkButton;
  // This strong reference lasts only for the call. The handlers get the button as a parameter and
  // capture nothing, so they do not keep it alive.
  platform::Ref<Button> self(&button);
  using Args = platform::Ref<input::PointerRoutedEventArgs>;
  // The tokens are not kept: the handlers stay for the button's whole life.
  (void)button.PointerEntered.add_weak<Button>(self, [](const platform::Ref<Button>&, platform::Ref<platform::Object>, Args e) {
    ShowCursor(e, platform::ui::CoreCursorType::Hand);
  });
  (void)button.PointerExited.add_weak<Button>(self, [](const platform::Ref<Button>&, platform::Ref<platform::Object>, Args e) {
    ShowCursor(e, platform::ui::CoreCursorType::Arrow);
  });
}

void EnsureHyperlinkButtonStyle(const platform::Ref<platform::xaml::ResourceDictionary>& resources) {
  namespace xaml = platform::xaml;
  // A style already under this key is kept, which also makes repeated calls harmless.
  if (!resources || resources->HasKey(u"HyperlinkButtonStyle")) return;
  using Button = xaml::controls::HyperlinkButton;
  auto style = platform::make<xaml::Style>(
      xaml::TypeName{Button::kTypeName, xaml::interop::TypeKind::Metadata});
  style->Add(Button::ForegroundProperty(),
             platform::make<xaml::media::SolidColorBrush>(xaml::Color::FromArgb(0xFF, 0x1E, 0x6F, 0xC8)));
  style->Add(Button::PaddingProperty(), platform::box(xaml::Thickness(0)));
  style->Add(Button::BorderThicknessProperty(), platform::box(xaml::Thickness(0)));
  resources->Insert(u"HyperlinkButtonStyle", style);
}

}  // namespace GUI

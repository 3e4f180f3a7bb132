// The application resources of the application bars: the image button's
// look, the text button of the more-actions menu and its delimiter line.
#include "GUI/main/appbar_manager.h"

#include "GUI/main/more_actions_menu.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/style.h"

namespace GUI {

namespace {

using platform::Ref;
namespace xaml = platform::xaml;
namespace controls = xaml::controls;

// A member of the button the template dresses.
Ref<xaml::data::Binding> BindingTo(const char16_t* path) {
  // BindToButton makes a new binding here each time its element loads, so elements do not share
  // one.
  auto binding = platform::make<xaml::data::Binding>();
  binding->Path(platform::String(path));
  // TemplatedParent makes the path start at the button that wears the template. With no source
  // set, the binding would read the element's DataContext instead.
  binding->RelativeSource(platform::make<xaml::data::RelativeSource>(xaml::data::RelativeSourceMode::TemplatedParent));
  return binding;
}

// Channels run from 0 to 255. An alpha of 0 is fully transparent and 0xFF is opaque.
Ref<xaml::media::SolidColorBrush> Brush(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return platform::make<xaml::media::SolidColorBrush>(xaml::Color::FromArgb(a, r, g, b));
}

// Binds `property` of a template element to the button's member once the
// element stands in the button (the template's elements learn their button
// only then).
void BindToButton(const Ref<xaml::FrameworkElement>& element, const Ref<xaml::DependencyProperty>& property,
                  const char16_t* path) {
  // The handler is stored in the element's own Loaded event, so a strong reference here would be a
  // cycle that keeps the element alive.
  platform::WeakRef<xaml::FrameworkElement> weak(element.get());
  (void)element->Loaded.add([weak, property, path](Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
    // Loaded can come again when the element is put back into the tree. SetBinding then replaces
    // the earlier binding of that property, so repeats do not pile up.
    if (auto self = weak.Resolve()) self->SetBinding(property, BindingTo(path));
  });
}

// The image over the label, both read from the button itself.
Ref<xaml::Style> ImageButtonStyle() {
  auto style = platform::make<xaml::Style>(xaml::TypeName{controls::Button::kTypeName, xaml::interop::TypeKind::Metadata});
  auto look = platform::make<xaml::ControlTemplate>([] {
    auto panel = platform::make<controls::StackPanel>();
    // A transparent brush still takes part in hit testing, while no brush would not, so the gaps
    // around the image and label react to the pointer too.
    panel->Background(Brush(0, 0, 0, 0));
    auto image = platform::make<controls::Image>();
    image->Width(40);
    image->Height(40);
    // The image takes 6 + 40 + 4 = 50 units of height before the label starts.
    image->Margin(xaml::Thickness(0, 6, 0, 4));
    BindToButton(image, controls::Image::SourceProperty(), u"NormalIconSource");
    auto label = platform::make<controls::TextBlock>();
    label->TextAlignment(xaml::TextAlignment::Center);
    label->TextWrapping(xaml::TextWrapping::Wrap);
    BindToButton(label, controls::TextBlock::TextProperty(), u"LabelText");
    panel->Children()->Append(image);
    panel->Children()->Append(label);
    return Ref<xaml::UIElement>(panel);
  });
  look->TargetType(xaml::TypeName{controls::Button::kTypeName, xaml::interop::TypeKind::Metadata});
  style->Add(controls::Control::TemplateProperty(), look);
  return style;
}

Ref<xaml::Style> TextButtonStyle() {
  auto style = platform::make<xaml::Style>(xaml::TypeName{controls::Button::kTypeName, xaml::interop::TypeKind::Metadata});
  style->Add(controls::Control::BackgroundProperty(), Brush(0, 0, 0, 0));
  // Style values are objects, so a Thickness or an alignment is boxed; the brush above already is
  // one.
  style->Add(controls::Control::BorderThicknessProperty(), platform::box(xaml::Thickness(0)));
  style->Add(controls::Control::PaddingProperty(), platform::box(xaml::Thickness(16, 8, 16, 8)));
  style->Add(controls::Control::HorizontalContentAlignmentProperty(), platform::box(xaml::HorizontalAlignment::Left));
  // The button fills the width offered to it, while its content stays at the left edge.
  style->Add(xaml::FrameworkElement::HorizontalAlignmentProperty(), platform::box(xaml::HorizontalAlignment::Stretch));
  return style;
}

Ref<xaml::Style> DelimiterStyle() {
  auto style = platform::make<xaml::Style>(xaml::TypeName{controls::Border::kTypeName, xaml::interop::TypeKind::Metadata});
  // With the margins of 4 above and below, the line takes 1 + 4 + 4 = 9 units of height.
  style->Add(xaml::FrameworkElement::HeightProperty(), platform::box(1.0));
  style->Add(xaml::FrameworkElement::MarginProperty(), platform::box(xaml::Thickness(10, 4, 10, 4)));
  style->Add(controls::Border::BackgroundProperty(), Brush(0xFF, 0x5A, 0x5A, 0x5A));
  return style;
}

}  // namespace

// A key that is already present keeps its value, so a repeated call changes nothing. Without a
// dictionary there is nothing to do.
void EnsureAppbarStyles(const Ref<xaml::ResourceDictionary>& resources) {
  if (!resources) return;
  if (!resources->HasKey(AppbarManager::kImageButtonStyleKey)) {
    resources->Insert(AppbarManager::kImageButtonStyleKey, ImageButtonStyle());
  }
  if (!resources->HasKey(AppbarManager::kTextButtonStyleKey)) {
    resources->Insert(AppbarManager::kTextButtonStyleKey, TextButtonStyle());
  }
  if (!resources->HasKey(MoreActionsMenu::kDelimiterStyleKey)) {
    resources->Insert(MoreActionsMenu::kDelimiterStyleKey, DelimiterStyle());
  }
}

}  // namespace GUI

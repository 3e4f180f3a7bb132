#include "GUI/Controls/validatable_text_box_control.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/main/active_pages.h"
#include "platform/xaml/media/media.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

const XamlViewDescriptor<ValidatableTextBoxControl>& ValidatableTextBoxControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<ValidatableTextBoxControl> d;
    d.uri = u"ms-appx:///./Controls/ValidatableTextBox/ValidatableTextBoxControl.xaml";
    d.Bind(u"mpText", &ValidatableTextBoxControl::mpText);
    d.Wire(1, &controls::TextBox::TextChanged, &ValidatableTextBoxControl::OnTextBoxTextChanged);
    d.Wire(1, &xaml::UIElement::LostFocus, &ValidatableTextBoxControl::OnTextBoxLostFocus);
    d.Wire(1, &xaml::UIElement::GotFocus, &ValidatableTextBoxControl::OnTextBoxGotFocus);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kValidatableTextBoxViewRegistered =
    (&ValidatableTextBoxControl::Descriptor() != nullptr);

ValidatableTextBoxControl::ValidatableTextBoxControl() {
  bubble_ = platform::make<ErrorBubbleControl>();
  bubble_->Width(kBubbleWidth);
  bubble_->Height(kBubbleHeight);
  popup_ = platform::make<controls::primitives::Popup>();
  popup_->IsLightDismissEnabled(true);
  popup_->Child(bubble_);
  popup_->Width(bubble_->Width());
  popup_->Height(bubble_->Height());
  // However the popup closes (a tap elsewhere included), the bubble is
  // closed: the next error opens it again.
  (void)popup_->Closed.add_weak<ValidatableTextBoxControl>(
      Ref<ValidatableTextBoxControl>(this),
      [](const Ref<ValidatableTextBoxControl>& self, Ref<platform::Object>, Ref<platform::Object>) {
        self->bubble_closed_ = true;
      });
  InitializeComponent();
  if (mpText) static_cast<void>(mpText->Focus(xaml::FocusState::Keyboard));
}

String ValidatableTextBoxControl::Text() const { return mpText ? mpText->Text() : String(); }

void ValidatableTextBoxControl::Text(const String& text) {
  if (mpText) mpText->Text(text);
}

void ValidatableTextBoxControl::IsErrorShown(bool show) {
  if (show && !is_valid_) {
    ShowError();
  } else {
    HideError();
  }
}

void ValidatableTextBoxControl::MoveCaretToEnd() {
  if (!mpText) return;
  mpText->SelectionLength(0);
  mpText->SelectionStart(static_cast<std::int32_t>(mpText->Text().View().size()));
}

void ValidatableTextBoxControl::Paint(xaml::Color color) {
  if (mpText) mpText->Background(platform::make<xaml::media::SolidColorBrush>(color));
}

void ValidatableTextBoxControl::HideError() {
  Paint(xaml::Colors::White());
  if (!bubble_closed_) {
    popup_->IsOpen(false);
    bubble_closed_ = true;
  }
}

void ValidatableTextBoxControl::ShowError() {
  Paint(ErrorColor());
  ShowErrorBubble();
}

void ValidatableTextBoxControl::ShowErrorBubble() {
  if (!bubble_closed_) return;  // open already: neither moved nor reopened
  auto gui = GetGUIDispatcher();
  Ref<ActivePages> pages = gui ? gui->GetActivePages() : nullptr;
  auto frame = pages ? pages->GetRootFrame() : nullptr;
  xaml::Point at{};
  if (frame) at = TransformToVisual(frame)->TransformPoint(xaml::Point{0, 0});
  popup_->HorizontalOffset(at.X);
  popup_->VerticalOffset(at.Y);
  popup_->IsOpen(true);
  popup_->Margin(xaml::Thickness{0, ActualHeight() - 2, 0, 0});
  bubble_closed_ = false;
}

void ValidatableTextBoxControl::OnTextBoxTextChanged(Ref<platform::Object>, Ref<controls::TextChangedEventArgs> e) {
  TextChanged.invoke(Ref<platform::Object>(static_cast<xaml::DependencyObject*>(this)), e);
}

void ValidatableTextBoxControl::OnTextBoxLostFocus(Ref<platform::Object>, Ref<xaml::RoutedEventArgs> e) {
  TextBoxLostFocus.invoke(Ref<platform::Object>(static_cast<xaml::DependencyObject*>(this)), e);
  if (is_valid_) {
    HideError();
  } else {
    ShowError();
  }
}

void ValidatableTextBoxControl::OnTextBoxGotFocus(Ref<platform::Object>, Ref<xaml::RoutedEventArgs> e) {
  TextBoxGotFocus.invoke(Ref<platform::Object>(static_cast<xaml::DependencyObject*>(this)), e);
  if (!is_valid_) HideError();
}

}  // namespace GUI

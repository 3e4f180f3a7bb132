// GUI::ValidatableTextBoxControl: a text field that shows that its content
// is invalid. It validates nothing itself: the hosting page listens to
// TextChanged, checks the text and sets IsValid and ErrorText. Leaving an
// invalid field paints the text box in the error colour (alpha 180, red
// 231, green 157, blue 142) and opens the error bubble (an
// ErrorBubbleControl, 254 x 100, in a light-dismiss popup) at the field's
// place in the root frame, hanging under it (top margin ActualHeight - 2);
// entering an invalid field, or leaving a valid one, paints it White and
// closes the bubble. Setting IsValid alone changes nothing on screen until
// the next focus change or IsErrorShown call.
// The control's own TextChanged, TextBoxLostFocus and TextBoxGotFocus are
// raised, with the control as sender and the text box's arguments, before
// the display changes, so a listener that sets IsValid decides it.
// A bubble closed by a tap elsewhere counts as closed, so the next error
// opens it again; IsErrorShown reads true while the bubble is open.
// The view is "Controls/ValidatableTextBox/ValidatableTextBoxControl.xaml"
// with the text box mpText (connection 1: TextChanged, LostFocus,
// GotFocus). UI thread only; failures of the view load propagate from the
// constructor.
#pragma once

#include "GUI/main/bubbles.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class ValidatableTextBoxControl
    : public XamlView<ValidatableTextBoxControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ValidatableTextBoxControl";
  static constexpr double kBubbleWidth = 254;
  static constexpr double kBubbleHeight = 100;
  static platform::xaml::Color ErrorColor() { return platform::xaml::Color::FromArgb(180, 231, 157, 142); }

  ValidatableTextBoxControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ValidatableTextBoxControl>& Descriptor();

  platform::String Text() const;
  void Text(const platform::String& text);
  platform::String ErrorText() const { return bubble_->Text(); }
  void ErrorText(const platform::String& text) { bubble_->Text(text); }
  bool IsValid() const { return is_valid_; }
  void IsValid(bool valid) { is_valid_ = valid; }
  // True while the error bubble is open.
  bool IsErrorShown() const { return !bubble_closed_; }
  // True shows the error when the field is invalid; anything else hides it.
  void IsErrorShown(bool show);
  void MoveCaretToEnd();

  platform::Event<platform::Ref<platform::Object>, platform::Ref<platform::xaml::controls::TextChangedEventArgs>>
      TextChanged;
  platform::Event<platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>> TextBoxLostFocus;
  platform::Event<platform::Ref<platform::Object>, platform::Ref<platform::xaml::RoutedEventArgs>> TextBoxGotFocus;

  // The popup and the bubble it carries.
  const platform::Ref<platform::xaml::controls::primitives::Popup>& ErrorPopup() const { return popup_; }
  const platform::Ref<ErrorBubbleControl>& ErrorBubble() const { return bubble_; }

  platform::Ref<platform::xaml::controls::TextBox> mpText;

 private:
  void OnTextBoxTextChanged(platform::Ref<platform::Object> sender,
                            platform::Ref<platform::xaml::controls::TextChangedEventArgs> e);
  void OnTextBoxLostFocus(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnTextBoxGotFocus(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void HideError();
  void ShowError();
  void ShowErrorBubble();
  void Paint(platform::xaml::Color color);

  bool is_valid_ = true;
  bool bubble_closed_ = true;
  platform::Ref<platform::xaml::controls::primitives::Popup> popup_;
  platform::Ref<ErrorBubbleControl> bubble_;
};

}  // namespace GUI

// GUI::HistoryRichTextBlock: the rich text of a chat-history message, over
// the arguments CRichTextArgs. Only what the views bind is here so far:
// the plain RichText (null at first) and TextColor (transparent at first)
// properties and the change handlers of the "RichText" and "TextColor"
// dependency properties, which hand each new value to them. A cleared
// value, or one of another type, keeps the current one. The chat view adds
// the text. UI thread only; nothing throws but the handlers' cast of a
// sender of another class (InvalidCastException).
#pragma once

#include "GUI/Controls/control_properties.h"
#include "GUI/chat/rich_text_args.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class HistoryRichTextBlock : public platform::xaml::controls::UserControl {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.HistoryRichTextBlock";
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  static const platform::Ref<platform::xaml::DependencyProperty>& RichTextProperty() {
    return ControlPropertyHandle(ControlProperty::RichText);
  }
  static const platform::Ref<platform::xaml::DependencyProperty>& TextColorProperty() {
    return ControlPropertyHandle(ControlProperty::TextColor);
  }

  const platform::Ref<CRichTextArgs>& RichText() const { return rich_text_; }
  void RichText(platform::Ref<CRichTextArgs> args) {
    if (args != rich_text_) rich_text_ = std::move(args);
  }
  platform::xaml::Color TextColor() const { return text_color_; }
  void TextColor(platform::xaml::Color color) { text_color_ = color; }

  using Sender = platform::Ref<platform::xaml::DependencyObject>;
  using ChangeArgs = platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>;
  static void OnRichTextChanged(const Sender& sender, const ChangeArgs& e) {
    auto block = platform::safe_cast<HistoryRichTextBlock>(sender);
    if (!block || !e) return;
    if (auto args = platform::as<CRichTextArgs>(e->NewValue())) block->RichText(std::move(args));
  }
  static void OnTextColorChanged(const Sender& sender, const ChangeArgs& e) {
    auto block = platform::safe_cast<HistoryRichTextBlock>(sender);
    if (!block || !e) return;
    if (auto color = platform::try_unbox<platform::xaml::Color>(e->NewValue())) block->TextColor(*color);
  }

 private:
  platform::Ref<CRichTextArgs> rich_text_;
  platform::xaml::Color text_color_{};
};

}  // namespace GUI

// GUI::HistoryRichTextBlock: the text of one chat-history row as rich text
// (plain text, smileys, links) in one paragraph, over the arguments
// CRichTextArgs that the row compiled. The view is
// "Controls/History/HistoryRichTextBlock.xaml" (part mpRichTextBlock, no
// connection ids).
//  - RichText: a new, empty CRichTextArgs at first (nothing rendered); every
//    set renders, also when the same object is set again: the blocks are
//    cleared, one paragraph gets one inline per lexeme (in order) and is
//    attached at the end, so a lexeme that fails leaves the blocks cleared.
//  - TextColor: black at first; a set replaces the foreground brush of
//    mpRichTextBlock and never renders.
//  - The "RichText" dependency property hands a CRichTextArgs on; null keeps
//    what is shown, a value of another type throws InvalidCastException.
//    "TextColor" hands a colour on; another kind changes nothing.
// UI thread only; failures of the lexemes and the platform reach the caller.
#pragma once

#include "GUI/Controls/control_properties.h"
#include "GUI/chat/rich_text_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class HistoryRichTextBlock : public XamlView<HistoryRichTextBlock, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.HistoryRichTextBlock";
  HistoryRichTextBlock();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<HistoryRichTextBlock>& Descriptor();

  static const platform::Ref<platform::xaml::DependencyProperty>& RichTextProperty() {
    return ControlPropertyHandle(ControlProperty::RichText);
  }
  static const platform::Ref<platform::xaml::DependencyProperty>& TextColorProperty() {
    return ControlPropertyHandle(ControlProperty::TextColor);
  }

  const platform::Ref<CRichTextArgs>& RichText() const { return rich_text_; }
  void RichText(platform::Ref<CRichTextArgs> args);
  platform::xaml::Color TextColor() const { return text_color_; }
  void TextColor(platform::xaml::Color color);

  using Sender = platform::Ref<platform::xaml::DependencyObject>;
  using ChangeArgs = platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>;
  static void OnRichTextChanged(const Sender& sender, const ChangeArgs& e);
  static void OnTextColorChanged(const Sender& sender, const ChangeArgs& e);

  platform::Ref<platform::xaml::controls::RichTextBlock> mpRichTextBlock;

 private:
  void Render();

  platform::Ref<CRichTextArgs> rich_text_;
  platform::xaml::Color text_color_{};
};

}  // namespace GUI

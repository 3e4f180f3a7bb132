#include "platform/xaml/controls/rich_edit_box.h"

namespace platform::ui::text {

void TextDocument::GetText(TextGetOptions options, String& value) const {
  if ((static_cast<std::uint32_t>(options) & static_cast<std::uint32_t>(TextGetOptions::FormatRtf)) != 0) {
    throw NotImplementedException("rich text format is not kept by this document");
  }
  value = text_;
}

void TextDocument::SetText(TextSetOptions options, const String& value) {
  if ((static_cast<std::uint32_t>(options) & static_cast<std::uint32_t>(TextSetOptions::FormatRtf)) != 0) {
    throw NotImplementedException("rich text format is not kept by this document");
  }
  if (value == text_) return;
  text_ = value;
  if (changed_) changed_();
}

}  // namespace platform::ui::text

namespace platform::xaml::controls {

XAML_DEFINE_DP(RichEditBox, IsReadOnly, u"Boolean", box(false))
XAML_DEFINE_DP(RichEditBox, AcceptsReturn, u"Boolean", box(true))
XAML_DEFINE_DP(RichEditBox, TextWrapping, u"Windows.UI.Xaml.TextWrapping", box(TextWrapping::Wrap))
XAML_DEFINE_DP(RichEditBox, IsSpellCheckEnabled, u"Boolean", box(true))

RichEditBox::RichEditBox() : document_(make<ui::text::TextDocument>()) {
  WeakRef<RichEditBox> weak(this);
  document_->changed_ = [weak] {
    if (auto self = weak.Resolve()) self->TextChanged.invoke(Ref<Object>(self), make<RoutedEventArgs>());
  };
}

void RichEditBox::TypeText(const String& text) {
  if (IsReadOnly() || text.IsEmpty()) return;
  String current;
  document_->GetText(ui::text::TextGetOptions::None, current);
  document_->SetText(ui::text::TextSetOptions::None, String(std::u16string(current.View()) + std::u16string(text.View())));
}

}  // namespace platform::xaml::controls

#include "platform/xaml/controls/rich_edit_box.h"

#include <algorithm>
#include <utility>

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
    if (auto self = weak.Resolve()) self->OnDocumentChanged();
  };
}

void RichEditBox::OnDocumentChanged() {
  // The selection stays inside the new text.
  const auto n = static_cast<std::int32_t>(document_->text_.Length());
  const auto start = std::min(selection_start_, n);
  const auto length = std::min(selection_length_, n - start);
  const bool moved = start != selection_start_ || length != selection_length_;
  selection_start_ = start;
  selection_length_ = length;
  TextChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
  if (moved) SelectionChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

void RichEditBox::Select(std::int32_t start, std::int32_t length) {
  if (start < 0 || length < 0) throw InvalidArgumentException();
  const auto n = static_cast<std::int32_t>(document_->text_.Length());
  start = std::min(start, n);
  length = std::min(length, n - start);
  if (start == selection_start_ && length == selection_length_) return;
  selection_start_ = start;
  selection_length_ = length;
  SelectionChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

void RichEditBox::SelectAll() { Select(0, static_cast<std::int32_t>(document_->text_.Length())); }

String RichEditBox::SelectedText() const {
  return String(document_->text_.View().substr(static_cast<std::size_t>(selection_start_),
                                               static_cast<std::size_t>(selection_length_)));
}

void RichEditBox::ReplaceSelection(const String& text) {
  if (IsReadOnly() || !IsEffectivelyEnabled()) return;
  std::u16string add = text.Str();
  if (!AcceptsReturn()) std::erase_if(add, [](char16_t c) { return c == u'\r' || c == u'\n'; });
  if (add.empty() && selection_length_ == 0) return;
  std::u16string t = document_->text_.Str();
  t.replace(static_cast<std::size_t>(selection_start_), static_cast<std::size_t>(selection_length_), add);
  const auto caret = selection_start_ + static_cast<std::int32_t>(add.size());
  // The caret moves before the change is announced, so TextChanged
  // handlers see where typing goes next.
  selection_start_ = std::min(caret, static_cast<std::int32_t>(t.size()));
  selection_length_ = 0;
  document_->SetText(ui::text::TextSetOptions::None, String(std::move(t)));
  SelectionChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

void RichEditBox::TypeText(const String& text) {
  if (IsReadOnly() || text.IsEmpty()) return;
  String current;
  document_->GetText(ui::text::TextGetOptions::None, current);
  document_->SetText(ui::text::TextSetOptions::None, String(std::u16string(current.View()) + std::u16string(text.View())));
  Select(static_cast<std::int32_t>(document_->text_.Length()), 0);
}

}  // namespace platform::xaml::controls

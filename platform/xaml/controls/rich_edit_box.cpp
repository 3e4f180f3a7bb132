/*
 * Keeps a selection over a formatted text document and turns typing and picture insertion into
 * replacements in it. An edit goes to the document's Replace; the document's change callback comes
 * back through OnDocumentChanged, which pulls the selection inside the new text and raises
 * TextChanged. ReplaceSelection and InsertImage share Place, which moves the caret before it
 * replaces, while TypeText appends at the end whatever the selection is. Between edits start +
 * length stays within the text length, which SelectedText relies on.
 */
#include "platform/xaml/controls/rich_edit_box.h"

#include <algorithm>
#include <utility>

namespace platform::xaml::controls {

XAML_DEFINE_DP(RichEditBox, IsReadOnly, u"Boolean", box(false))
XAML_DEFINE_DP(RichEditBox, AcceptsReturn, u"Boolean", box(true))
XAML_DEFINE_DP(RichEditBox, TextWrapping, u"Windows.UI.Xaml.TextWrapping", box(TextWrapping::Wrap))
XAML_DEFINE_DP(RichEditBox, IsSpellCheckEnabled, u"Boolean", box(true))

RichEditBox::RichEditBox() : document_(make<ui::text::TextDocument>()) {
  // The box owns the document and the document holds this callback, so a strong reference here
  // would keep both alive for good. Document() also hands the document out, so it may outlive the
  // box; the callback then does nothing.
  WeakRef<RichEditBox> weak(this);
  document_->changed_ = [weak] {
    if (auto self = weak.Resolve()) self->OnDocumentChanged();
  };
}

void RichEditBox::OnDocumentChanged() {
  // The selection stays inside the new text.
  const auto n = static_cast<std::int32_t>(document_->Text().Length());
  const auto start = std::min(selection_start_, n);
  // Start is bounded first because the room for length depends on it: a selection of 3 at 4 in a
  // text cut to 5 units becomes 1 at 4.
  const auto length = std::min(selection_length_, n - start);
  const bool moved = start != selection_start_ || length != selection_length_;
  selection_start_ = start;
  selection_length_ = length;
  TextChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
  if (moved) SelectionChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

void RichEditBox::Select(std::int32_t start, std::int32_t length) {
  if (start < 0 || length < 0) throw InvalidArgumentException();
  const auto n = static_cast<std::int32_t>(document_->Text().Length());
  start = std::min(start, n);
  // Comparing with n - start instead of adding start and length keeps a huge length from
  // overflowing.
  length = std::min(length, n - start);
  if (start == selection_start_ && length == selection_length_) return;
  selection_start_ = start;
  selection_length_ = length;
  SelectionChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

void RichEditBox::SelectAll() { Select(0, static_cast<std::int32_t>(document_->Text().Length())); }

String RichEditBox::SelectedText() const {
  return String(document_->Text().View().substr(static_cast<std::size_t>(selection_start_),
                                               static_cast<std::size_t>(selection_length_)));
}

void RichEditBox::ReplaceSelection(const String& text) {
  if (IsReadOnly() || !IsEffectivelyEnabled()) return;
  std::u16string add = text.Str();
  if (!AcceptsReturn()) std::erase_if(add, [](char16_t c) { return c == u'\r' || c == u'\n'; });
  // Line breaks may have been the whole input; with nothing selected either, no edit and no events
  // follow.
  if (add.empty() && selection_length_ == 0) return;
  std::vector<ui::text::TextRun> with;
  // Taken before add is moved into the run, after which its size is no longer known.
  const auto caret = selection_start_ + static_cast<std::int32_t>(add.size());
  with.push_back(ui::text::TextRun{std::move(add), document_->FormatAt(selection_start_), nullptr});
  Place(caret, std::move(with));
}

void RichEditBox::InsertImage(std::int32_t width, std::int32_t height, std::int32_t ascent,
                              ui::text::VerticalCharacterAlignment alignment, const String& alternate_text,
                              std::vector<std::uint8_t> bytes) {
  if (IsReadOnly()) return;
  auto picture = std::make_shared<ui::text::InlinePicture>();
  picture->width = width;
  picture->height = height;
  picture->ascent = ascent;
  picture->alignment = alignment;
  picture->alt = std::u16string(alternate_text.View());
  picture->bytes = std::move(bytes);
  std::vector<ui::text::TextRun> with;
  // The picture takes one placeholder character in the text, so the caret moves by exactly one.
  with.push_back(ui::text::TextRun{std::u16string(1, ui::text::kObjectReplacement),
                                   document_->FormatAt(selection_start_), std::move(picture)});
  Place(selection_start_ + 1, std::move(with));
}

void RichEditBox::Place(std::int32_t caret, std::vector<ui::text::TextRun> with) {
  const auto start = selection_start_;
  const auto length = selection_length_;
  // The caret moves before the change is announced, so TextChanged
  // handlers see where typing goes next.
  selection_start_ = caret;
  selection_length_ = 0;
  document_->Replace(start, length, std::move(with));
  // A TextChanged handler may have changed the text during Replace, so the caret is bounded again.
  selection_start_ = std::min(selection_start_, static_cast<std::int32_t>(document_->Text().Length()));
  SelectionChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

void RichEditBox::TypeText(const String& text) {
  if (IsReadOnly() || text.IsEmpty()) return;
  const auto end = static_cast<std::int32_t>(document_->Text().Length());
  std::vector<ui::text::TextRun> with;
  with.push_back(ui::text::TextRun{std::u16string(text.View()), document_->FormatAt(end), nullptr});
  document_->Replace(end, 0, std::move(with));
  Select(static_cast<std::int32_t>(document_->Text().Length()), 0);
}

}  // namespace platform::xaml::controls

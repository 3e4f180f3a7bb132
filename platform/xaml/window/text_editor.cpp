/*
 * Turns keys, typed text and pointer positions into caret moves and edits on the text control it
 * is given. Edits to a TextBox run through Replace, which stores the old state with Remember
 * before it changes anything; Ctrl+Z writes that single state back. Caret moves run through
 * MoveCaret, which keeps a fixed end in anchor_box_ and anchor_, because the box itself holds only
 * a start and a length. Indices are UTF-16 units, and Step keeps a surrogate pair whole.
 */
#include "platform/xaml/window/text_editor.h"

#include <algorithm>

namespace platform::xaml::window {

using controls::PasswordBox;
using controls::TextBox;
using input::VirtualKey;
using input::VirtualKeyModifiers;

namespace {

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
// Only blanks and line breaks separate words, so punctuation belongs to a word: "a,b" is crossed
// in one step.
bool IsWordChar(char16_t c) { return c != u' ' && c != u'\t' && c != u'\n' && c != u'\r'; }

// One character left or right of `i` (a surrogate pair is one).
std::int32_t Step(std::u16string_view t, std::int32_t i, int dir) {
  const auto n = static_cast<std::int32_t>(t.size());
  if (dir < 0) {
    if (i <= 0) return 0;
    // With a pair at units 1 and 2 of a 3 unit text, a step left from 3 lands on 2, finds the low
    // half there and goes on to 1. A lone half counts as one character.
    --i;
    if (i > 0 && IsLowSurrogate(t[static_cast<std::size_t>(i)]) && IsHighSurrogate(t[static_cast<std::size_t>(i - 1)])) --i;
    return i;
  }
  if (i >= n) return n;
  ++i;
  if (i < n && IsLowSurrogate(t[static_cast<std::size_t>(i)]) && IsHighSurrogate(t[static_cast<std::size_t>(i - 1)])) ++i;
  return i;
}

// Both directions stop at the start of a word: left skips blanks and then the word, right skips
// the word and then the blanks. In "ab  cd" a step left from 4 gives 0, and a step right from 0
// gives 4.
std::int32_t WordStep(std::u16string_view t, std::int32_t i, int dir) {
  const auto n = static_cast<std::int32_t>(t.size());
  if (dir < 0) {
    while (i > 0 && !IsWordChar(t[static_cast<std::size_t>(i - 1)])) --i;
    while (i > 0 && IsWordChar(t[static_cast<std::size_t>(i - 1)])) --i;
    return i;
  }
  while (i < n && IsWordChar(t[static_cast<std::size_t>(i)])) ++i;
  while (i < n && !IsWordChar(t[static_cast<std::size_t>(i)])) ++i;
  return i;
}

}  // namespace

TextEditor::TextEditor() : clipboard_(std::make_shared<MemoryClipboard>()) {}

void TextEditor::SetClipboard(std::shared_ptr<IClipboard> clipboard) {
  // Null falls back to a fresh in-memory clipboard, so clipboard_ is never null and Key can use it
  // unchecked.
  clipboard_ = clipboard ? std::move(clipboard) : std::make_shared<MemoryClipboard>();
}

// The moving end of the selection is the one opposite the anchor. With start 2 and length 3, an
// anchor at 2 puts the caret at 5; otherwise it is taken to be at 2.
std::int32_t TextEditor::Caret(const TextBox& box) const {
  const auto s = box.SelectionStart(), l = box.SelectionLength();
  if (l > 0 && anchor_box_.Resolve().get() == &box && anchor_ == s) return s + l;
  return s;
}

void TextEditor::MoveCaret(TextBox& box, std::int32_t to, bool extend) {
  const auto n = static_cast<std::int32_t>(box.Text().Length());
  to = std::clamp(to, 0, n);
  if (!extend) {
    box.Select(to, 0);
    anchor_box_ = WeakRef<UIElement>(&box);
    anchor_ = to;
    return;
  }
  // The first extension in a box that does not hold the anchor fixes the end opposite the caret;
  // with nothing selected that is the caret itself.
  if (anchor_box_.Resolve().get() != &box) {
    anchor_box_ = WeakRef<UIElement>(&box);
    anchor_ = Caret(box) == box.SelectionStart() ? box.SelectionStart() + box.SelectionLength() : box.SelectionStart();
  }
  // The text may have shrunk since the anchor was set: an anchor of 8 in a text of 5 units counts
  // as 5.
  const auto a = std::clamp(anchor_, 0, n);
  box.Select(std::min(a, to), std::abs(to - a));
}

void TextEditor::Remember(TextBox& box) {
  undo_.box = WeakRef<UIElement>(&box);
  undo_.text = box.Text();
  undo_.start = box.SelectionStart();
  undo_.length = box.SelectionLength();
  undo_.valid = true;
}

void TextEditor::Replace(TextBox& box, std::int32_t start, std::int32_t length, const String& with) {
  // Refused before Remember, so an attempt on a read-only or disabled box leaves the stored undo
  // state as it was.
  if (box.IsReadOnly() || !box.IsEffectivelyEnabled()) return;
  // Has to come before Select, which would overwrite the selection that undo restores.
  Remember(box);
  box.Select(start, length);
  box.TypeText(with);
  anchor_box_ = WeakRef<UIElement>(&box);
  anchor_ = box.SelectionStart();
}

bool TextEditor::Type(const Ref<UIElement>& focused, const String& text) {
  if (auto box = as<TextBox>(focused)) {
    if (box->IsReadOnly() || !box->IsEffectivelyEnabled()) return false;
    Replace(*box, box->SelectionStart(), box->SelectionLength(), text);
    return true;
  }
  if (auto pw = as<PasswordBox>(focused)) {
    // Password edits bypass Replace, so they leave no undo state behind.
    pw->TypeText(text);
    return true;
  }
  return false;
}

void TextEditor::PressAt(const Ref<TextBox>& box, std::int32_t index, bool extend) {
  if (box) MoveCaret(*box, index, extend);
}

void TextEditor::DragTo(const Ref<TextBox>& box, std::int32_t index) {
  if (box) MoveCaret(*box, index, true);
}

// True means the key was taken, even if nothing changed, as with Back at index 0.
bool TextEditor::Key(const Ref<UIElement>& focused, VirtualKey key, VirtualKeyModifiers mods) {
  const bool ctrl = HasModifier(mods, VirtualKeyModifiers::Control);
  const bool shift = HasModifier(mods, VirtualKeyModifiers::Shift);
  if (auto pw = as<PasswordBox>(focused)) {
    // A password is only appended to or cut from the end, never copied.
    if (key == VirtualKey::Back && pw->IsEffectivelyEnabled()) {
      std::u16string t = pw->Password().Str();
      if (t.empty()) return true;
      t.resize(static_cast<std::size_t>(Step(t, static_cast<std::int32_t>(t.size()), -1)));
      pw->SetCurrentValue(PasswordBox::PasswordProperty(), box(String(std::move(t))));
      return true;
    }
    if (ctrl && key == VirtualKey::V) {
      WeakRef<PasswordBox> weak(pw.get());
      // The text may arrive later, so the callback holds the box weakly and does nothing once it
      // is gone.
      clipboard_->ReadText([weak](const String& text) {
        if (auto p = weak.Resolve()) p->TypeText(text);
      });
      return true;
    }
    return false;
  }
  auto tb = as<TextBox>(focused);
  if (!tb) return false;
  TextBox& b = *tb;
  const std::u16string_view t = b.Text().View();
  const auto n = static_cast<std::int32_t>(t.size());
  const auto s = b.SelectionStart(), l = b.SelectionLength();
  const auto caret = Caret(b);
  switch (key) {
    case VirtualKey::Left:
      // A plain arrow over a selection only collapses it to the edge on that side: for 2 to 5,
      // Left gives 2 and Right gives 5.
      if (l > 0 && !shift) MoveCaret(b, s, false);
      else MoveCaret(b, ctrl ? WordStep(t, caret, -1) : Step(t, caret, -1), shift);
      return true;
    case VirtualKey::Right:
      if (l > 0 && !shift) MoveCaret(b, s + l, false);
      else MoveCaret(b, ctrl ? WordStep(t, caret, 1) : Step(t, caret, 1), shift);
      return true;
    case VirtualKey::Home: MoveCaret(b, 0, shift); return true;
    case VirtualKey::End: MoveCaret(b, n, shift); return true;
    case VirtualKey::Back:
      if (l > 0) Replace(b, s, l, String());
      else if (s > 0) {
        const auto from = ctrl ? WordStep(t, s, -1) : Step(t, s, -1);
        Replace(b, from, s - from, String());
      }
      return true;
    case VirtualKey::Delete:
      if (l > 0) Replace(b, s, l, String());
      else if (s < n) Replace(b, s, Step(t, s, 1) - s, String());
      return true;
    case VirtualKey::Enter:
      if (!b.AcceptsReturn()) return false;
      Replace(b, s, l, String(u"\r"));
      return true;
    default: break;
  }
  if (!ctrl) return false;
  switch (key) {
    case VirtualKey::A:
      b.SelectAll();
      // Anchoring at 0 puts the caret at the end, so a following Shift+Left shortens the selection
      // from there.
      anchor_box_ = WeakRef<UIElement>(&b);
      anchor_ = 0;
      return true;
    case VirtualKey::C:
      if (l > 0) clipboard_->WriteText(b.SelectedText());
      return true;
    case VirtualKey::X:
      if (l > 0 && !b.IsReadOnly()) {
        clipboard_->WriteText(b.SelectedText());
        Replace(b, s, l, String());
      }
      return true;
    case VirtualKey::V: {
      WeakRef<TextBox> weak(&b);
      clipboard_->ReadText([this, weak](const String& text) {
        auto box = weak.Resolve();
        if (!box || text.IsEmpty()) return;
        // The selection is read when the text arrives, not when the key was pressed, as it may
        // have moved in between.
        Replace(*box, box->SelectionStart(), box->SelectionLength(), text);
        box->Paste.invoke(Ref<Object>(box.get()), make<RoutedEventArgs>());
      });
      return true;
    }
    case VirtualKey::Z:
      if (undo_.valid && undo_.box.Resolve().get() == &b) {
        // Cleared first, so a second Ctrl+Z finds nothing. The text goes back before the
        // selection, whose indices belong to that text.
        undo_.valid = false;
        b.SetCurrentValue(TextBox::TextProperty(), box(undo_.text));
        b.Select(undo_.start, undo_.length);
      }
      return true;
    default: return false;
  }
}

}  // namespace platform::xaml::window

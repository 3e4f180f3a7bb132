/*
 * Turns keys, typed text, pointer positions and pastes into edits of whichever text box is
 * focused. Each entry point builds a short-lived adapter with `EditTarget::Of`, reads text and
 * selection through it, and works in UTF-16 units. Changes to a box with a selection run through
 * `Replace`, which takes the undo record before it touches the text. Passwords take a separate
 * path that leaves both the undo record and the anchor alone. The single anchor and the single
 * undo record are shared by the boxes, so each carries a weak reference to the box it belongs to.
 */
#include "platform/xaml/text_editor.h"

#include <algorithm>

#include "platform/xaml/controls/rich_edit_box.h"

namespace platform::xaml::window {

using controls::PasswordBox;
using controls::RichEditBox;
using controls::TextBox;
using controls::TextControlPasteEventArgs;
using input::VirtualKey;
using input::VirtualKeyModifiers;

namespace {

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsWordChar(char16_t c) { return c != u' ' && c != u'\t' && c != u'\n' && c != u'\r'; }

// One character left or right of `i` (a surrogate pair is one).
std::int32_t Step(std::u16string_view t, std::int32_t i, int dir) {
  // The pair test needs both halves, so a lone surrogate still counts as one character. With a
  // pair at units 1 and 2, stepping left from 3 first gives 2, sees low after high, and returns 1.
  const auto n = static_cast<std::int32_t>(t.size());
  if (dir < 0) {
    if (i <= 0) return 0;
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
// the word and then the blanks. In "ab cd", left from 5 gives 3 and left from 3 gives 0, while
// right from 0 gives 3. Only space, tab, "\n" and "\r" separate words, so punctuation belongs to
// the word.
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

// Raises a Paste event before a paste; true when a handler stopped it.
bool RaisePaste(Object& sender, Event<Ref<Object>, Ref<RoutedEventArgs>>& paste) {
  auto args = make<TextControlPasteEventArgs>();
  args->OriginalSource(Ref<Object>(&sender));
  paste.invoke(Ref<Object>(&sender), args);
  return args->Handled();
}

// A box with a selection of its own (TextBox, RichEditBox): only typing
// and restoring differ.
template <class Box>
class SelectingTarget : public EditTarget {
 public:
  explicit SelectingTarget(Ref<Box> b) : b_(std::move(b)) {}
  UIElement& Element() const override { return *b_; }
  String Text() const override { return b_->Text(); }
  std::int32_t SelectionStart() const override { return b_->SelectionStart(); }
  std::int32_t SelectionLength() const override { return b_->SelectionLength(); }
  void Select(std::int32_t start, std::int32_t length) override { b_->Select(start, length); }
  bool Writable() const override { return !b_->IsReadOnly() && b_->IsEffectivelyEnabled(); }
  bool AcceptsReturn() const override { return b_->AcceptsReturn(); }
  bool Wraps() const override { return b_->TextWrapping() == TextWrapping::Wrap; }
  bool PasteStopped() override { return RaisePaste(*b_, b_->Paste); }

 protected:
  Ref<Box> b_;
};

class TextBoxTarget final : public SelectingTarget<TextBox> {
 public:
  using SelectingTarget::SelectingTarget;
  void TypeAtSelection(const String& text) override { b_->TypeText(text); }
  void Restore(const String& text) override { b_->SetCurrentValue(TextBox::TextProperty(), box(text)); }
};

// A password: the caret always at its end, no selection.
class PasswordTarget final : public EditTarget {
 public:
  explicit PasswordTarget(Ref<PasswordBox> b) : b_(std::move(b)) {}
  UIElement& Element() const override { return *b_; }
  String Text() const override { return b_->Password(); }
  // The end of the password in UTF-16 units, computed afresh on each call, since `Select` does
  // nothing here and no caret is stored.
  std::int32_t SelectionStart() const override { return static_cast<std::int32_t>(b_->Password().Length()); }
  std::int32_t SelectionLength() const override { return 0; }
  void Select(std::int32_t, std::int32_t) override {}
  bool Writable() const override { return b_->IsEffectivelyEnabled(); }
  bool AcceptsReturn() const override { return false; }
  bool Secret() const override { return true; }
  void TypeAtSelection(const String& text) override { b_->TypeText(text); }
  void Restore(const String& text) override { b_->SetCurrentValue(PasswordBox::PasswordProperty(), box(text)); }

 private:
  Ref<PasswordBox> b_;
};

class RichEditTarget final : public SelectingTarget<RichEditBox> {
 public:
  using SelectingTarget::SelectingTarget;
  void TypeAtSelection(const String& text) override { b_->ReplaceSelection(text); }
  void Restore(const String& text) override { b_->Document()->SetText(ui::text::TextSetOptions::None, text); }
  std::function<void()> SavedContent() override {
    // The closure stays in the editor's undo record after this adapter is gone, so it holds the
    // box weakly and does not keep a removed box alive. If the box no longer exists, the call does
    // nothing.
    return [box = WeakRef<RichEditBox>(b_), runs = b_->Document()->Runs()] {
      if (auto b = box.Resolve()) b->Document()->SetRuns(runs);
    };
  }
};

}  // namespace

std::unique_ptr<EditTarget> EditTarget::Of(const Ref<UIElement>& element) {
  if (auto tb = as<TextBox>(element)) return std::make_unique<TextBoxTarget>(std::move(tb));
  if (auto pw = as<PasswordBox>(element)) return std::make_unique<PasswordTarget>(std::move(pw));
  if (auto rb = as<RichEditBox>(element)) return std::make_unique<RichEditTarget>(std::move(rb));
  return nullptr;
}

bool IsEditableText(const Ref<Object>& element) {
  return as<TextBox>(element) || as<PasswordBox>(element) || as<RichEditBox>(element);
}

TextEditor::TextEditor() : clipboard_(std::make_shared<MemoryClipboard>()) {}

void TextEditor::SetClipboard(std::shared_ptr<IClipboard> clipboard) {
  // A null argument brings in a new, empty memory clipboard. Together with the constructor this
  // keeps `clipboard_` non-null, which copy, cut and paste rely on when they use it unchecked.
  clipboard_ = clipboard ? std::move(clipboard) : std::make_shared<MemoryClipboard>();
}

// A box reports only start and length, so the moving end is worked out from the anchor. For a
// selection from 2 to 5, anchor 2 puts the caret at 5 and anchor 5 puts it at 2. With no
// selection, or an anchor in another box, the start is the caret.
std::int32_t TextEditor::Caret(const EditTarget& box) const {
  const auto s = box.SelectionStart(), l = box.SelectionLength();
  if (l > 0 && anchor_box_.Resolve().get() == &box.Element() && anchor_ == s) return s + l;
  return s;
}

void TextEditor::MoveCaret(EditTarget& box, std::int32_t to, bool extend) {
  const auto n = static_cast<std::int32_t>(box.Text().Length());
  // Pointer indexes arrive here unchecked, so this is where they are brought into the text.
  to = std::clamp(to, 0, n);
  if (!extend) {
    box.Select(to, 0);
    anchor_box_ = WeakRef<UIElement>(&box.Element());
    anchor_ = to;
    return;
  }
  if (anchor_box_.Resolve().get() != &box.Element()) {
    anchor_box_ = WeakRef<UIElement>(&box.Element());
    anchor_ = Caret(box) == box.SelectionStart() ? box.SelectionStart() + box.SelectionLength() : box.SelectionStart();
  }
  // The text may have become shorter since the anchor was set. The selection is then stored from
  // its lower end: anchor 5 and target 2 give start 2, length 3.
  const auto a = std::clamp(anchor_, 0, n);
  box.Select(std::min(a, to), std::abs(to - a));
}

// Overwrites the earlier record, which is why undo reaches back one edit only. It must run before
// the edit, while text, content and selection are still the old ones.
void TextEditor::Remember(EditTarget& box) {
  undo_.box = WeakRef<UIElement>(&box.Element());
  undo_.text = box.Text();
  undo_.content = box.SavedContent();
  undo_.start = box.SelectionStart();
  undo_.length = box.SelectionLength();
  undo_.valid = true;
}

// The one way text changes in a box with a selection; deleting is replacing with an empty string.
// `Remember` comes before `Select`, otherwise undo would bring back the range being replaced
// instead of the user's own selection. Afterwards the anchor sits at the new caret, so a following
// Shift+arrow extends from there.
void TextEditor::Replace(EditTarget& box, std::int32_t start, std::int32_t length, const String& with) {
  if (!box.Writable()) return;
  Remember(box);
  box.Select(start, length);
  box.TypeAtSelection(with);
  anchor_box_ = WeakRef<UIElement>(&box.Element());
  anchor_ = box.SelectionStart();
}

bool TextEditor::Type(const Ref<UIElement>& focused, const String& text) {
  auto target = EditTarget::Of(focused);
  if (!target || !target->Writable()) return false;
  // Going around `Replace` keeps the password text out of the undo record.
  if (target->Secret()) {
    target->TypeAtSelection(text);
    return true;
  }
  Replace(*target, target->SelectionStart(), target->SelectionLength(), text);
  return true;
}

void TextEditor::PressAt(const Ref<UIElement>& box, std::int32_t index, bool extend) {
  if (auto target = EditTarget::Of(box); target && !target->Secret()) MoveCaret(*target, index, extend);
}

void TextEditor::DragTo(const Ref<UIElement>& box, std::int32_t index) {
  if (auto target = EditTarget::Of(box); target && !target->Secret()) MoveCaret(*target, index, true);
}

void TextEditor::Paste(EditTarget& box) {
  // The order matters: a box that can't be written to raises no Paste event, and the clipboard is
  // read only once the handlers have let the paste through.
  if (!box.Writable() || box.PasteStopped()) return;
  const bool secret = box.Secret();
  WeakRef<UIElement> weak(&box.Element());
  // The text may arrive after the key press has been dealt with and its adapter destroyed, so the
  // callback keeps a weak reference and builds a new adapter. The selection replaced is the one
  // present on arrival, not the one at the key press.
  clipboard_->ReadText([this, weak, secret](const String& text) {
    auto target = EditTarget::Of(weak.Resolve());
    if (!target || text.IsEmpty()) return;
    if (secret) target->TypeAtSelection(text);
    else Replace(*target, target->SelectionStart(), target->SelectionLength(), text);
  });
}

// A password is only appended to or cut from the end, never copied.
bool TextEditor::SecretKey(EditTarget& box, VirtualKey key, bool ctrl) {
  if (key == VirtualKey::Back && box.Writable()) {
    std::u16string t = box.Text().Str();
    if (t.empty()) return true;
    // Cuts one whole character: for a letter followed by a surrogate pair the size is 3, `Step`
    // returns 1, and both halves go together.
    t.resize(static_cast<std::size_t>(Step(t, static_cast<std::int32_t>(t.size()), -1)));
    box.Restore(String(std::move(t)));
    return true;
  }
  if (ctrl && key == VirtualKey::V) {
    Paste(box);
    return true;
  }
  return false;
}

// True means the key is used up, even if nothing changed, as with Back at the start of the text or
// in a read-only box. False leaves the key to the caller.
bool TextEditor::Key(const Ref<UIElement>& focused, VirtualKey key, VirtualKeyModifiers mods) {
  const bool ctrl = HasModifier(mods, VirtualKeyModifiers::Control);
  const bool shift = HasModifier(mods, VirtualKeyModifiers::Shift);
  auto target = EditTarget::Of(focused);
  if (!target) return false;
  EditTarget& b = *target;
  if (b.Secret()) return SecretKey(b, key, ctrl);
  const String text = b.Text();
  // `t` only views `text`, so that copy must stay alive to the end of the method. Both, like `s`,
  // `l` and `caret`, describe the box before the edit.
  const std::u16string_view t = text.View();
  const auto n = static_cast<std::int32_t>(t.size());
  const auto s = b.SelectionStart(), l = b.SelectionLength();
  const auto caret = Caret(b);
  switch (key) {
    case VirtualKey::Left:
      // Without Shift an arrow first collapses the selection to its edge, even with Ctrl: for 2 to
      // 5, Left goes to 2 and Right to 5.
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
        // In "ab cd" with the caret at 5, Ctrl gives 3 and removes two units; without it only the
        // "d" goes.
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
      b.Select(0, n);
      // Anchoring at 0 makes the end of the text the caret, so Shift+Left afterwards shortens the
      // selection from the end.
      anchor_box_ = WeakRef<UIElement>(&b.Element());
      anchor_ = 0;
      return true;
    case VirtualKey::C:
      // An empty selection leaves the clipboard as it was.
      if (l > 0) clipboard_->WriteText(String(t.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(l))));
      return true;
    case VirtualKey::X:
      if (l > 0 && b.Writable()) {
        clipboard_->WriteText(String(t.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(l))));
        Replace(b, s, l, String());
      }
      return true;
    case VirtualKey::V: Paste(b); return true;
    case VirtualKey::Z:
      // Undo applies only in the box that was edited last; pressed in another box, it keeps the
      // record for later.
      if (undo_.valid && undo_.box.Resolve().get() == &b.Element()) {
        undo_.valid = false;
        // Saved content wins over plain text, as it also brings back a rich edit box's formatting
        // and pictures.
        if (undo_.content) undo_.content();
        else b.Restore(undo_.text);
        undo_.content = nullptr;
        // Comes last because the saved offsets belong to the restored text.
        b.Select(undo_.start, undo_.length);
      }
      return true;
    default: return false;
  }
}

}  // namespace platform::xaml::window

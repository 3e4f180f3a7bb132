// Editing in the focused TextBox, PasswordBox or RichEditBox: the caret and
// selection by keys and pointer, deletion, the clipboard, and undo of the
// last edit. One editing core serves the three boxes through `EditTarget`,
// the small adapter that gives it a box's text and selection.
//
// Keys: Left/Right (Ctrl: by word) and Home/End move the caret, with Shift
// they extend the selection from its anchor; Back and Delete remove the
// selection or one character; Ctrl+A selects all; Ctrl+C, Ctrl+X and Ctrl+V
// copy, cut and paste through the clipboard; Ctrl+Z undoes the last edit
// (once); Enter types a line break where the box accepts returns. Typing
// replaces the selection (keeping the box's MaxLength and IsReadOnly). A
// paste first raises the box's Paste event with TextControlPasteEventArgs;
// a handler that marks it Handled stops the paste. A password box only
// appends and deletes from the end: its text never reaches the clipboard
// and Ctrl+C/X do nothing.
//
// Edits are the user's: a TextBox's go through SetCurrentValue, so a
// binding on the text stays; a RichEditBox's go to its document. Threading:
// UI thread only. Failures: none; a clipboard read that fails pastes
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/xaml/controls/text.h"

namespace platform::xaml::window {

// The system clipboard (GDK's in the window; an in-memory one by default).
class IClipboard {
 public:
  virtual ~IClipboard() = default;
  virtual void WriteText(const String& text) = 0;
  // Calls `done` with the text (possibly later, on the UI thread).
  virtual void ReadText(std::function<void(const String&)> done) = 0;
};

class MemoryClipboard final : public IClipboard {
 public:
  void WriteText(const String& text) override { text_ = text; }
  void ReadText(std::function<void(const String&)> done) override { done(text_); }

 private:
  String text_;
};

// One editable text with a selection: what the editor sees of a box.
class EditTarget {
 public:
  // The adapter over `element`, or null when it is not an editable box.
  static std::unique_ptr<EditTarget> Of(const Ref<UIElement>& element);
  virtual ~EditTarget() = default;

  virtual UIElement& Element() const = 0;
  virtual String Text() const = 0;
  virtual std::int32_t SelectionStart() const = 0;
  virtual std::int32_t SelectionLength() const = 0;
  virtual void Select(std::int32_t start, std::int32_t length) = 0;
  // Typing allowed: enabled and not read-only.
  virtual bool Writable() const = 0;
  virtual bool AcceptsReturn() const = 0;
  // A password: no copying, edits only at the end.
  virtual bool Secret() const { return false; }
  // Whether the box wraps its text (where the pointer's index falls).
  virtual bool Wraps() const { return false; }
  // Replaces the selection with `text` as typing does (the box's limits
  // apply); the caret goes after it.
  virtual void TypeAtSelection(const String& text) = 0;
  // Puts back an earlier text (undo).
  virtual void Restore(const String& text) = 0;
  // For a box whose content is more than its text (a rich edit box's runs
  // and pictures): a call that puts the present content back (undo); null
  // where the text is the whole content.
  virtual std::function<void()> SavedContent() { return nullptr; }
  // Raises the box's Paste event; true when a handler stopped the paste.
  virtual bool PasteStopped() { return false; }
};

// Whether `element` is a box the editor edits (the window blinks its caret).
bool IsEditableText(const Ref<Object>& element);

class TextEditor {
 public:
  TextEditor();
  void SetClipboard(std::shared_ptr<IClipboard> clipboard);

  // A key at the focused element that no handler took; true when it edited
  // or moved something.
  bool Key(const Ref<UIElement>& focused, input::VirtualKey key, input::VirtualKeyModifiers mods);
  // Text typed at the focused element.
  bool Type(const Ref<UIElement>& focused, const String& text);
  // Pointer selection in a box whose caret the pointer places: a press puts
  // the caret at UTF-16 index `index` (with Shift, extends); a drag extends
  // to `index`.
  void PressAt(const Ref<UIElement>& box, std::int32_t index, bool extend);
  void DragTo(const Ref<UIElement>& box, std::int32_t index);

 private:
  struct Undo {
    WeakRef<UIElement> box;
    String text;
    std::function<void()> content;
    std::int32_t start = 0, length = 0;
    bool valid = false;
  };
  void Remember(EditTarget& box);
  void Replace(EditTarget& box, std::int32_t start, std::int32_t length, const String& with);
  void MoveCaret(EditTarget& box, std::int32_t to, bool extend);
  std::int32_t Caret(const EditTarget& box) const;
  bool SecretKey(EditTarget& box, input::VirtualKey key, bool ctrl);
  void Paste(EditTarget& box);

  std::shared_ptr<IClipboard> clipboard_;
  Undo undo_;
  WeakRef<UIElement> anchor_box_;
  std::int32_t anchor_ = 0;
};

}  // namespace platform::xaml::window

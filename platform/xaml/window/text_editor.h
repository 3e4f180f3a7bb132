// Editing in the focused TextBox or PasswordBox: the caret and selection by
// keys and pointer, deletion, the clipboard, and undo of the last edit.
//
// Keys: Left/Right (Ctrl: by word) and Home/End move the caret, with Shift
// they extend the selection from its anchor; Back and Delete remove the
// selection or one character; Ctrl+A selects all; Ctrl+C, Ctrl+X and Ctrl+V
// copy, cut and paste through the clipboard; Ctrl+Z undoes the last edit
// (once); Enter types a line break where the box accepts returns. Typing
// replaces the selection (TextBox::TypeText, which keeps MaxLength and
// IsReadOnly). A password box only appends and deletes from the end: its
// text never reaches the clipboard and Ctrl+C/X do nothing.
//
// Edits are the user's: they go through SetCurrentValue, so a binding on
// the text stays. Threading: UI thread only. Failures: none; a clipboard
// read that fails pastes nothing.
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

class TextEditor {
 public:
  TextEditor();
  void SetClipboard(std::shared_ptr<IClipboard> clipboard);

  // A key at the focused element that no handler took; true when it edited
  // or moved something.
  bool Key(const Ref<UIElement>& focused, input::VirtualKey key, input::VirtualKeyModifiers mods);
  // Text typed at the focused element.
  bool Type(const Ref<UIElement>& focused, const String& text);
  // Pointer selection: a press puts the caret at UTF-16 index `index`
  // (with Shift, extends); a drag extends to `index`.
  void PressAt(const Ref<controls::TextBox>& box, std::int32_t index, bool extend);
  void DragTo(const Ref<controls::TextBox>& box, std::int32_t index);

 private:
  struct Undo {
    WeakRef<UIElement> box;
    String text;
    std::int32_t start = 0, length = 0;
    bool valid = false;
  };
  void Remember(controls::TextBox& box);
  void Replace(controls::TextBox& box, std::int32_t start, std::int32_t length, const String& with);
  void MoveCaret(controls::TextBox& box, std::int32_t to, bool extend);
  std::int32_t Caret(const controls::TextBox& box) const;

  std::shared_ptr<IClipboard> clipboard_;
  Undo undo_;
  WeakRef<UIElement> anchor_box_;
  std::int32_t anchor_ = 0;
};

}  // namespace platform::xaml::window

// RichEditBox: an editable text box whose text lives in a text document
// (Windows.UI.Text's ITextDocument), the base of the message editor.
//
// The document holds formatted text runs and inline pictures
// (text/rich_text_document.h); GetText/SetText take the platform's option
// flags, RTF included (text/rtf.h). InsertImage puts a picture at the
// selection as the platform's ITextRange::InsertImage does. Every change of
// the document raises TextChanged (a routed-event handler, as the view
// tables wire it) after the change.
//
// The box keeps a selection over the document's text (UTF-16 indexes, the
// caret at its end when empty): Select raises SelectionChanged when it
// moves, and a change of the text keeps it inside the text (raising
// SelectionChanged when that moves it). ReplaceSelection is typing at the
// caret: nothing when read-only; without AcceptsReturn line breaks are
// dropped. The window's editor raises Paste (TextControlPasteEventArgs)
// before it pastes; a handler marking it Handled stops the paste.
// Threading: UI thread only. Failures: as above; IsReadOnly does not stop
// SetText (the program's own writes), only typing; Select with a negative
// start or length throws InvalidArgumentException.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/xaml/controls/control.h"
#include "platform/xaml/text/rich_text_document.h"

namespace platform::xaml::controls {

// The arguments of a text box's Paste event: a handler that sets Handled
// stops the paste.
class TextControlPasteEventArgs : public RoutedEventArgs {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.TextControlPasteEventArgs"; }
  bool Handled() const { return handled_; }
  void Handled(bool v) { handled_ = v; }

 private:
  bool handled_ = false;
};

class RichEditBox : public Control {
 public:
  RichEditBox();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.RichEditBox")
  XAML_DP(bool, IsReadOnly)
  XAML_DP(bool, AcceptsReturn)
  XAML_DP(xaml::TextWrapping, TextWrapping)
  XAML_DP(bool, IsSpellCheckEnabled)
  const Ref<ui::text::TextDocument>& Document() const { return document_; }
  // The document's plain text.
  String Text() const { return document_->Text(); }
  // Typing at the end (what the driver calls); nothing when read-only.
  void TypeText(const String& text);

  // Editing (the window's editor).
  std::int32_t SelectionStart() const { return selection_start_; }
  std::int32_t SelectionLength() const { return selection_length_; }
  void Select(std::int32_t start, std::int32_t length);
  void SelectAll();
  String SelectedText() const;
  void ReplaceSelection(const String& text);
  // A picture in place of the selection (nothing when read-only); the
  // caret goes after it.
  void InsertImage(std::int32_t width, std::int32_t height, std::int32_t ascent,
                   ui::text::VerticalCharacterAlignment alignment, const String& alternate_text,
                   std::vector<std::uint8_t> bytes);

  Event<Ref<Object>, Ref<RoutedEventArgs>> TextChanged;
  Event<Ref<Object>, Ref<RoutedEventArgs>> SelectionChanged;
  Event<Ref<Object>, Ref<RoutedEventArgs>> Paste;

 private:
  void OnDocumentChanged();
  void Place(std::int32_t caret, std::vector<ui::text::TextRun> with);
  Ref<ui::text::TextDocument> document_;
  std::int32_t selection_start_ = 0;
  std::int32_t selection_length_ = 0;
};

}  // namespace platform::xaml::controls

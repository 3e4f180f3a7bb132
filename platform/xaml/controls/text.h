// Text elements: TextBlock, TextBox, PasswordBox and RichTextBlock with its
// document model (Paragraph, Run, Span, Bold, Italic, LineBreak,
// InlineUIContainer). Sizes come from the text-measuring interface (see
// text_measurer.h) with the element's font properties, which flow down the
// tree from controls.
//
// TextBox and PasswordBox raise TextChanged / PasswordChanged on every
// change of their text (typed or set). Their two-way bindings write back
// when they lose focus (the platform's default), other bindings as set.
// MaxLength (when not 0) cuts typed text. UI thread only.
#pragma once

#include "platform/xaml/controls/control.h"

namespace platform::xaml::documents {

class TextElement : public DependencyObject {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.TextElement")
  XAML_DP(String, Name)
  // The plain text of the element (a line break is "\n").
  virtual String PlainText() const { return {}; }
};

class Inline : public TextElement {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.Inline")
};

class Run : public Inline {
 public:
  Run() = default;
  explicit Run(String text) { Text(std::move(text)); }
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.Run")
  XAML_DP(String, Text)
  String PlainText() const override { return Text(); }
};

class LineBreak : public Inline {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.LineBreak")
  String PlainText() const override { return u"\n"; }
};

class Span : public Inline {
 public:
  Span() : inlines_(make<Vector<Ref<Inline>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.Span")
  const Ref<Vector<Ref<Inline>>>& Inlines() const { return inlines_; }
  String PlainText() const override;

 private:
  Ref<Vector<Ref<Inline>>> inlines_;
};
class Bold : public Span {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.Bold")
};
class Italic : public Span {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.Italic")
};
class Underline : public Span {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.Underline")
};

// An element inside text; measured as a box on its line.
class InlineUIContainer : public Inline {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.InlineUIContainer")
  Ref<UIElement> Child() const { return child_; }
  void Child(Ref<UIElement> c) { child_ = std::move(c); }

 private:
  Ref<UIElement> child_;
};

class Block : public TextElement {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.Block")
};

class Paragraph : public Block {
 public:
  Paragraph() : inlines_(make<Vector<Ref<Inline>>>()) {}
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Documents.Paragraph")
  const Ref<Vector<Ref<Inline>>>& Inlines() const { return inlines_; }
  String PlainText() const override;

 private:
  Ref<Vector<Ref<Inline>>> inlines_;
};

}  // namespace platform::xaml::documents

namespace platform::xaml::controls {

// Font properties shared with controls (inherited down the tree).
#define XAML_TEXT_FONT_PROPERTIES                                                                           \
  static const Ref<DependencyProperty>& FontSizeProperty() { return Control::FontSizeProperty(); }          \
  double FontSize() const { return Get<double>(FontSizeProperty()); }                                       \
  void FontSize(double v) { SetValue(FontSizeProperty(), box(v)); }                                         \
  static const Ref<DependencyProperty>& FontFamilyProperty() { return Control::FontFamilyProperty(); }      \
  Ref<media::FontFamily> FontFamily() const { return GetRef<media::FontFamily>(FontFamilyProperty()); }     \
  void FontFamily(Ref<media::FontFamily> v) { SetValue(FontFamilyProperty(), Ref<Object>(std::move(v))); }   \
  static const Ref<DependencyProperty>& FontWeightProperty() { return Control::FontWeightProperty(); }      \
  xaml::FontWeight FontWeight() const { return Get<xaml::FontWeight>(FontWeightProperty()); }               \
  void FontWeight(xaml::FontWeight v) { SetValue(FontWeightProperty(), box(v)); }                           \
  static const Ref<DependencyProperty>& FontStyleProperty() { return Control::FontStyleProperty(); }        \
  xaml::FontStyle FontStyle() const { return Get<xaml::FontStyle>(FontStyleProperty()); }                   \
  void FontStyle(xaml::FontStyle v) { SetValue(FontStyleProperty(), box(v)); }                              \
  static const Ref<DependencyProperty>& ForegroundProperty() { return Control::ForegroundProperty(); }      \
  Ref<media::Brush> Foreground() const { return GetRef<media::Brush>(ForegroundProperty()); }               \
  void Foreground(Ref<media::Brush> v) { SetValue(ForegroundProperty(), Ref<Object>(std::move(v))); }

class TextBlock : public FrameworkElement {
 public:
  TextBlock();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.TextBlock")
  XAML_DP(String, Text)
  XAML_DP(xaml::TextWrapping, TextWrapping)
  XAML_DP(xaml::TextTrimming, TextTrimming)
  XAML_DP(xaml::TextAlignment, TextAlignment)
  XAML_DP(Thickness, Padding)
  XAML_DP(bool, IsTextSelectionEnabled)
  XAML_TEXT_FONT_PROPERTIES
  // Inlines: when any are present they give the text.
  const Ref<Vector<Ref<documents::Inline>>>& Inlines() const { return inlines_; }
  // Text measured last (after inlines are flattened).
  String ShownText() const;

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override { return final_size; }

 private:
  Ref<Vector<Ref<documents::Inline>>> inlines_;
};

class TextChangedEventArgs : public RoutedEventArgs {
 public:
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.TextChangedEventArgs"; }
};

class TextBox : public Control {
 public:
  TextBox();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.TextBox")
  XAML_DP(String, Text)
  XAML_DP(std::int32_t, MaxLength)
  XAML_DP(bool, IsReadOnly)
  XAML_DP(bool, AcceptsReturn)
  XAML_DP(xaml::TextWrapping, TextWrapping)
  XAML_DP(xaml::TextAlignment, TextAlignment)
  XAML_DP(String, PlaceholderText)
  XAML_DP(bool, IsSpellCheckEnabled)
  XAML_DP(bool, IsTextPredictionEnabled)
  XAML_DP_REF(Object, InputScope)
  std::int32_t SelectionStart() const { return selection_start_; }
  void SelectionStart(std::int32_t v);
  std::int32_t SelectionLength() const { return selection_length_; }
  void SelectionLength(std::int32_t v);
  String SelectedText() const;
  void SelectedText(const String& replacement);
  void Select(std::int32_t start, std::int32_t length);
  void SelectAll();

  // Typing at the caret (replaces the selection); what the driver calls.
  void TypeText(const String& text);

  Event<Ref<Object>, Ref<TextChangedEventArgs>> TextChanged;
  Event<Ref<Object>, Ref<RoutedEventArgs>> SelectionChanged;
  Event<Ref<Object>, Ref<RoutedEventArgs>> Paste;

 protected:
  Size MeasureOverride(Size available) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void OnLostFocus(const Ref<RoutedEventArgs>& e) override;

 private:
  void ClampSelection();
  std::int32_t selection_start_ = 0;
  std::int32_t selection_length_ = 0;
};

class PasswordBox : public Control {
 public:
  PasswordBox();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.PasswordBox")
  XAML_DP(String, Password)
  XAML_DP(String, PasswordChar)
  XAML_DP(std::int32_t, MaxLength)
  XAML_DP(bool, IsPasswordRevealButtonEnabled)
  XAML_DP(String, PlaceholderText)
  void SelectAll() {}
  void TypeText(const String& text);
  Event<Ref<Object>, Ref<RoutedEventArgs>> PasswordChanged;

 protected:
  Size MeasureOverride(Size available) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void OnLostFocus(const Ref<RoutedEventArgs>& e) override;
};

class RichTextBlock : public FrameworkElement {
 public:
  RichTextBlock();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.RichTextBlock")
  XAML_DP(xaml::TextWrapping, TextWrapping)
  XAML_DP(xaml::TextAlignment, TextAlignment)
  XAML_DP(Thickness, Padding)
  XAML_DP(bool, IsTextSelectionEnabled)
  XAML_TEXT_FONT_PROPERTIES
  const Ref<ObservableVector<Ref<documents::Block>>>& Blocks() const { return blocks_; }
  // All text, paragraphs separated by "\n".
  String PlainText() const;

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;
  void ForEachLogicalChild(const std::function<void(UIElement&)>& fn) override;

 private:
  void SyncHostedElements();
  Ref<ObservableVector<Ref<documents::Block>>> blocks_;
};

// Measures `text` with the font properties `from` has.
Size MeasureText(const DependencyObject& from, const String& text, bool wrap, double max_width);

}  // namespace platform::xaml::controls

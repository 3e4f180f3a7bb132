/*
 * Implements the text elements and the controls that show or edit them: plain and rich blocks, a
 * text box and a password box. Inline content is flattened to plain text, and the controls size
 * themselves by passing their text to MeasureText, which adds the font read from the control and
 * asks the current measurer. In the editing boxes, typing builds the new string and stores it in
 * the dependency property; OnPropertyChanged then raises the change event, so typed and
 * programmatic changes share one path. RichTextBlock also keeps the elements embedded in its text
 * as visual children and lays them out itself.
 */
#include "platform/xaml/controls/text.h"

#include <algorithm>

#include "platform/xaml/controls/layout_property_options.h"

namespace platform::xaml::documents {

XAML_DEFINE_DP(TextElement, Name, u"String", nullptr)
XAML_DEFINE_DP(Run, Text, u"String", nullptr)

String Span::PlainText() const {
  std::u16string s;
  for (const auto& i : *inlines_) {
    // Nested spans flatten themselves through the same virtual call; null entries add nothing.
    if (i) s += i->PlainText().View();
  }
  return String(std::move(s));
}

String Paragraph::PlainText() const {
  std::u16string s;
  for (const auto& i : *inlines_) {
    if (i) s += i->PlainText().View();
  }
  return String(std::move(s));
}

}  // namespace platform::xaml::documents

namespace platform::xaml::controls {
namespace {

void ForEachHosted(const Vector<Ref<documents::Inline>>& inlines, const std::function<void(const Ref<UIElement>&)>& fn,
                   int depth) {
  // Bounds the recursion for spans nested very deep or containing themselves; elements below that
  // depth are not reported.
  if (depth > 64) return;
  for (const auto& i : inlines) {
    if (auto c = as<documents::InlineUIContainer>(i); c && c->Child()) fn(c->Child());
    if (auto s = as<documents::Span>(i)) ForEachHosted(*s->Inlines(), fn, depth + 1);
  }
}
}  // namespace

// The font comes from the properties registered on Control, read off whichever object is passed,
// so the text controls here share one set of font settings. Without a font family the request
// keeps its own default.
Size MeasureText(const DependencyObject& from, const String& text, bool wrap, double max_width) {
  TextMeasureRequest r;
  r.Text = text;
  r.FontSize = from.Get<double>(Control::FontSizeProperty());
  if (auto f = from.GetRef<media::FontFamily>(Control::FontFamilyProperty())) r.FontFamily = f->Source();
  r.Weight = from.Get<FontWeight>(Control::FontWeightProperty());
  r.Style = from.Get<FontStyle>(Control::FontStyleProperty());
  r.Wrap = wrap;
  r.MaxWidth = max_width;
  return CurrentTextMeasurer().Measure(r);
}

// --- TextBlock ---

XAML_DEFINE_DP_EX(TextBlock, Text, u"String", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(TextBlock, TextWrapping, u"Windows.UI.Xaml.TextWrapping", box(TextWrapping::NoWrap), kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(TextBlock, TextTrimming, u"Windows.UI.Xaml.TextTrimming", box(TextTrimming::None), kAffectsMeasure, nullptr)
XAML_DEFINE_DP(TextBlock, TextAlignment, u"Windows.UI.Xaml.TextAlignment", box(TextAlignment::Left))
XAML_DEFINE_DP_EX(TextBlock, Padding, u"Windows.UI.Xaml.Thickness", box(Thickness{}), kAffectsMeasure, nullptr)
XAML_DEFINE_DP(TextBlock, IsTextSelectionEnabled, u"Boolean", box(false))

TextBlock::TextBlock() : inlines_(make<Vector<Ref<documents::Inline>>>()) {}

String TextBlock::ShownText() const {
  // Inlines take precedence: as soon as the collection has an entry, Text is ignored.
  if (inlines_->Size() == 0) return Text();
  std::u16string s;
  for (const auto& i : *inlines_) {
    if (i) s += i->PlainText().View();
  }
  return String(std::move(s));
}

Size TextBlock::MeasureOverride(Size available) {
  const Thickness p = Padding();
  // The text gets the width left inside the padding, and the padding is added back to the result.
  // With 100 available and 10 on each side it is measured against 80; padding wider than the space
  // gives 0 rather than a negative width.
  Size s = MeasureText(*this, ShownText(), TextWrapping() == TextWrapping::Wrap,
                       std::max(0.0, available.Width - p.Horizontal()));
  return {s.Width + p.Horizontal(), s.Height + p.Vertical()};
}

// --- TextBox ---

XAML_DEFINE_DP_EX(TextBox, Text, u"String", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP(TextBox, MaxLength, u"Int32", box(std::int32_t{0}))
XAML_DEFINE_DP(TextBox, IsReadOnly, u"Boolean", box(false))
XAML_DEFINE_DP(TextBox, AcceptsReturn, u"Boolean", box(false))
XAML_DEFINE_DP_EX(TextBox, TextWrapping, u"Windows.UI.Xaml.TextWrapping", box(TextWrapping::NoWrap), kAffectsMeasure, nullptr)
XAML_DEFINE_DP(TextBox, TextAlignment, u"Windows.UI.Xaml.TextAlignment", box(TextAlignment::Left))
XAML_DEFINE_DP(TextBox, PlaceholderText, u"String", nullptr)
XAML_DEFINE_DP(TextBox, IsSpellCheckEnabled, u"Boolean", box(false))
XAML_DEFINE_DP(TextBox, IsTextPredictionEnabled, u"Boolean", box(true))
XAML_DEFINE_DP(TextBox, InputScope, u"Windows.UI.Xaml.Input.InputScope", nullptr)

TextBox::TextBox() = default;

void TextBox::ClampSelection() {
  const auto len = static_cast<std::int32_t>(Text().Length());
  selection_start_ = std::clamp(selection_start_, 0, len);
  // Uses the start already clamped above, since the room for length depends on it: 3 and 4 in a
  // text of 5 become 3 and 2.
  selection_length_ = std::clamp(selection_length_, 0, len - selection_start_);
}

// Keeps the current length as far as it fits: in a text of 10 with 6 selected at 2, a start of 8
// leaves 2 selected.
void TextBox::SelectionStart(std::int32_t v) { Select(v, selection_length_); }
void TextBox::SelectionLength(std::int32_t v) { Select(selection_start_, v); }

void TextBox::Select(std::int32_t start, std::int32_t length) {
  if (start < 0 || length < 0) throw InvalidArgumentException();
  const auto before = std::make_pair(selection_start_, selection_length_);
  selection_start_ = start;
  selection_length_ = length;
  ClampSelection();
  // Compared after clamping, so a request that ends up at the same selection raises nothing.
  // Select(9, 2) in a text of 5 gives the caret at 5, and repeating it is silent.
  if (before != std::make_pair(selection_start_, selection_length_)) {
    SelectionChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
  }
}

void TextBox::SelectAll() { Select(0, static_cast<std::int32_t>(Text().Length())); }

String TextBox::SelectedText() const {
  // substr throws for a start beyond the text; the clamping on each text change and in Select
  // keeps the start within it.
  return String(Text().View().substr(static_cast<std::size_t>(selection_start_), static_cast<std::size_t>(selection_length_)));
}

void TextBox::SelectedText(const String& replacement) {
  std::u16string t = Text().Str();
  t.replace(static_cast<std::size_t>(selection_start_), static_cast<std::size_t>(selection_length_), replacement.View());
  // Computed before Text is set, because that clamps the selection and runs TextChanged handlers,
  // either of which may alter selection_start_. Select then bounds the caret again if a handler
  // shortened the text.
  const auto caret = selection_start_ + static_cast<std::int32_t>(replacement.Length());
  Text(String(std::move(t)));
  Select(caret, 0);
}

void TextBox::TypeText(const String& text) {
  if (IsReadOnly() || !IsEffectivelyEnabled()) return;
  std::u16string add = text.Str();
  if (!AcceptsReturn()) std::erase_if(add, [](char16_t c) { return c == u'\r' || c == u'\n'; });
  const auto max = MaxLength();
  if (max > 0) {
    // The selected characters are about to go, so their room counts as free. With a limit of 10, a
    // text of 8 and 3 selected, 5 typed characters fit. A text already over the limit gives 0 room
    // rather than a negative size. A MaxLength of 0 means no limit.
    const auto room = std::max(0, max - static_cast<std::int32_t>(Text().Length()) + selection_length_);
    if (static_cast<std::int32_t>(add.size()) > room) add.resize(static_cast<std::size_t>(room));
  }
  std::u16string t = Text().Str();
  t.replace(static_cast<std::size_t>(selection_start_), static_cast<std::size_t>(selection_length_), add);
  const auto caret = selection_start_ + static_cast<std::int32_t>(add.size());
  // The caret stands after the typed text before TextChanged is raised, as
  // in the platform's box: a handler that places it anew keeps its place.
  const auto before = std::make_pair(selection_start_, selection_length_);
  selection_start_ = caret;
  selection_length_ = 0;
  // Storing the text runs OnPropertyChanged, which clamps the selection against the new text and
  // raises TextChanged; the caret set above lies within that text and survives the clamp.
  SetCurrentValue(TextProperty(), box(String(std::move(t))));
  // Compares with the selection from before typing, so a caret placed by a TextChanged handler is
  // what counts, and SelectionChanged comes after TextChanged.
  if (before != std::make_pair(selection_start_, selection_length_)) {
    SelectionChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
  }
}

Size TextBox::MeasureOverride(Size available) {
  const Thickness p = Padding(), b = BorderThickness();
  const double h = p.Horizontal() + b.Horizontal(), v = p.Vertical() + b.Vertical();
  Size s = MeasureText(*this, Text(), TextWrapping() == TextWrapping::Wrap, std::max(0.0, available.Width - h));
  Size content = Control::MeasureOverride(available);  // a template, if any
  // Takes the larger of text and template in each direction, so a template can enlarge the box but
  // not shrink it below its text plus padding and border.
  return {std::max(s.Width + h, content.Width), std::max(s.Height + v, content.Height)};
}

void TextBox::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  Control::OnPropertyChanged(e);
  if (e.Property() == TextProperty()) {
    // Must come before the event: handlers may read SelectedText, which needs the selection inside
    // the new text.
    ClampSelection();
    TextChanged.invoke(Ref<Object>(this), make<TextChangedEventArgs>());
  }
}

void TextBox::OnLostFocus(const Ref<RoutedEventArgs>&) {
  // Tells a binding on Text that focus has left, the moment at which XAML by default writes a text
  // box's value back to its source.
  if (auto b = GetBindingExpression(TextProperty())) b->OnTargetLostFocus();
}

// --- PasswordBox ---

XAML_DEFINE_DP_EX(PasswordBox, Password, u"String", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP(PasswordBox, PasswordChar, u"String", box(u"\u25CF"))
XAML_DEFINE_DP(PasswordBox, MaxLength, u"Int32", box(std::int32_t{0}))
XAML_DEFINE_DP(PasswordBox, IsPasswordRevealButtonEnabled, u"Boolean", box(false))
XAML_DEFINE_DP(PasswordBox, PlaceholderText, u"String", nullptr)

PasswordBox::PasswordBox() = default;

void PasswordBox::TypeText(const String& text) {
  if (!IsEffectivelyEnabled()) return;
  std::u16string t = Password().Str() + text.Str();
  // Line breaks go before the limit is applied, so they use up none of it: with a limit of 4,
  // "abc" followed by "d", a line break and "e" gives "abcd".
  std::erase_if(t, [](char16_t c) { return c == u'\r' || c == u'\n'; });
  if (MaxLength() > 0 && static_cast<std::int32_t>(t.size()) > MaxLength()) t.resize(static_cast<std::size_t>(MaxLength()));
  SetCurrentValue(PasswordProperty(), box(String(std::move(t))));
}

Size PasswordBox::MeasureOverride(Size available) {
  const Thickness p = Padding(), b = BorderThickness();
  std::u16string shown;
  const String c = PasswordChar();
  // Measures the mask, repeated once per UTF-16 unit, so the width depends on the password's
  // length and not on its characters.
  for (std::size_t i = 0; i < Password().Length(); ++i) shown += c.View();
  Size s = MeasureText(*this, String(std::move(shown)), false, kInfinity);
  Size content = Control::MeasureOverride(available);
  return {std::max(s.Width + p.Horizontal() + b.Horizontal(), content.Width),
          std::max(s.Height + p.Vertical() + b.Vertical(), content.Height)};
}

void PasswordBox::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  Control::OnPropertyChanged(e);
  if (e.Property() == PasswordProperty()) PasswordChanged.invoke(Ref<Object>(this), make<RoutedEventArgs>());
}

void PasswordBox::OnLostFocus(const Ref<RoutedEventArgs>&) {
  if (auto b = GetBindingExpression(PasswordProperty())) b->OnTargetLostFocus();
}

// --- RichTextBlock ---

XAML_DEFINE_DP_EX(RichTextBlock, TextWrapping, u"Windows.UI.Xaml.TextWrapping", box(TextWrapping::Wrap), kAffectsMeasure, nullptr)
XAML_DEFINE_DP(RichTextBlock, TextAlignment, u"Windows.UI.Xaml.TextAlignment", box(TextAlignment::Left))
XAML_DEFINE_DP_EX(RichTextBlock, Padding, u"Windows.UI.Xaml.Thickness", box(Thickness{}), kAffectsMeasure, nullptr)
XAML_DEFINE_DP(RichTextBlock, IsTextSelectionEnabled, u"Boolean", box(true))

RichTextBlock::RichTextBlock() : blocks_(make<ObservableVector<Ref<documents::Block>>>()) {
  // The block collection is held by this object and holds the handler, so a strong reference would
  // form a cycle. The handler hears changes to the list of blocks, not edits inside a paragraph;
  // those are picked up by the sync in MeasureOverride.
  WeakRef<RichTextBlock> weak(this);
  blocks_->VectorChanged.add([weak](auto, auto) {
    if (auto self = weak.Resolve()) {
      self->SyncHostedElements();
      self->InvalidateMeasure();
    }
  });
}

String RichTextBlock::PlainText() const {
  std::u16string s;
  bool first = true;
  for (const auto& b : *blocks_) {
    if (!b) continue;
    if (!first) s += u'\n';
    // Cleared only by a block that exists, so null entries bring no stray newline: null, "a", "b"
    // gives "a" and "b" with one newline between them.
    first = false;
    s += b->PlainText().View();
  }
  return String(std::move(s));
}

void RichTextBlock::SyncHostedElements() {
  // Elements inside the text join the tree (events, names, layout).
  std::vector<Ref<UIElement>> hosted;
  for (const auto& b : *blocks_) {
    if (auto p = as<documents::Paragraph>(b)) ForEachHosted(*p->Inlines(), [&](const Ref<UIElement>& e) { hosted.push_back(e); }, 0);
  }
  std::vector<Ref<UIElement>> current;
  // Children are copied out first, because removing one while walking by index would shift the
  // rest and skip some.
  for (std::size_t i = 0; i < VisualChildCount(); ++i) current.push_back(VisualChild(i));
  for (auto& c : current) {
    if (std::find(hosted.begin(), hosted.end(), c) == hosted.end()) RemoveContentChild(c);
  }
  for (auto& h : hosted) {
    // Elements that already have a parent are left alone, whether they were added here earlier or
    // sit elsewhere in the tree.
    if (h->VisualParent() == nullptr) AddContentChild(h);
  }
}

Size RichTextBlock::MeasureOverride(Size available) {
  // Runs before measuring so that the loop below sees elements added inside paragraphs since the
  // last change of the block list.
  SyncHostedElements();
  const Thickness p = Padding();
  const double inner = std::max(0.0, available.Width - p.Horizontal());
  Size s = MeasureText(*this, PlainText(), TextWrapping() == TextWrapping::Wrap, inner);
  double width = 0, height = 0;
  for (std::size_t i = 0; i < VisualChildCount(); ++i) {
    VisualChild(i)->Measure({inner, kInfinity});
    // Embedded elements form one row: widths add up and the tallest sets the height. Elements of
    // 50x60 and 90x20 make 140x60; beside a text of 120x40 the result is 140x60 plus padding.
    width += VisualChild(i)->DesiredSize().Width;
    height = std::max(height, VisualChild(i)->DesiredSize().Height);
  }
  return {std::max(s.Width, width) + p.Horizontal(), std::max(s.Height, height) + p.Vertical()};
}

Size RichTextBlock::ArrangeOverride(Size final_size) {
  const Thickness p = Padding();
  double x = p.Left;
  for (std::size_t i = 0; i < VisualChildCount(); ++i) {
    Size d = VisualChild(i)->DesiredSize();
    // Must follow the same row as MeasureOverride, or the reported size would not cover the
    // elements. Each gets its desired size, starting at the left padding: with 5 there and a first
    // width of 50, the second stands at 55.
    VisualChild(i)->Arrange({x, p.Top, d.Width, d.Height});
    x += d.Width;
  }
  return final_size;
}

// The embedded elements are the visual children here, so walks of the logical tree reach them too.
void RichTextBlock::ForEachLogicalChild(const std::function<void(UIElement&)>& fn) {
  for (std::size_t i = 0; i < VisualChildCount(); ++i) fn(*VisualChild(i));
}

}  // namespace platform::xaml::controls

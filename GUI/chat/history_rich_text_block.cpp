/*
 * Shows a chat row's compiled text as one paragraph in a XAML rich text block. The property
 * callbacks unpack a changed value and pass it to the instance setters: RichText rebuilds the
 * paragraph from the lexemes, while TextColor only swaps the brush. Both setters keep their value
 * even when the bound part is absent.
 */
#include "GUI/chat/history_rich_text_block.h"

#include "platform/xaml/media/media.h"

namespace GUI {

namespace {
using platform::Ref;
namespace xaml = platform::xaml;
}  // namespace

const XamlViewDescriptor<HistoryRichTextBlock>& HistoryRichTextBlock::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<HistoryRichTextBlock> d;
    d.uri = u"ms-appx:///./Controls/History/HistoryRichTextBlock.xaml";
    d.Bind(u"mpRichTextBlock", &HistoryRichTextBlock::mpRichTextBlock);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Runs Descriptor during static initialization, so the view is registered even if no control is
// ever made.
[[maybe_unused]] static const bool kHistoryRichTextBlockViewRegistered =
    (static_cast<void>(HistoryRichTextBlock::Descriptor()), true);

HistoryRichTextBlock::HistoryRichTextBlock() {
  InitializeComponent();
  // InitializeComponent must come first: without the bound part the colour would be stored but no
  // brush set.
  TextColor(xaml::Colors::Black());
  rich_text_ = platform::make<CRichTextArgs>();
}

void HistoryRichTextBlock::RichText(Ref<CRichTextArgs> args) {
  if (args != rich_text_) rich_text_ = std::move(args);
  Render();
}

void HistoryRichTextBlock::TextColor(xaml::Color color) {
  if (mpRichTextBlock) mpRichTextBlock->Foreground(platform::make<xaml::media::SolidColorBrush>(color));
  text_color_ = color;
}

void HistoryRichTextBlock::Render() {
  if (!mpRichTextBlock) return;
  const auto& blocks = mpRichTextBlock->Blocks();
  blocks->Clear();
  auto paragraph = platform::make<xaml::documents::Paragraph>();
  // Null arguments still end in an empty paragraph, so a direct RichText call with null blanks the
  // text.
  if (rich_text_) {
    const auto& lexemes = rich_text_->Lexemes();
    const std::size_t count = lexemes.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (lexemes[i]) lexemes[i]->AppendTo(paragraph->Inlines());
    }
  }
  blocks->Append(paragraph);
}

void HistoryRichTextBlock::OnRichTextChanged(const Sender& sender, const ChangeArgs& e) {
  auto block = platform::safe_cast<HistoryRichTextBlock>(sender);
  if (!block || !e) return;
  const auto& value = e->NewValue();
  if (!value) return;  // a cleared value keeps the text shown
  block->RichText(platform::safe_cast<CRichTextArgs>(value));
}

void HistoryRichTextBlock::OnTextColorChanged(const Sender& sender, const ChangeArgs& e) {
  auto block = platform::safe_cast<HistoryRichTextBlock>(sender);
  if (!block || !e) return;
  if (auto color = platform::try_unbox<xaml::Color>(e->NewValue())) block->TextColor(*color);
}

}  // namespace GUI

// The history rich text block: black and empty at first, one paragraph of
// one inline per lexeme on every set (the same object too), null keeps the
// text, another type throws, a colour change never renders, and a failing
// lexeme leaves the blocks cleared.
#include <gtest/gtest.h>

#include <string>

#include "GUI/app/app.h"
#include "GUI/chat/history_rich_text_block.h"
#include "GUI/model/text_lex.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/hresult_of.h"

namespace history_rich_text_block_test {
namespace {

using GUI::CRichTextArgs;
using GUI::HistoryRichTextBlock;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

// A lexeme that counts its renders, or fails.
class CountingLex : public GUI::ITextLex {
 public:
  explicit CountingLex(String text, bool fail = false) : text_(std::move(text)), fail_(fail) {}
  String GetRuntimeClassName() const override { return u"test.CountingLex"; }
  String GetText() const override { return text_; }
  void AppendTo(const Ref<GUI::InlineCollection>& inlines) const override {
    // Counts before the failure check, so an attempt that throws is counted too.
    ++appends;
    // Throws before adding its own inline. Lexemes ahead of it have run by then, which lets a test
    // check that their partial output is not shown.
    if (fail_) throw platform::COMException(platform::E_FAIL);
    inlines->Append(make<xaml::documents::Run>(text_));
  }
  // Mutable because AppendTo is const in the interface, while the count has to change on each
  // render.
  mutable int appends = 0;

 private:
  String text_;
  bool fail_;
};

// The driver and the app are declared ahead of the block, so they exist when the block is made and
// are destroyed after it.
class HistoryRichTextBlockTest : public ::testing::Test {
 protected:
  static Ref<CRichTextArgs> Args(std::vector<Ref<GUI::ITextLex>> lexemes) {
    auto args = make<CRichTextArgs>();
    args->Lexemes(std::move(lexemes));
    return args;
  }
  // The paragraphs' plain texts, "|" between paragraphs.
  std::string Shown() const {
    std::string out;
    const auto& blocks = block_->mpRichTextBlock->Blocks();
    for (std::uint32_t i = 0; i < blocks->Size(); ++i) {
      // Two paragraphs "a" and "b" would read "a|b", so a paragraph left over from an earlier
      // render shows up in the text comparison.
      if (i > 0) out += "|";
      out += blocks->GetAt(i)->PlainText().ToUtf8();
    }
    return out;
  }
  // Needed beside Shown, which gives the same empty string for no paragraph and for one empty
  // paragraph.
  std::uint32_t Paragraphs() const { return block_->mpRichTextBlock->Blocks()->Size(); }
  Ref<xaml::media::Brush> Brush() const { return block_->mpRichTextBlock->Foreground(); }

  xaml::testing::XamlTestDriver driver_;
  Ref<GUI::App> app_ = make<GUI::App>(nullptr);
  Ref<HistoryRichTextBlock> block_ = make<HistoryRichTextBlock>();
};

TEST_F(HistoryRichTextBlockTest, StartsBlackAndEmpty) {
  ASSERT_TRUE(block_->mpRichTextBlock);
  EXPECT_EQ(block_->TextColor(), xaml::Colors::Black());
  auto brush = platform::as<xaml::media::SolidColorBrush>(Brush());
  ASSERT_TRUE(brush);
  EXPECT_EQ(brush->Color(), xaml::Colors::Black());
  // The initial value is an empty object rather than null, and it has not been rendered. That is
  // why there are 0 paragraphs here, while setting empty arguments later gives 1.
  ASSERT_TRUE(block_->RichText());
  EXPECT_TRUE(block_->RichText()->Lexemes().empty());
  EXPECT_EQ(Paragraphs(), 0u);
}

TEST_F(HistoryRichTextBlockTest, EverySetRendersOneParagraphInLexemeOrder) {
  auto hello = make<CountingLex>(u"Hello, ");
  auto world = make<CountingLex>(u"world");
  auto args = Args({hello, world});
  block_->RichText(args);
  EXPECT_EQ(Shown(), "Hello, world");
  auto paragraph = platform::as<xaml::documents::Paragraph>(block_->mpRichTextBlock->Blocks()->GetAt(0));
  ASSERT_TRUE(paragraph);
  // Two lexemes give two inlines in one paragraph. The joined text alone would not show whether
  // they had been merged.
  EXPECT_EQ(paragraph->Inlines()->Size(), 2u);
  // The same object again: rendered again, still one paragraph.
  block_->RichText(args);
  // One append for each of the two sets: an equal reference is no reason to skip the render. The
  // paragraph count stays 1 because the old blocks are removed first.
  EXPECT_EQ(hello->appends, 2);
  EXPECT_EQ(Paragraphs(), 1u);
  EXPECT_EQ(Shown(), "Hello, world");
  // No lexemes: one empty paragraph.
  block_->RichText(Args({}));
  EXPECT_EQ(Paragraphs(), 1u);
  EXPECT_EQ(Shown(), "");
}

TEST_F(HistoryRichTextBlockTest, DependencyPropertyPassesValuesKeepsTextOnNullAndRefusesOtherTypes) {
  auto lex = make<CountingLex>(u"kept");
  auto args = Args({lex});
  block_->SetValue(HistoryRichTextBlock::RichTextProperty(), args);
  EXPECT_EQ(block_->RichText(), args);
  EXPECT_EQ(Shown(), "kept");
  // Cleared: the text stays, nothing is rendered.
  block_->ClearValue(HistoryRichTextBlock::RichTextProperty());
  EXPECT_EQ(block_->RichText(), args);
  // The single append comes from SetValue. Had ClearValue rendered the kept arguments again, the
  // count would be 2, although the text would look the same.
  EXPECT_EQ(lex->appends, 1);
  EXPECT_EQ(Shown(), "kept");
  // A boxed string is not a CRichTextArgs, so the set fails with E_NOINTERFACE, and the arguments
  // set before stay in force.
  EXPECT_EQ(velkin_test::HResultOf([&] {
              block_->SetValue(HistoryRichTextBlock::RichTextProperty(), platform::box(String(u"text")));
            }),
            platform::E_NOINTERFACE);
  EXPECT_EQ(block_->RichText(), args);
}

TEST_F(HistoryRichTextBlockTest, ColourChangeReplacesTheBrushWithoutRendering) {
  auto lex = make<CountingLex>(u"text");
  block_->RichText(Args({lex}));
  // Kept for an identity check after the colour change. A new render would put another paragraph
  // in its place, even with equal text.
  const auto paragraph = block_->mpRichTextBlock->Blocks()->GetAt(0);
  const auto red = xaml::Color::FromArgb(0xFF, 0xC0, 0x10, 0x10);
  block_->SetValue(HistoryRichTextBlock::TextColorProperty(), platform::box(red));
  EXPECT_EQ(block_->TextColor(), red);
  EXPECT_EQ(platform::as<xaml::media::SolidColorBrush>(Brush())->Color(), red);
  EXPECT_EQ(lex->appends, 1);
  EXPECT_EQ(block_->mpRichTextBlock->Blocks()->GetAt(0), paragraph);
}

TEST_F(HistoryRichTextBlockTest, AFailingLexemeLeavesTheBlocksCleared) {
  block_->RichText(Args({make<CountingLex>(u"old")}));
  // The first lexeme succeeds and the second throws. Neither "old" nor the half-built "fine" may
  // remain, so the expected count is 0 and not 1.
  auto args = Args({make<CountingLex>(u"fine"), make<CountingLex>(u"broken", true)});
  EXPECT_EQ(velkin_test::HResultOf([&] { block_->RichText(args); }), platform::E_FAIL);
  EXPECT_EQ(Paragraphs(), 0u);
  // The new arguments are stored although rendering them failed, so after the exception the
  // property and the visible blocks disagree.
  EXPECT_EQ(block_->RichText(), args);
}

}  // namespace
}  // namespace history_rich_text_block_test

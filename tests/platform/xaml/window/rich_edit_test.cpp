// The message editor's RichEditBox edited through the window's doors (the
// same editing core as TextBox), and drawn with its caret and selection.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/rich_edit_box.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/input_router.h"
#include "platform/xaml/window/pango_text_measurer.h"
#include "platform/xaml/window/tree_renderer.h"

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;
using input::VirtualKey;
using input::VirtualKeyModifiers;
using ui::text::TextGetOptions;
using ui::text::TextSetOptions;

// Input goes in through an InputRouter as pointer presses, key strokes and committed text, and is
// checked by what comes out: document text, selection offsets and event counts. The fixture stacks
// a RichEditBox above a TextBox in one small window, so a test can carry focus and clipboard text
// from one to the other. Typing goes to the box that was clicked, which is why typing tests begin
// with a click. The drawing tests render that same window into an off-screen cairo surface and
// search it for columns of dark or bluish pixels.
constexpr auto kCtrl = VirtualKeyModifiers::Control;
constexpr auto kShift = VirtualKeyModifiers::Shift;

class RichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPangoTextMeasurer();
    driver_.SetWindowSize(300, 200);
    root_ = make<StackPanel>();
    rich_ = make<RichEditBox>();
    rich_->Width(240);
    rich_->Height(60);
    rich_->FontSize(20);
    rich_->Background(make<media::SolidColorBrush>(Colors::White()));
    // Subscribed before the box joins the window, so the counters may already be above zero when a
    // test starts its own steps; compare differences where that matters.
    rich_->TextChanged.add([this](auto, auto) { ++text_changes_; });
    rich_->SelectionChanged.add([this](auto, auto) { ++selection_changes_; });
    plain_ = make<TextBox>();
    plain_->Width(240);
    plain_->Height(30);
    root_->Children()->Append(rich_);
    root_->Children()->Append(plain_);
    driver_.SetContent(root_);
  }
  // The measurer is installed through a free function and not owned by the fixture, so it is taken
  // out again here before the next test sets up.
  void TearDown() override { SetTextMeasurer(nullptr); }

  String Text() const {
    String t;
    rich_->Document()->GetText(TextGetOptions::None, t);
    return t;
  }
  // Turns a point local to `e` into window coordinates, which the router expects, so tests need
  // not know where the panel placed the box.
  Point At(const Ref<UIElement>& e, double x, double y) { return e->TransformToVisual(nullptr)->TransformPoint({x, y}); }
  // `count` is the press count: 2 stands for the second press of a double click. Work queued by
  // the press runs before this returns.
  void Click(Point p, int count = 1, VirtualKeyModifiers m = VirtualKeyModifiers::None) {
    router_.PointerMoved(p, m);
    router_.PointerPressed(p, false, count, m);
    router_.PointerReleased(p, false, m);
    driver_.RunIdle();
  }
  // Drops the result of KeyDown; a test that asks whether the key was consumed calls the router
  // itself.
  void Key(VirtualKey k, VirtualKeyModifiers m = VirtualKeyModifiers::None) {
    router_.KeyDown(k, m);
    router_.KeyUp(k, m);
    driver_.RunIdle();
  }

  testing::XamlTestDriver driver_;
  // Initialised from driver_, so it must stay declared after it: members are built in declaration
  // order.
  InputRouter router_{driver_.Window()};
  Ref<StackPanel> root_;
  Ref<RichEditBox> rich_;
  Ref<TextBox> plain_;
  int text_changes_ = 0;
  int selection_changes_ = 0;
};

TEST_F(RichEditTest, TypingMovingSelectingAndUndoOverTheDocument) {
  Click(At(rich_, 5, 5));
  ASSERT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(rich_));
  router_.CommitText(u"hello world");
  EXPECT_EQ(Text(), String(u"hello world"));
  // One commit raises one TextChanged, not one for each of its eleven characters, and does so
  // before CommitText returns, as no idle run comes between.
  EXPECT_EQ(text_changes_, 1);
  EXPECT_EQ(rich_->SelectionStart(), 11);
  Key(VirtualKey::Left, kCtrl);  // before "world"
  EXPECT_EQ(rich_->SelectionStart(), 6);
  // Extends from 6 to the end at 11, which is exactly "world".
  Key(VirtualKey::Right, kCtrl | kShift);
  EXPECT_EQ(rich_->SelectedText(), String(u"world"));
  router_.CommitText(u"there");  // typing replaces the selection
  EXPECT_EQ(Text(), String(u"hello there"));
  // Undo brings back the replaced word and its selection as well, not just the text.
  Key(VirtualKey::Z, kCtrl);
  EXPECT_EQ(Text(), String(u"hello world"));
  EXPECT_EQ(rich_->SelectedText(), String(u"world"));
  Key(VirtualKey::Z, kCtrl);  // one step only
  EXPECT_EQ(Text(), String(u"hello world"));
  // Home and Delete take off the "h", then End and Ctrl+Back remove "world" but leave the space
  // before it: "ello ".
  Key(VirtualKey::Home);
  Key(VirtualKey::Delete);
  Key(VirtualKey::End);
  Key(VirtualKey::Back, kCtrl);
  EXPECT_EQ(Text(), String(u"ello "));
  EXPECT_GT(selection_changes_, 4);
}

TEST_F(RichEditTest, SurrogatePairsMoveAndDeleteAsOneCharacter) {
  Click(At(rich_, 5, 5));
  // The emoji takes two UTF-16 units, so the text is four units long. Left goes from 4 to 3,
  // before "b"; Back must then remove units 1 and 2 together and leave the caret at 1, or half a
  // pair would remain.
  router_.CommitText(u"a\U0001F600b");
  Key(VirtualKey::Left);
  Key(VirtualKey::Back);
  EXPECT_EQ(Text(), String(u"ab"));
  EXPECT_EQ(rich_->SelectionStart(), 1);
}

TEST_F(RichEditTest, ReadOnlyStopsTypingButNotTheProgramsOwnWrites) {
  rich_->IsReadOnly(true);
  rich_->Document()->SetText(TextSetOptions::None, u"kept");
  Click(At(rich_, 5, 5));
  router_.CommitText(u"x");
  Key(VirtualKey::Back);
  // Selects the text so that the cut has something to remove; the selection also serves the copy
  // further down.
  Key(VirtualKey::A, kCtrl);
  Key(VirtualKey::X, kCtrl);
  EXPECT_EQ(Text(), String(u"kept"));
  // Selecting and copying still work.
  Key(VirtualKey::C, kCtrl);
  Click(At(plain_, 5, 5));
  // Pasting into the writable box makes the clipboard's content visible.
  Key(VirtualKey::V, kCtrl);
  EXPECT_EQ(plain_->Text(), String(u"kept"));
}

TEST_F(RichEditTest, EnterInsertsALineBreakOnlyWhenTheBoxAcceptsReturn) {
  Click(At(rich_, 5, 5));
  router_.CommitText(u"ab");
  Key(VirtualKey::Left);
  // Called directly because the result counts here: true when the box used Enter, false when it
  // left the key unhandled. The break is stored as a single "\r".
  EXPECT_TRUE(router_.KeyDown(VirtualKey::Enter, VirtualKeyModifiers::None));
  EXPECT_EQ(Text(), String(u"a\rb"));
  rich_->AcceptsReturn(false);
  EXPECT_FALSE(router_.KeyDown(VirtualKey::Enter, VirtualKeyModifiers::None));
  // The caret stands after the "\r", at offset 2, so "xy" lands between it and "b".
  router_.CommitText(u"x\ny");  // a committed line break is dropped too
  EXPECT_EQ(Text(), String(u"a\rxyb"));
}

TEST_F(RichEditTest, PasteIsRaisedFirstAndAHandlerCanStopIt) {
  Click(At(plain_, 5, 5));
  router_.CommitText(u"clip");
  Key(VirtualKey::A, kCtrl);
  Key(VirtualKey::C, kCtrl);
  Click(At(rich_, 5, 5));
  router_.CommitText(u"[]");
  // Puts the caret between the brackets, so the result shows where the paste went in.
  Key(VirtualKey::Left);
  std::vector<String> seen;
  bool stop = false;
  auto token = rich_->Paste.add([&](auto, const Ref<RoutedEventArgs>& a) {
    seen.push_back(Text());  // the text before the paste
    auto args = as<TextControlPasteEventArgs>(a);
    // This returns from the handler only; the test body would carry on after a failure here.
    ASSERT_TRUE(args);
    // False lets the box insert the text as usual, true makes it skip the insertion.
    args->Handled(stop);
  });
  Key(VirtualKey::V, kCtrl);
  EXPECT_EQ(Text(), String(u"[clip]"));
  stop = true;
  Key(VirtualKey::V, kCtrl);
  EXPECT_EQ(Text(), String(u"[clip]"));
  // Two entries: the event is raised for the stopped paste too.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], String(u"[]"));
  // The handler refers to locals of this test while rich_ belongs to the fixture and outlives
  // them.
  rich_->Paste.remove(token);
  // The TextBox shares the core: its Paste comes first and can stop it too.
  plain_->Paste.add([](auto, const Ref<RoutedEventArgs>& a) { as<TextControlPasteEventArgs>(a)->Handled(true); });
  Click(At(plain_, 5, 5));
  Key(VirtualKey::End);
  Key(VirtualKey::V, kCtrl);
  // The box still held "clip" from the start, so a paste that went through would give "clipclip".
  EXPECT_EQ(plain_->Text(), String(u"clip"));
}

TEST_F(RichEditTest, PointerPlacesTheCaretDragsAndDoublePressSelectsAll) {
  rich_->Document()->SetText(TextSetOptions::None, u"abcdefgh");
  driver_.RunIdle();
  // Far right of the first line: after the last character.
  Click(At(rich_, 230, 12));
  EXPECT_EQ(rich_->SelectionStart(), 8);
  // Press at the left edge and drag to the right: everything selected.
  const Point from = At(rich_, 1, 12), to = At(rich_, 230, 12);
  // Spelled out instead of using Click, since the move has to fall between press and release.
  router_.PointerPressed(from, false, 1);
  router_.PointerMoved(to);
  router_.PointerReleased(to, false);
  EXPECT_EQ(rich_->SelectionStart(), 0);
  EXPECT_EQ(rich_->SelectionLength(), 8);
  Click(At(rich_, 230, 12));
  EXPECT_EQ(rich_->SelectionLength(), 0);
  router_.PointerPressed(At(rich_, 20, 12), false, 2);
  router_.PointerReleased(At(rich_, 20, 12), false);
  EXPECT_EQ(rich_->SelectedText(), String(u"abcdefgh"));
  // Shift+press extends from the anchor.
  Click(At(rich_, 1, 12));
  // The plain click before it set the anchor at 0, so the selection runs from there to 8.
  Click(At(rich_, 230, 12), 1, kShift);
  EXPECT_EQ(rich_->SelectionLength(), 8);
}

TEST_F(RichEditTest, TheProgramsWriteKeepsTheSelectionInsideTheText) {
  rich_->Document()->SetText(TextSetOptions::None, u"abcdef");
  rich_->Select(2, 4);
  const int before = selection_changes_;
  rich_->Document()->SetText(TextSetOptions::None, u"abc");
  // Selection 2 to 6 is cut to the new length 3: the start stays at 2 and the length shrinks from
  // 4 to 1, reported by a single event.
  EXPECT_EQ(rich_->SelectionStart(), 2);
  EXPECT_EQ(rich_->SelectionLength(), 1);
  EXPECT_EQ(selection_changes_, before + 1);
  EXPECT_THROW(rich_->Select(-1, 0), InvalidArgumentException);
  // Too large values are clamped to the end, unlike a negative start, which throws.
  rich_->Select(100, 100);
  EXPECT_EQ(rich_->SelectionStart(), 3);
  EXPECT_EQ(rich_->SelectionLength(), 0);
}

// --- Drawing ---

struct Pixels {
  // The object owns the surface and frees it in its destructor, so hand it around by reference or
  // through the unique_ptr.
  explicit Pixels(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)) {}
  ~Pixels() { cairo_surface_destroy(surface); }
  std::array<int, 3> At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // An RGB24 pixel is a native-endian 32-bit word with red in bits 16 to 23, so 0x00FF0000 gives
    // {255, 0, 0}. Rows are a stride apart. The caller keeps x and y inside the surface.
    const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
    return {static_cast<int>((px >> 16) & 0xFF), static_cast<int>((px >> 8) & 0xFF), static_cast<int>(px & 0xFF)};
  }
  // Columns in [x0, x1) of row band [y0, y1) with a pixel `pred` accepts.
  template <class Pred>
  std::array<int, 2> Columns(int x0, int x1, int y0, int y1, Pred pred) const {
    // Holds the first and last matching column, or -1 twice if none matches. Gaps do not show:
    // hits in columns 12, 13 and 40 give {12, 40}.
    std::array<int, 2> c{-1, -1};
    for (int x = x0; x < x1; ++x) {
      for (int y = y0; y < y1; ++y) {
        if (!pred(At(x, y))) continue;
        if (c[0] < 0) c[0] = x;
        c[1] = x;
        break;
      }
    }
    return c;
  }
  cairo_surface_t* surface;
};

// A whole frame of `window` as `renderer` draws it on the 300 x 200 window.
std::unique_ptr<Pixels> DrawnFrame(TreeRenderer& renderer, const xaml::Window& window) {
  auto p = std::make_unique<Pixels>(300, 200);
  cairo_t* cr = cairo_create(p->surface);
  renderer.DrawWindow(cr, window);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixel data is read directly, as At does.
  cairo_surface_flush(p->surface);
  return p;
}

bool DarkInk(std::array<int, 3> c) { return c[0] < 100 && c[1] < 100 && c[2] < 100; }
// White fails because its blue does not exceed its red, and black because its blue is too low.
bool Bluish(std::array<int, 3> c) { return c[2] > c[0] + 40 && c[2] > 150; }

TEST_F(RichEditTest, DrawsTheDocumentTextWithSelectionAndCaret) {
  TreeRenderer renderer;
  auto draw = [&] { return DrawnFrame(renderer, *driver_.Window()); };
  rich_->Document()->SetText(TextSetOptions::None, u"WWWW WWWW");
  driver_.RunIdle();
  const Rect r = rich_->TransformToVisual(nullptr)->TransformBounds({0, 0, 240, 60});
  const int x0 = static_cast<int>(r.X), x1 = static_cast<int>(r.X + r.Width);
  // Only the upper 30 of the box's 60 pixels, where the first line of text lies.
  const int y0 = static_cast<int>(r.Y), y1 = static_cast<int>(r.Y + 30);
  {
    auto p = draw();  // not focused: text, no selection
    const auto text = p->Columns(x0, x1, y0, y1, DarkInk);
    EXPECT_GE(text[0], x0);
    EXPECT_GT(text[1] - text[0], 60);  // nine wide letters at 20 px
    EXPECT_EQ(p->Columns(x0, x1, y0, y1, Bluish)[0], -1);
  }
  Click(At(rich_, 5, 5));
  // Set after the click, because the click itself moves the caret and would collapse the
  // selection.
  rich_->Select(0, 4);  // the first word
  driver_.RunIdle();
  auto p = draw();
  const auto sel = p->Columns(x0, x1, y0, y1, Bluish);
  const auto text = p->Columns(x0, x1, y0, y1, DarkInk);
  ASSERT_GE(sel[0], 0);
  EXPECT_LE(sel[0], text[0] + 1);
  // With text from column 10 to 190 the middle is 100, so the selection must end before 102. The
  // slack of 2 allows for soft glyph edges.
  EXPECT_LT(sel[1], text[0] + (text[1] - text[0]) / 2 + 2);  // about the first half
  // Collapsed at the end: the caret is a dark column right of the text.
  rich_->Select(9, 0);
  renderer.CaretVisible(true);
  auto q = draw();
  const auto with_caret = q->Columns(x0, x1, y0, y1, DarkInk);
  EXPECT_GE(with_caret[1], text[1]);
  EXPECT_EQ(q->Columns(x0, x1, y0, y1, Bluish)[0], -1);
}

TEST_F(RichEditTest, ComposedTextIsDrawnUnderlinedAtTheCaretWithoutChangingTheText) {
  TreeRenderer renderer;
  // The caret is dark ink as well and would widen the column ranges measured below.
  renderer.CaretVisible(false);
  auto draw = [&] { return DrawnFrame(renderer, *driver_.Window()); };
  Click(At(plain_, 5, 5));
  router_.CommitText(u"ab");
  driver_.RunIdle();
  const Rect r = plain_->TransformToVisual(nullptr)->TransformBounds({0, 0, 240, 30});
  const int x0 = static_cast<int>(r.X), x1 = static_cast<int>(r.X + r.Width);
  const int y0 = static_cast<int>(r.Y), y1 = static_cast<int>(r.Y + r.Height);
  const auto typed = draw()->Columns(x0, x1, y0, y1, DarkInk);
  ASSERT_GE(typed[0], 0);

  // The composition is given to the renderer, not to the box, so the box's own text stays out of
  // it.
  renderer.PreeditText(u"WWW");
  auto p = draw();
  const auto composing = p->Columns(x0, x1, y0, y1, DarkInk);
  EXPECT_EQ(composing[0], typed[0]);
  EXPECT_GT(composing[1], typed[1] + 20);  // three wide letters after "ab"
  // The underline: one row inked all along the composed letters (a thin
  // line may be drawn grey), and no such row under the typed text alone.
  auto underlined = [&](const Pixels& px, int from, int to) {
    // Looks for one row in which every pixel of [from, to) is darker than 200. An empty range
    // would count as underlined, so `from` must be below `to`.
    for (int y = y0; y < y1; ++y) {
      bool all = true;
      for (int x = from; x < to && all; ++x) {
        const auto c = px.At(x, y);
        all = c[0] < 200 && c[1] < 200 && c[2] < 200;
      }
      if (all) return true;
    }
    return false;
  };
  // The ends are trimmed: with typed text ending at 30 and composed text at 90, columns 33 to 87
  // are tested.
  EXPECT_TRUE(underlined(*p, typed[1] + 3, composing[1] - 2));
  EXPECT_FALSE(underlined(*p, typed[0], typed[1]));
  EXPECT_EQ(plain_->Text(), String(u"ab"));  // composing changes nothing

  // Gone once the composition ends.
  renderer.PreeditText(String());
  EXPECT_EQ(draw()->Columns(x0, x1, y0, y1, DarkInk), typed);
}

}  // namespace
}  // namespace platform::xaml::window

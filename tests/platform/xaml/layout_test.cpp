// Layout pass: exact sizes and places for panels, margins, alignment,
// min/max and Collapsed; tree events and name lookup.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/xaml/controls/panels.h"
#include "platform/xaml/style.h"

namespace platform::xaml {
namespace {

using controls::Border;
using controls::Canvas;
using controls::ColumnDefinition;
using controls::Grid;
using controls::RowDefinition;
using controls::StackPanel;

// An element whose content wants a fixed size.
class Leaf : public FrameworkElement {
 public:
  Leaf(double w, double h) : want_{w, h} {}
  Size want_;

 protected:
  // The space on offer is ignored, so a leaf asks for the same size even where less is available.
  // Any clamping in the results comes from the layout code around this override: the 500-high leaf
  // further down ends with a desired height of 170.
  Size MeasureOverride(Size) override { return want_; }
  Size ArrangeOverride(Size s) override { return s; }
};

Ref<Leaf> L(double w, double h) { return make<Leaf>(w, h); }

// Runs both steps by hand, without a dispatcher or a registered root. Measure has to come first,
// because Arrange works from the desired sizes it leaves.
void Layout(const Ref<UIElement>& root, double w, double h) {
  root->Measure({w, h});
  root->Arrange({0, 0, w, h});
}

// The element's own origin is carried through its ancestors' transforms, so the position counts
// from the top of the tree and not from the parent. The size is RenderSize, which leaves the
// margin out: a margin of 10,5,20,15 in a 200 x 100 slot gives {10, 5, 170, 80}.
Rect Placed(const Ref<UIElement>& e) {
  auto m = e->TransformToVisual(nullptr)->TransformPoint({0, 0});
  return {m.X, m.Y, e->RenderSize().Width, e->RenderSize().Height};
}

TEST(LayoutTest, FrameworkElementSizingTable) {
  struct Case {
    const char* what;
    std::function<void(Leaf&)> set;
    Rect expect;  // inside a 200 x 100 slot
  };
  const Case cases[] = {
      {"stretch fills", [](Leaf&) {}, {0, 0, 200, 100}},
      {"margin", [](Leaf& l) { l.Margin(Thickness(10, 5, 20, 15)); }, {10, 5, 170, 80}},
      {"left top", [](Leaf& l) {
         l.HorizontalAlignment(HorizontalAlignment::Left);
         l.VerticalAlignment(VerticalAlignment::Top);
       }, {0, 0, 40, 30}},
      {"right bottom", [](Leaf& l) {
         l.HorizontalAlignment(HorizontalAlignment::Right);
         l.VerticalAlignment(VerticalAlignment::Bottom);
       }, {160, 70, 40, 30}},
      {"center with margin", [](Leaf& l) {
         // The margin comes off the slot before centring: 190 is left of the width, so x is 10 +
         // (190 - 40) / 2 = 85, while y is (100 - 30) / 2 = 35.
         l.HorizontalAlignment(HorizontalAlignment::Center);
         l.VerticalAlignment(VerticalAlignment::Center);
         l.Margin(Thickness(10, 0, 0, 0));
       }, {85, 35, 40, 30}},
      {"width and height centre in a stretch slot", [](Leaf& l) {
         // A stretched element with a size of its own cannot fill the slot and is centred instead:
         // (200 - 50) / 2 = 75 and (100 - 20) / 2 = 40.
         l.Width(50);
         l.Height(20);
       }, {75, 40, 50, 20}},
      {"max width", [](Leaf& l) { l.MaxWidth(120); }, {40, 0, 120, 100}},
      {"min height beats alignment", [](Leaf& l) {
         l.VerticalAlignment(VerticalAlignment::Top);
         l.MinHeight(60);
       }, {0, 0, 200, 60}},
      {"width clamped by max", [](Leaf& l) {
         l.Width(300);
         l.MaxWidth(150);
         l.HorizontalAlignment(HorizontalAlignment::Left);
       }, {0, 0, 150, 100}},
  };
  for (const auto& c : cases) {
    auto host = make<Border>();
    auto leaf = L(40, 30);
    c.set(*leaf);
    host->Child(leaf);
    Layout(host, 200, 100);
    EXPECT_EQ(Placed(leaf), c.expect) << c.what;
    EXPECT_EQ(leaf->ActualWidth(), c.expect.Width) << c.what;
  }
}

TEST(LayoutTest, GridPixelAutoAndStarTable) {
  struct Case {
    const char* what;
    std::vector<GridLength> cols;
    // When filled, each vector needs one entry per column, since the loop below indexes it by
    // column. Zero and kInfinity leave a single column without a limit.
    std::vector<double> min, max;  // per column (empty: none)
    std::vector<double> expect;    // column widths in a 300-wide grid
  };
  // Pixel and auto columns are served first and the stars share the rest by weight: 300 - 50 - 40
  // = 210. A star that hits a limit stays there and the other takes what remains: with equal
  // weights 150 is cut to 60 and leaves 240, with weights 1 and 9 a share of 30 is raised to 100
  // and leaves 200. Pixel columns are not shrunk to fit, so 250 + 100 leaves 0 for the star.
  const Case cases[] = {
      {"pixel auto star", {GridLength::Pixel(50), GridLength::Auto(), GridLength::Star()}, {}, {}, {50, 40, 210}},
      {"weighted stars", {GridLength::Star(1), GridLength::Star(2)}, {}, {}, {100, 200}},
      {"auto takes its widest child", {GridLength::Auto(), GridLength::Auto()}, {}, {}, {40, 70}},
      {"star pinned at max", {GridLength::Star(1), GridLength::Star(1)}, {0, 0}, {60, kInfinity}, {60, 240}},
      {"star pinned at min", {GridLength::Star(1), GridLength::Star(9)}, {100, 0}, {kInfinity, kInfinity}, {100, 200}},
      {"no room left for stars", {GridLength::Pixel(250), GridLength::Pixel(100), GridLength::Star()}, {}, {}, {250, 100, 0}},
  };
  for (const auto& c : cases) {
    auto g = make<Grid>();
    for (std::size_t i = 0; i < c.cols.size(); ++i) {
      auto d = make<ColumnDefinition>(c.cols[i]);
      if (!c.min.empty()) d->MinWidth(c.min[i]);
      if (!c.max.empty()) d->MaxWidth(c.max[i]);
      g->ColumnDefinitions()->Append(d);
    }
    // Children: 40 wide in column 1 (or 0), 70 wide in the last column.
    auto a = L(40, 10), b = L(70, 10);
    // The two children land in different columns in each case. In the first one the 40-wide child
    // sits in the auto column and sets its width, while the 70-wide child sits in the star column
    // and has no say in it.
    Grid::SetColumn(a.get(), c.cols.size() > 2 ? 1 : 0);
    Grid::SetColumn(b.get(), static_cast<std::int32_t>(c.cols.size() - 1));
    a->HorizontalAlignment(HorizontalAlignment::Left);
    b->HorizontalAlignment(HorizontalAlignment::Left);
    g->Children()->Append(a);
    g->Children()->Append(b);
    Layout(g, 300, 100);
    for (std::size_t i = 0; i < c.expect.size(); ++i) {
      EXPECT_DOUBLE_EQ(g->ColumnDefinitions()->GetAt(static_cast<std::uint32_t>(i))->ActualWidth(), c.expect[i])
          << c.what << " column " << i;
    }
  }
}

// The auto row takes the header's 30 and the pixel row its 20, which leaves 200 - 30 - 20 = 150
// for the star row. The side element covers the last two rows, 150 + 20 = 170.
TEST(LayoutTest, GridRowsPlaceChildrenAndSpans) {
  auto g = make<Grid>();
  g->RowDefinitions()->Append(make<RowDefinition>(GridLength::Auto()));
  g->RowDefinitions()->Append(make<RowDefinition>(GridLength::Star()));
  g->RowDefinitions()->Append(make<RowDefinition>(GridLength::Pixel(20)));
  auto header = L(10, 30), body = L(10, 10), footer = L(10, 10), side = L(10, 10);
  Grid::SetRow(body.get(), 1);
  Grid::SetRow(footer.get(), 2);
  Grid::SetRow(side.get(), 1);
  Grid::SetRowSpan(side.get(), 5);  // clamped to the rows there are
  for (auto& e : {header, body, footer, side}) g->Children()->Append(e);
  Layout(g, 100, 200);
  EXPECT_EQ(Placed(header), (Rect{0, 0, 100, 30}));
  EXPECT_EQ(Placed(body), (Rect{0, 30, 100, 150}));
  EXPECT_EQ(Placed(footer), (Rect{0, 180, 100, 20}));
  EXPECT_EQ(Placed(side), (Rect{0, 30, 100, 170}));
  // Measured without a bound, the star row sizes to its content.
  g->Measure({kInfinity, kInfinity});
  // The height is 30 for the header, 10 for the star row's content and 20 for the pixel row; the
  // width is that of the widest child.
  EXPECT_EQ(g->DesiredSize(), (Size{10, 60}));
}

// A grid without column definitions (one star column) whose auto row holds
// content: the star row gets what the auto rows leave, also where the grid
// has a height of its own in a stack panel (which measures it without a
// bound), and its content is measured with that share.
TEST(LayoutTest, AutoRowsOfAStarColumnAreSizedBeforeTheStarRowShares) {
  auto stack = make<StackPanel>();
  auto g = make<Grid>();
  // The stack panel offers unlimited height, so this explicit 200 is the only bound from which the
  // star row's share can be worked out.
  g->Height(200);
  g->RowDefinitions()->Append(make<RowDefinition>(GridLength::Auto()));
  g->RowDefinitions()->Append(make<RowDefinition>(GridLength::Auto()));
  g->RowDefinitions()->Append(make<RowDefinition>(GridLength::Star()));
  auto header = L(10, 30), body = L(10, 500);
  Grid::SetRow(body.get(), 2);
  g->Children()->Append(header);
  g->Children()->Append(body);
  stack->Children()->Append(g);
  Layout(stack, 100, 200);
  EXPECT_EQ(Placed(header), (Rect{0, 0, 100, 30}));
  EXPECT_EQ(Placed(body), (Rect{0, 30, 100, 170}));
  // A desired height of 170, not 500, shows that the body was measured with the row's share (200 -
  // 30) and not merely arranged into it.
  EXPECT_EQ(body->DesiredSize().Height, 170);
}

TEST(LayoutTest, StackPanelCanvasBorderAndCollapsed) {
  auto sp = make<StackPanel>();
  auto a = L(30, 10), b = L(50, 20), gone = L(99, 99), c = L(20, 5);
  gone->Visibility(Visibility::Collapsed);
  c->Margin(Thickness(2));
  for (auto& e : {a, b, gone, c}) sp->Children()->Append(e);
  sp->HorizontalAlignment(HorizontalAlignment::Left);
  sp->VerticalAlignment(VerticalAlignment::Top);
  auto border = make<Border>();
  border->BorderThickness(Thickness(1));
  border->Padding(Thickness(4));
  border->Child(sp);
  Layout(border, 400, 400);
  // The heights add up to 10 + 20 + (5 + 2 + 2) = 39 and the width is the largest, 50; the
  // collapsed 99 x 99 child adds nothing. The panel starts at 5,5, border 1 plus padding 4. The
  // last child sits at y 5 + 30 + 2 = 37 and is 50 - 4 = 46 wide.
  EXPECT_EQ(sp->DesiredSize(), (Size{50, 39}));
  EXPECT_EQ(Placed(sp), (Rect{5, 5, 50, 39}));
  EXPECT_EQ(Placed(b), (Rect{5, 15, 50, 20}));
  EXPECT_EQ(Placed(c), (Rect{7, 37, 46, 5}));
  EXPECT_EQ(gone->RenderSize(), (Size{0, 0}));

  sp->Orientation(controls::Orientation::Horizontal);
  Layout(border, 400, 400);
  EXPECT_EQ(sp->DesiredSize(), (Size{104, 20}));

  auto canvas = make<Canvas>();
  auto item = L(25, 15);
  Canvas::SetLeft(item.get(), 12);
  Canvas::SetTop(item.get(), 7);
  canvas->Children()->Append(item);
  Layout(canvas, 100, 100);
  EXPECT_EQ(Placed(item), (Rect{12, 7, 25, 15}));
  EXPECT_EQ(canvas->DesiredSize(), (Size{0, 0}));
  // Left is set on the child but used by the canvas, so changing it has to make the canvas's own
  // arrange invalid.
  Canvas::SetLeft(item.get(), 30);
  EXPECT_FALSE(canvas->IsArrangeValid());
}

// A stack panel that also has a visual child of its own, put first.
class DecoratedPanel : public StackPanel {
 public:
  // The element becomes a visual child without being in Children. At index 0 it shifts the others
  // by one: child 1 is then visual child 2.
  void AddOwn(const Ref<UIElement>& e) { AddVisualChild(e, 0); }
};

// Edits of a panel's children keep its visual children the same elements
// (in the same order when the panel has no visual child of its own), and a
// removed child has no parent left.
TEST(LayoutTest, PanelChildrenEditsKeepTheVisualChildrenInStep) {
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "with a visual child of its own" : "children only");
    auto panel = make<DecoratedPanel>();
    auto extra = L(1, 1);
    std::vector<Ref<Leaf>> e;
    for (int i = 0; i < 6; ++i) e.push_back(L(i, i));
    // Without an own child the two lists must match in order. With one, the extra element joins
    // the children list and both lists are sorted by address, so only membership is compared.
    const auto in_step = [&] {
      std::vector<UIElement*> visual, children;
      for (std::size_t i = 0; i < panel->VisualChildCount(); ++i) visual.push_back(panel->VisualChild(i).get());
      for (const auto& c : *panel->Children()) children.push_back(c.get());
      if (!own) return visual == children;
      children.push_back(extra.get());
      std::sort(visual.begin(), visual.end());
      std::sort(children.begin(), children.end());
      return visual == children;
    };
    const auto gone = [&](const Ref<Leaf>& x) { return x->VisualParent() == nullptr && x->Parent() == nullptr; };
    for (int i = 0; i < 5; ++i) panel->Children()->Append(e[static_cast<std::size_t>(i)]);
    // Its own child goes before the children: their places among the
    // visual children are no longer their indexes.
    if (own) panel->AddOwn(extra);
    EXPECT_TRUE(in_step());
    // With the own child in front, visual index 1 holds e[0], so a removal that used the child
    // index on the visual list would take out the wrong element.
    panel->Children()->RemoveAt(1);  // 0 2 3 4
    EXPECT_TRUE(in_step());
    EXPECT_TRUE(gone(e[1]));
    panel->Children()->Move(0, 2);  // 2 3 0 4
    EXPECT_TRUE(in_step());
    panel->Children()->SetAt(3, e[5]);  // 2 3 0 5
    EXPECT_TRUE(in_step());
    EXPECT_TRUE(gone(e[4]));
    panel->Children()->InsertAt(0, e[1]);  // 1 2 3 0 5
    EXPECT_TRUE(in_step());
    panel->Children()->RemoveAtEnd();  // 1 2 3 0
    EXPECT_TRUE(in_step());
    EXPECT_TRUE(gone(e[5]));
    panel->Children()->Clear();
    EXPECT_TRUE(in_step());
    // Clear has to unlink the children still there, and those removed earlier must have stayed
    // free. The panel's own child is not in Children and remains, hence the count of 1 below.
    for (const auto& x : e) EXPECT_TRUE(gone(x));
    EXPECT_EQ(panel->VisualChildCount(), own ? 1u : 0u);
  }
}

TEST(LayoutTest, LiveTreeRunsThePassOnTheDispatcherAndRaisesEventsInOrder) {
  auto dispatcher = ui::CoreDispatcher::Create();
  auto root = make<Grid>();
  auto child = L(10, 10);
  std::vector<std::string> seen;
  root->Loaded.add([&](auto, auto) { seen.push_back("root loaded"); });
  child->Loaded.add([&](auto, auto) { seen.push_back("child loaded"); });
  child->SizeChanged.add([&](auto, const Ref<SizeChangedEventArgs>& e) {
    seen.push_back("child size " + std::to_string(int(e->PreviousSize().Width)) + "->" +
                   std::to_string(int(e->NewSize().Width)));
  });
  child->Unloaded.add([&](auto, auto) { seen.push_back("child unloaded"); });
  root->Children()->Append(child);
  LayoutManager::AddRoot(root, [] { return Rect{0, 0, 80, 60}; });
  EXPECT_TRUE(seen.empty());  // nothing before the pass runs
  dispatcher->RunUntilIdle();
  root->Width(40);
  dispatcher->RunUntilIdle();
  root->Children()->Clear();
  dispatcher->RunUntilIdle();
  LayoutManager::RemoveRoot(root.get());
  dispatcher->RunUntilIdle();
  // The first SizeChanged comes before Loaded, and the parent's Loaded before the child's. The
  // child's 80 and 40 come from stretching across the root, not from its wanted 10.
  const std::vector<std::string> want = {"child size 0->80", "root loaded", "child loaded", "child size 80->40",
                                         "child unloaded"};
  EXPECT_EQ(seen, want);
}

TEST(LayoutTest, NamescopesRoutedEventsAndTransforms) {
  auto root = make<StackPanel>();
  root->Name(u"root");
  auto inner = make<Border>();
  inner->Name(u"inner");
  inner->Margin(Thickness(5, 7, 0, 0));
  auto leaf = L(10, 10);
  leaf->Name(u"leaf");
  inner->Child(leaf);
  root->Children()->Append(inner);
  auto scoped = make<Border>();
  // Makes this border the top of its own namescope: names below it are not found from the outer
  // tree, but are when the search starts inside.
  scoped->MarkTemplateRoot(true);
  auto hidden = L(1, 1);
  hidden->Name(u"hidden");
  scoped->Child(hidden);
  root->Children()->Append(scoped);
  Layout(root, 100, 100);

  EXPECT_EQ(root->FindName(u"leaf").get(), leaf.get());
  EXPECT_EQ(leaf->FindName(u"root").get(), root.get());
  EXPECT_FALSE(root->FindName(u"hidden"));  // inside another namescope
  EXPECT_EQ(scoped->FindName(u"hidden").get(), hidden.get());

  auto p = leaf->TransformToVisual(root)->TransformPoint({1, 2});
  EXPECT_EQ(p, (Point{6, 9}));
  EXPECT_EQ(leaf->TransformToVisual(root)->GetRuntimeClassName(), u"Windows.UI.Xaml.Media.MatrixTransform");

  std::vector<std::string> seen;
  leaf->Tapped.add([&](auto, auto) { seen.push_back("leaf"); });
  inner->Tapped.add([&](auto, const Ref<input::TappedRoutedEventArgs>& e) {
    seen.push_back("inner");
    EXPECT_EQ(e->OriginalSource().get(), leaf.get());
    // The window point 8,10 minus this border's corner at 5,7 gives 3,3. Setting Handled then ends
    // the way up, so the root's handler does not run.
    EXPECT_EQ(e->GetPosition(inner.get()), (Point{3, 3}));
    e->Handled(true);
  });
  root->Tapped.add([&](auto, auto) { seen.push_back("root"); });
  auto args = make<input::TappedRoutedEventArgs>();
  args->WindowPosition({8, 10});
  leaf->RaiseRoutedEvent(RoutedEventId::Tapped, args);
  EXPECT_EQ(seen, (std::vector<std::string>{"leaf", "inner"}));
  EXPECT_EQ(VisualTreeHelper::GetParent(leaf).get(), inner.get());
  EXPECT_EQ(VisualTreeHelper::GetChildrenCount(root), 2);
  EXPECT_EQ(root->GetRuntimeClassName(), u"Windows.UI.Xaml.Controls.StackPanel");
}

TEST(LayoutTest, HandlersAddedAndRemovedDuringARaiseUseTheListAsItWas) {
  auto e = L(1, 1);
  std::vector<int> calls;
  // Declared ahead and captured by reference, because the first handler needs the token but it
  // gets its value only when the second handler is registered.
  EventRegistrationToken second{};
  e->Tapped.add([&](auto, auto) {
    calls.push_back(1);
    e->Tapped.remove(second);  // removed during the raise: not called
    e->Tapped.add([&](auto, auto) { calls.push_back(3); });  // added: from the next raise
  });
  second = e->Tapped.add([&](auto, auto) { calls.push_back(2); });
  e->RaiseRoutedEvent(RoutedEventId::Tapped, make<input::TappedRoutedEventArgs>());
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(LayoutTest, StylesAndResourcesLookUpThroughAncestorsToTheApplication) {
  auto app = make<Application>();
  auto brush = make<media::SolidColorBrush>(Colors::Red());
  app->Resources()->Insert(u"AppBrush", brush);
  auto merged = make<ResourceDictionary>();
  merged->Insert(u"Margin", box(Thickness(3)));
  auto root = make<StackPanel>();
  root->Resources()->MergedDictionaries()->Append(merged);
  auto leaf = L(1, 1);
  root->Children()->Append(leaf);
  EXPECT_EQ(FindResource(leaf.get(), u"AppBrush").get(), brush.get());
  EXPECT_EQ(unbox<Thickness>(FindResource(leaf.get(), u"Margin")), Thickness(3));
  // A missing key gives null from FindResource but an exception from Lookup, so callers of the two
  // have to handle it differently.
  EXPECT_FALSE(FindResource(leaf.get(), u"missing"));
  EXPECT_THROW(merged->Lookup(u"missing"), OutOfBoundsException);

  auto base = make<Style>(TypeName{Leaf(0, 0).GetRuntimeClassName()});
  base->Add(FrameworkElement::WidthProperty(), box(10.0));
  base->Add(FrameworkElement::HeightProperty(), box(20.0));
  auto style = make<Style>();
  style->BasedOn(base);
  style->Add(FrameworkElement::WidthProperty(), box(30.0));
  // The width is the derived style's 30 and not the base's 10, while the height, set only in the
  // base, falls through to 20.
  leaf->Style(style);
  EXPECT_EQ(leaf->Width(), 30.0);
  EXPECT_EQ(leaf->Height(), 20.0);
  leaf->Width(5);  // local beats style
  EXPECT_EQ(leaf->Width(), 5.0);
  leaf->ClearValue(FrameworkElement::WidthProperty());
  leaf->Style(nullptr);
  // With the local value and the style both gone, the width is back at its default, NaN. NaN does
  // not equal itself, so the check needs isnan.
  EXPECT_TRUE(std::isnan(leaf->Width()));
}

}  // namespace
}  // namespace platform::xaml

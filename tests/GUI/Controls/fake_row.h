// A row of the templated lists for their tests: keeps what the lists
// assign, with a style name, key, selectability and animations the test
// chooses, and raises StyleChanged on request.
#pragma once

#include <utility>

#include "GUI/Controls/templated_list_view_data_item.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/style.h"

namespace templated_rows_test {

using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace anim = platform::xaml::media::animation;

class FakeRow : public platform::Object, public GUI::ITemplatedListViewDataItem {
 public:
  FakeRow(String key, String style = u"RowStyle") : key(std::move(key)), style(std::move(style)) {}
  String GetRuntimeClassName() const override { return u"Test.FakeRow"; }
  String GetStyleName() override { return style; }
  String GetKey() override { return key; }
  // Held weakly, as the GUI's rows do: the container holds the row.
  Ref<controls::SelectorItem> ViewItem() override { return view_item.Resolve(); }
  void ViewItem(Ref<controls::SelectorItem> item) override { view_item = platform::WeakRef<controls::SelectorItem>(item); }
  Ref<ColorAnimations> ColorAnimation() override { return colors; }
  Ref<anim::Timeline> HeightAnimation() override { return height_animation; }
  xaml::Color DefaultColor() const override { return color; }
  void DefaultColor(xaml::Color c) override { color = c; }
  double DefaultHeight() const override { return height; }
  void DefaultHeight(double h) override { height = h; }
  bool IsSelectable() const override { return selectable; }
  bool IsSelected() const override { return selected; }
  void IsSelected(bool v) override { selected = v; }

  // Gives the row one colour animation and a height animation.
  FakeRow& Animated() {
    colors = make<ColorAnimations>();
    colors->Append(make<anim::ColorAnimation>());
    height_animation = make<anim::ColorAnimation>();
    return *this;
  }
  void RaiseStyleChanged() { StyleChanged.invoke(Ref<platform::Object>(this), Ref<platform::Object>(this)); }

  String key;
  String style;
  platform::WeakRef<controls::SelectorItem> view_item;
  Ref<ColorAnimations> colors;
  Ref<anim::Timeline> height_animation;
  xaml::Color color{};
  double height = 0;
  bool selectable = true;
  bool selected = false;
};

// A row Style of a fixed height, so a window of set size shows a known
// number of rows.
inline Ref<xaml::Style> RowStyle(double height, const char16_t* target = u"Windows.UI.Xaml.Controls.ListViewItem") {
  auto style = make<xaml::Style>(xaml::TypeName{target});
  style->Add(xaml::FrameworkElement::HeightProperty(), platform::box(height));
  style->Add(xaml::FrameworkElement::WidthProperty(), platform::box(80.0));
  return style;
}

}  // namespace templated_rows_test

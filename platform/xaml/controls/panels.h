// Panels and Border: Panel with its Children collection, Grid (row and
// column definitions of pixel, auto and star lengths; Row/Column/RowSpan/
// ColumnSpan attached), StackPanel, Canvas (Left/Top/ZIndex attached),
// WrapGrid (the grid view's item panel), Border and SwapChainBackgroundPanel.
//
// Grid sizing: pixel definitions take their length; auto definitions the
// largest desired size of the children in them (a child spanning several
// definitions adds what it lacks to the last auto definition it spans);
// star definitions share what is left in proportion to their weights, each
// held within its Min/Max (a star definition pinned at a bound leaves the
// rest to the others). Measured with infinite space, star definitions size
// as auto ones. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/draw/device.h"
#include "platform/xaml/ui_element.h"

namespace platform::xaml::controls {

class Panel;

// The children of a panel: adding parents the element, removing unparents it.
class UIElementCollection : public Object {
 public:
  explicit UIElementCollection(Panel* owner) : owner_(owner) {}
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.Controls.UIElementCollection"; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(items_.size()); }
  Ref<UIElement> GetAt(std::uint32_t i) const;
  bool IndexOf(const Ref<UIElement>& e, std::uint32_t* index) const;
  void Append(const Ref<UIElement>& e);
  void InsertAt(std::uint32_t i, const Ref<UIElement>& e);
  void SetAt(std::uint32_t i, const Ref<UIElement>& e);
  void RemoveAt(std::uint32_t i);
  void RemoveAtEnd();
  void Clear();
  void Move(std::uint32_t from, std::uint32_t to);
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  Panel* owner_;
  std::vector<Ref<UIElement>> items_;
};

class Panel : public FrameworkElement {
 public:
  Panel();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Panel")
  XAML_DP_REF(media::Brush, Background)
  const Ref<UIElementCollection>& Children() const { return children_; }
  // Whether this panel is the item host of an items control.
  bool IsItemsHost() const { return is_items_host_; }
  void IsItemsHost(bool v) { is_items_host_ = v; }

 protected:
  Size MeasureOverride(Size available) override;

 private:
  friend class UIElementCollection;
  Ref<UIElementCollection> children_;
  bool is_items_host_ = false;
};

class DefinitionBase : public DependencyObject {
 public:
  double actual_ = 0;  // set by the grid's pass
  UIElement* owner_ = nullptr;  // the grid (which holds the definition)

 protected:
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override {
    (void)e;
    if (owner_) owner_->InvalidateMeasure();
  }
};

class RowDefinition : public DefinitionBase {
 public:
  RowDefinition() = default;
  explicit RowDefinition(GridLength h) { Height(h); }
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.RowDefinition")
  XAML_DP(GridLength, Height)
  XAML_DP(double, MinHeight)
  XAML_DP(double, MaxHeight)
  double ActualHeight() const { return actual_; }
};

class ColumnDefinition : public DefinitionBase {
 public:
  ColumnDefinition() = default;
  explicit ColumnDefinition(GridLength w) { Width(w); }
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ColumnDefinition")
  XAML_DP(GridLength, Width)
  XAML_DP(double, MinWidth)
  XAML_DP(double, MaxWidth)
  double ActualWidth() const { return actual_; }
};

class Grid : public Panel {
 public:
  Grid();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Grid")
  const Ref<ObservableVector<Ref<RowDefinition>>>& RowDefinitions() const { return rows_; }
  const Ref<ObservableVector<Ref<ColumnDefinition>>>& ColumnDefinitions() const { return columns_; }
  XAML_ATTACHED(std::int32_t, Row)
  XAML_ATTACHED(std::int32_t, Column)
  XAML_ATTACHED(std::int32_t, RowSpan)
  XAML_ATTACHED(std::int32_t, ColumnSpan)

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;

 private:
  struct Def {
    GridLength length;
    double min = 0, max = kInfinity;
    double size = 0;  // measured (pixel, auto) or resolved (star)
    DefinitionBase* source = nullptr;
  };
  struct Cell {
    UIElement* child;
    std::size_t row, col, row_span, col_span;
  };
  std::vector<Def> Defs(bool rows) const;
  std::vector<Cell> Cells(std::size_t nrows, std::size_t ncols) const;
  static void ResolveStars(std::vector<Def>& defs, double available);
  std::vector<Def> measured_rows_, measured_cols_;
  Ref<ObservableVector<Ref<RowDefinition>>> rows_;
  Ref<ObservableVector<Ref<ColumnDefinition>>> columns_;
};

class StackPanel : public Panel {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.StackPanel")
  XAML_DP(controls::Orientation, Orientation)

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;
};

class Canvas : public Panel {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Canvas")
  XAML_ATTACHED(double, Left)
  XAML_ATTACHED(double, Top)
  XAML_ATTACHED(std::int32_t, ZIndex)

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;
};

// Items in equal cells, filling columns top to bottom (Orientation
// Vertical, the default) or rows left to right, wrapping when the space or
// MaximumRowsOrColumns runs out. The cell is ItemWidth x ItemHeight, or the
// first item's desired size.
class WrapGrid : public Panel {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.WrapGrid")
  XAML_DP(controls::Orientation, Orientation)
  XAML_DP(double, ItemWidth)
  XAML_DP(double, ItemHeight)
  XAML_DP(std::int32_t, MaximumRowsOrColumns)

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;

 private:
  Size Cell() const;
  std::size_t PerLine(Size space, Size cell) const;
};

class Border : public FrameworkElement {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Border")
  XAML_DP_REF(media::Brush, Background)
  XAML_DP_REF(media::Brush, BorderBrush)
  XAML_DP(Thickness, BorderThickness)
  XAML_DP(Thickness, Padding)
  XAML_DP(xaml::CornerRadius, CornerRadius)
  Ref<UIElement> Child() const { return child_; }
  void Child(Ref<UIElement> c);

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;

 private:
  Ref<UIElement> child_;
};

// The panel a swap chain draws into: a grid whose background is the latest
// picture presented by the attached chain (SetSwapChain attaches one, null
// detaches it and drops the picture). A present on any thread hands the
// picture to the panel's UI thread, which keeps it, counts it and reports the
// panel as changed so that the window redraws it; the window draws it under
// the children, scaled to the panel's box and opaque.
class SwapChainBackgroundPanel : public Grid, public ::platform::draw::SwapChainHost {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.SwapChainBackgroundPanel")
  SwapChainBackgroundPanel();
  ~SwapChainBackgroundPanel() override;

  // Any thread. kOk.
  std::int32_t SetSwapChain(std::shared_ptr<::platform::draw::SwapChain> chain) override;
  bool HasSwapChain() const;
  // UI thread: the picture shown (null: none) and how many were received.
  const std::shared_ptr<const ::platform::draw::Picture>& Picture() const { return picture_; }
  std::uint64_t PicturesReceived() const { return pictures_received_; }

 private:
  struct Link;
  void Show(std::shared_ptr<const ::platform::draw::Picture> picture, std::uint64_t attachment);
  std::shared_ptr<Link> link_;
  std::shared_ptr<const ::platform::draw::Picture> picture_;
  std::uint64_t pictures_received_ = 0;
};

}  // namespace platform::xaml::controls

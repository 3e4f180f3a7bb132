// The items panel of a vertical list that realises only the rows in and near
// its scroll viewer's viewport.
//
// The panel asks its generator (the ItemsControl that hosts it) for the
// container of an item when the row comes within one viewport (at least 256
// pixels) above or below the visible part, measures it, and gives it back (the container is dropped
// and its item cleared) when the row leaves that band. Realised rows are the
// panel's children, in item order. The extent counts every row: the height a
// row had when it was last realised, or the mean of the known heights (40
// before any is known), so the scroll range covers the whole list. The band
// follows the viewport at each arrangement; it is moved only when the
// visible part comes within half that reach of its edge. The first 64 rows
// are realised as soon as the items are set (before any layout). Without a scroll
// viewer above it every row is realised (as a StackPanel would).
//
// Threading: UI thread only. Failures: none thrown; at most 4,096 rows are
// realised at once.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/xaml/controls/panels.h"

namespace platform::xaml::controls {

class ScrollViewer;

// Makes and drops the containers of a virtualising panel.
class IItemContainerGenerator {
 public:
  virtual ~IItemContainerGenerator() = default;
  virtual std::uint32_t GeneratorItemCount() const = 0;
  // The container of item `index`, made and prepared now if it has none.
  virtual Ref<UIElement> RealizeContainer(std::uint32_t index) = 0;
  // Item `index` loses its container (the panel has removed it already).
  virtual void ReleaseContainer(std::uint32_t index) = 0;
};

class ItemsStackPanel : public StackPanel {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ItemsStackPanel")

  // The generator (the owning ItemsControl; it clears this before it goes).
  void Generator(IItemContainerGenerator* g) { generator_ = g; }
  // The generator's items changed: it has updated its containers already.
  void ItemsReset(std::uint32_t count);
  void ItemInserted(std::uint32_t index);
  void ItemRemoved(std::uint32_t index, const Ref<UIElement>& container);

  // Rows with a container now, and the first of them.
  std::uint32_t RealizedCount() const { return end_ - first_; }
  std::uint32_t FirstRealized() const { return first_; }
  // The top of row `index` in the panel (known and estimated heights).
  double OffsetOfIndex(std::uint32_t index) const;
  double EstimatedRowHeight() const;

 protected:
  Size MeasureOverride(Size available) override;
  Size ArrangeOverride(Size final_size) override;

 private:
  double HeightOf(std::uint32_t i) const;
  void SetHeight(std::uint32_t i, double h);
  // Measures realised row `i` in `space` and keeps its height.
  void MeasureRow(std::uint32_t i, UIElement& row, Size space);
  // Realises the rows that meet [lo, hi) in panel coordinates, drops others.
  void Realize(double lo, double hi, double width);
  void ReleaseRange(std::uint32_t from, std::uint32_t to);
  void ReleaseAll();
  // The visible part in panel coordinates from the scroll viewer above;
  // false when there is none.
  bool ViewOf(double* top, double* height) const;
  double Extent() const;

  // Row heights are summed in a Fenwick tree (the known heights and how
  // many rows have one), so a row's offset, the extent and the row at a
  // given offset cost O(log n) rather than a walk over every row before it.
  // An insertion or removal before the last row only marks the sums stale;
  // they are rebuilt in one O(n) pass when next read. Appending and
  // removing the last row keep them current.
  struct Prefix {
    double sum = 0;
    std::uint32_t known = 0;
  };
  void EnsureSums() const;
  void AddToSums(std::uint32_t i, double sum, std::int32_t known);
  void AppendToSums(double h);
  Prefix PrefixOf(std::uint32_t count) const;
  double OffsetOf(const Prefix& p, std::uint32_t count) const;
  // The number of leading rows whose bottom is at or above `y`, and the top
  // of the row after them.
  std::uint32_t RowsEndingBy(double y, double* top) const;

  IItemContainerGenerator* generator_ = nullptr;
  std::vector<double> heights_;  // NaN: never realised
  mutable std::vector<double> tree_sum_;          // 1-based, over heights_
  mutable std::vector<std::uint32_t> tree_known_;  // 1-based, over heights_
  mutable bool sums_stale_ = true;
  double known_sum_ = 0;
  std::uint32_t known_count_ = 0;
  std::uint32_t first_ = 0, end_ = 0;  // realised rows [first_, end_)
  double width_ = 0;
};

}  // namespace platform::xaml::controls

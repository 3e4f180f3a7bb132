#include "platform/xaml/controls/items_stack_panel.h"

#include <algorithm>
#include <cmath>

#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/window.h"

namespace platform::xaml::controls {
namespace {

// The lowest set bit of k: the span of the sum tree's node k.
constexpr std::size_t LowBit(std::size_t k) { return k & (~k + 1); }

constexpr double kDefaultRowHeight = 40;
constexpr std::uint32_t kMaxRealized = 4096;
constexpr int kMaxDepth = 256;
// Rows realised before the first layout (the first rows of a list are shown
// first): the program may look at them before the list is laid out.
constexpr std::uint32_t kEagerRows = 64;
// The band reaches one viewport (at least this many pixels) above and below.
constexpr double kMinCachePixels = 256;
double CacheOf(double viewport) { return std::max(viewport, kMinCachePixels); }

ScrollViewer* ScrollHostOf(const UIElement& panel, UIElement** content) {
  const UIElement* below = &panel;
  int depth = 0;
  for (UIElement* p = panel.VisualParent(); p && depth < kMaxDepth; p = p->VisualParent(), ++depth) {
    if (auto* sv = dynamic_cast<ScrollViewer*>(p)) {
      *content = const_cast<UIElement*>(below);
      return sv;
    }
    below = p;
  }
  return nullptr;
}

}  // namespace

double ItemsStackPanel::EstimatedRowHeight() const {
  return known_count_ > 0 ? known_sum_ / known_count_ : kDefaultRowHeight;
}

double ItemsStackPanel::HeightOf(std::uint32_t i) const {
  const double h = heights_[i];
  return std::isnan(h) ? EstimatedRowHeight() : h;
}

void ItemsStackPanel::MeasureRow(std::uint32_t i, UIElement& row, Size space) {
  row.Measure(space);
  SetHeight(i, row.DesiredSize().Height);
}

void ItemsStackPanel::SetHeight(std::uint32_t i, double h) {
  if (!std::isfinite(h) || h < 0) h = 0;
  const double old = heights_[i];
  if (old == h) return;
  const bool was_known = !std::isnan(old);
  if (was_known) {
    known_sum_ -= old;
    --known_count_;
  }
  heights_[i] = h;
  known_sum_ += h;
  ++known_count_;
  if (!sums_stale_) AddToSums(i, was_known ? h - old : h, was_known ? 0 : 1);
}

void ItemsStackPanel::EnsureSums() const {
  if (!sums_stale_) return;
  const std::size_t n = heights_.size();
  tree_sum_.assign(n + 1, 0);
  tree_known_.assign(n + 1, 0);
  for (std::size_t k = 1; k <= n; ++k) {
    const double h = heights_[k - 1];
    if (!std::isnan(h)) {
      tree_sum_[k] += h;
      tree_known_[k] += 1;
    }
    const std::size_t up = k + LowBit(k);
    if (up <= n) {
      tree_sum_[up] += tree_sum_[k];
      tree_known_[up] += tree_known_[k];
    }
  }
  sums_stale_ = false;
}

void ItemsStackPanel::AddToSums(std::uint32_t i, double sum, std::int32_t known) {
  const std::size_t n = heights_.size();
  for (std::size_t k = std::size_t{i} + 1; k <= n; k += LowBit(k)) {
    tree_sum_[k] += sum;
    tree_known_[k] = static_cast<std::uint32_t>(static_cast<std::int32_t>(tree_known_[k]) + known);
  }
}

void ItemsStackPanel::AppendToSums(double h) {
  // heights_ has the new row already; its node covers (k - lowbit(k), k].
  const std::size_t k = heights_.size();
  double sum = std::isnan(h) ? 0 : h;
  std::uint32_t known = std::isnan(h) ? 0 : 1;
  const std::size_t low = k - LowBit(k);
  for (std::size_t j = k - 1; j > low; j -= LowBit(j)) {
    sum += tree_sum_[j];
    known += tree_known_[j];
  }
  tree_sum_.push_back(sum);
  tree_known_.push_back(known);
}

ItemsStackPanel::Prefix ItemsStackPanel::PrefixOf(std::uint32_t count) const {
  EnsureSums();
  Prefix p;
  for (std::size_t k = std::min<std::size_t>(count, heights_.size()); k > 0; k -= LowBit(k)) {
    p.sum += tree_sum_[k];
    p.known += tree_known_[k];
  }
  return p;
}

double ItemsStackPanel::OffsetOf(const Prefix& p, std::uint32_t count) const {
  return p.sum + static_cast<double>(count - p.known) * EstimatedRowHeight();
}

double ItemsStackPanel::OffsetOfIndex(std::uint32_t index) const {
  index = static_cast<std::uint32_t>(std::min<std::size_t>(index, heights_.size()));
  return OffsetOf(PrefixOf(index), index);
}

double ItemsStackPanel::Extent() const {
  const auto n = static_cast<std::uint32_t>(heights_.size());
  return known_sum_ + static_cast<double>(n - known_count_) * EstimatedRowHeight();
}

std::uint32_t ItemsStackPanel::RowsEndingBy(double y, double* top) const {
  EnsureSums();
  const std::size_t n = heights_.size();
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  std::size_t pos = 0;
  Prefix at;
  // Offsets only grow with the row count, so the descent finds the last
  // prefix whose bottom is still at or above `y`.
  for (; step > 0; step /= 2) {
    if (pos + step > n) continue;
    const Prefix next{at.sum + tree_sum_[pos + step], at.known + tree_known_[pos + step]};
    if (OffsetOf(next, static_cast<std::uint32_t>(pos + step)) <= y) {
      pos += step;
      at = next;
    }
  }
  *top = OffsetOf(at, static_cast<std::uint32_t>(pos));
  return static_cast<std::uint32_t>(pos);
}

void ItemsStackPanel::ItemsReset(std::uint32_t count) {
  // The generator has dropped its containers: only the children go here.
  Children()->Clear();
  heights_.assign(count, std::nan(""));
  known_sum_ = 0;
  known_count_ = 0;
  sums_stale_ = true;
  first_ = end_ = 0;
  if (generator_) {
    for (std::uint32_t i = 0; i < std::min(count, kEagerRows); ++i) {
      auto c = generator_->RealizeContainer(i);
      if (!c) break;
      Children()->Append(c);
      end_ = i + 1;
    }
  }
  InvalidateMeasure();
}

void ItemsStackPanel::ItemInserted(std::uint32_t index) {
  if (index > heights_.size()) index = static_cast<std::uint32_t>(heights_.size());
  heights_.insert(heights_.begin() + index, std::nan(""));
  if (sums_stale_ || index + 1 != heights_.size()) sums_stale_ = true;
  else AppendToSums(std::nan(""));
  if (index < first_ || (index == first_ && first_ > 0)) {
    ++first_;
    ++end_;
  } else if (generator_ && index <= end_ && (index < end_ || end_ - first_ < kEagerRows)) {
    // Inside the realised rows (or right after them): realised at once, so
    // the rows around it keep their containers.
    if (auto c = generator_->RealizeContainer(index)) Children()->InsertAt(index - first_, c);
    ++end_;
  }
  InvalidateMeasure();
}

void ItemsStackPanel::ItemRemoved(std::uint32_t index, const Ref<UIElement>& container) {
  if (index >= heights_.size()) return;
  if (container) {
    std::uint32_t at = 0;
    if (Children()->IndexOf(container, &at)) Children()->RemoveAt(at);
  }
  if (!std::isnan(heights_[index])) {
    known_sum_ -= heights_[index];
    --known_count_;
  }
  heights_.erase(heights_.begin() + index);
  // Dropping the last row leaves every other node's sum as it was.
  if (!sums_stale_ && index == heights_.size()) {
    tree_sum_.pop_back();
    tree_known_.pop_back();
  } else {
    sums_stale_ = true;
  }
  if (index < first_) {
    --first_;
    --end_;
  } else if (index < end_) {
    --end_;
  }
  InvalidateMeasure();
}

void ItemsStackPanel::ReleaseRange(std::uint32_t from, std::uint32_t to) {
  // Children hold rows [first_, end_) in order.
  for (std::uint32_t i = to; i-- > from;) {
    const std::uint32_t at = i - first_;
    if (at < Children()->Size()) Children()->RemoveAt(at);
    if (generator_) generator_->ReleaseContainer(i);
  }
}

void ItemsStackPanel::ReleaseAll() {
  ReleaseRange(first_, end_);
  first_ = end_ = 0;
}

bool ItemsStackPanel::ViewOf(double* top, double* height) const {
  UIElement* content = nullptr;
  ScrollViewer* sv = ScrollHostOf(*this, &content);
  if (!sv) return false;
  // Where the panel sits in the viewer's content: the offsets below the
  // content element (the content's own is the scroll offset).
  double pos = 0;
  for (const UIElement* e = this; e && e != content; e = e->VisualParent()) pos += e->VisualOffset().Y;
  *top = sv->VerticalOffset() - pos;
  *height = sv->ViewportHeight();
  if (!(*height > 0)) {
    // Not arranged yet: a window's height from the top.
    const auto w = xaml::Window::Current();
    *height = w && w->Bounds().Height > 0 ? w->Bounds().Height : 768;
  }
  return true;
}

void ItemsStackPanel::Realize(double lo, double hi, double width) {
  const auto n = static_cast<std::uint32_t>(heights_.size());
  // The rows that meet [lo, hi), at most kMaxRealized of them.
  double y = 0;
  std::uint32_t first = RowsEndingBy(lo, &y);
  if (first == n && n > 0 && lo > 0) {
    // Past the end (the list shrank): the last rows.
    first = n - 1;
    y -= HeightOf(first);
  }
  std::uint32_t end = first;
  while (end < n && y < hi && end - first < kMaxRealized) y += HeightOf(end++);
  if (end <= first_ || first >= end_) {
    ReleaseAll();
    first_ = end_ = first;
  } else {
    if (end < end_) {
      ReleaseRange(end, end_);
      end_ = end;
    }
    if (first > first_) {
      ReleaseRange(first_, first);
      first_ = first;
    }
  }
  const Size space{width, kInfinity};
  if (!generator_) return;
  // Rows before the realised ones, nearest first (each goes in front).
  for (std::uint32_t i = first_; i-- > first;) {
    auto c = generator_->RealizeContainer(i);
    if (!c) break;
    Children()->InsertAt(0, c);
    first_ = i;
    MeasureRow(i, *c, space);
  }
  for (std::uint32_t i = end_; i < end; ++i) {
    auto c = generator_->RealizeContainer(i);
    if (!c) break;
    Children()->Append(c);
    end_ = i + 1;
    MeasureRow(i, *c, space);
  }
}

Size ItemsStackPanel::MeasureOverride(Size available) {
  const std::uint32_t n = generator_ ? generator_->GeneratorItemCount() : 0;
  if (n != heights_.size()) {
    ReleaseAll();
    heights_.assign(n, std::nan(""));
    known_sum_ = 0;
    known_count_ = 0;
    sums_stale_ = true;
  }
  width_ = available.Width;
  // Rows realised before any layout are measured first: their heights are
  // what the band is reckoned by.
  for (std::uint32_t i = first_; i < end_ && i - first_ < Children()->Size(); ++i) {
    MeasureRow(i, *Children()->GetAt(i - first_), {available.Width, kInfinity});
  }
  double top = 0, h = kInfinity;
  if (ViewOf(&top, &h)) Realize(top - CacheOf(h), top + h + CacheOf(h), available.Width);
  else Realize(-kInfinity, kInfinity, available.Width);
  Size d{0, 0};
  const Size space{available.Width, kInfinity};
  for (std::uint32_t i = first_; i < end_; ++i) {
    const auto& c = Children()->GetAt(i - first_);
    MeasureRow(i, *c, space);
    d.Width = std::max(d.Width, c->DesiredSize().Width);
  }
  d.Height = Extent();
  return d;
}

Size ItemsStackPanel::ArrangeOverride(Size final_size) {
  double top = 0, h = 0;
  if (ViewOf(&top, &h) && heights_.size() > 0) {
    // Move the band when the visible part nears its edge.
    const double band_top = OffsetOfIndex(first_);
    double band_bottom = band_top;
    for (std::uint32_t i = first_; i < end_; ++i) band_bottom += HeightOf(i);
    const bool at_start = first_ == 0, at_end = end_ == heights_.size();
    const double cache = CacheOf(h);
    if ((!at_start && top - cache / 2 < band_top) || (!at_end && top + h + cache / 2 > band_bottom) || end_ == first_) {
      Realize(top - cache, top + h + cache, std::isfinite(width_) ? width_ : final_size.Width);
    }
  }
  double y = OffsetOfIndex(first_);
  for (std::uint32_t i = first_; i < end_ && i - first_ < Children()->Size(); ++i) {
    const auto& c = Children()->GetAt(i - first_);
    const double rh = HeightOf(i);
    c->Arrange({0, y, std::max(final_size.Width, c->DesiredSize().Width), rh});
    y += rh;
  }
  return {final_size.Width, std::max(final_size.Height, Extent())};
}

}  // namespace platform::xaml::controls

/*
 * Lays out child elements in two passes: measuring asks the children how much room they want,
 * arranging gives them their rectangles. The child collection keeps its own list and the owner's
 * content children in step, so insertions and removals go through both. Grid carries its sized
 * definitions from measure to arrange and shares the star space again there, while the stacking,
 * canvas and wrapping panels place children from the desired sizes that measuring left behind. The
 * swap chain panel is apart from this: pictures may come from another thread, so they are posted
 * to the dispatcher and matched against an attachment number kept under a lock.
 */
#include "platform/xaml/controls/panels.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/xaml/controls/layout_property_options.h"
#include "platform/xaml/render_damage.h"

namespace platform::xaml::controls {

// --- UIElementCollection ---

Ref<UIElement> UIElementCollection::GetAt(std::uint32_t i) const {
  if (i >= items_.size()) throw OutOfBoundsException();
  return items_[i];
}
bool UIElementCollection::IndexOf(const Ref<UIElement>& e, std::uint32_t* index) const {
  auto it = std::find(items_.begin(), items_.end(), e);
  // A miss writes 0, which is also a real position, so only the return value tells the two apart.
  // `index` may be null when the caller just wants to know whether the element is there.
  if (index) *index = it == items_.end() ? 0 : static_cast<std::uint32_t>(it - items_.begin());
  return it != items_.end();
}
void UIElementCollection::Append(const Ref<UIElement>& e) { InsertAt(Size(), e); }
void UIElementCollection::InsertAt(std::uint32_t i, const Ref<UIElement>& e) {
  if (!e) throw InvalidArgumentException();
  if (i > items_.size()) throw OutOfBoundsException();
  // The owner takes the child before the list does: if this throws, items_ is still as it was and
  // the two stay in step.
  owner_->AddContentChild(e, i);  // throws when e has another parent
  items_.insert(items_.begin() + i, e);
}
void UIElementCollection::SetAt(std::uint32_t i, const Ref<UIElement>& e) {
  // The bounds check is RemoveAt's, so i == Size() is refused here although InsertAt alone would
  // take it as an append.
  RemoveAt(i);
  InsertAt(i, e);
}
void UIElementCollection::RemoveAt(std::uint32_t i) {
  if (i >= items_.size()) throw OutOfBoundsException();
  // This reference keeps the element alive once the list has let go of it, as the owner still has
  // to detach it below.
  Ref<UIElement> e = items_[i];
  items_.erase(items_.begin() + i);
  // Found at the same place among the panel's visual children unless the
  // panel has others of its own.
  owner_->RemoveContentChild(e, i);
}
void UIElementCollection::RemoveAtEnd() {
  if (items_.empty()) throw OutOfBoundsException();
  RemoveAt(Size() - 1);
}
// Goes from the back so that no later elements have to shift, and through RemoveAt so that the
// owner detaches each child.
void UIElementCollection::Clear() {
  while (!items_.empty()) RemoveAtEnd();
}
// `to` is the index the element ends up at, counted after its removal. With [A, B, C, D], Move(0,
// 2) first leaves [B, C, D] and then gives [B, C, A, D]. As `to` is below the old size, it is
// still a valid insertion point in the shortened list.
void UIElementCollection::Move(std::uint32_t from, std::uint32_t to) {
  if (from >= items_.size() || to >= items_.size()) throw OutOfBoundsException();
  Ref<UIElement> e = items_[from];
  RemoveAt(from);
  InsertAt(to, e);
}

// --- Panel ---

XAML_DEFINE_DP(Panel, Background, u"Windows.UI.Xaml.Media.Brush", nullptr)

Panel::Panel() : children_(make<UIElementCollection>(this)) {}

Size Panel::MeasureOverride(Size available) { return FrameworkElement::MeasureOverride(available); }

// --- Grid ---

XAML_DEFINE_DP(RowDefinition, Height, u"Windows.UI.Xaml.GridLength", box(GridLength::Star()))
XAML_DEFINE_DP(RowDefinition, MinHeight, u"Double", box(0.0))
XAML_DEFINE_DP(RowDefinition, MaxHeight, u"Double", box(kInfinity))
XAML_DEFINE_DP(ColumnDefinition, Width, u"Windows.UI.Xaml.GridLength", box(GridLength::Star()))
XAML_DEFINE_DP(ColumnDefinition, MinWidth, u"Double", box(0.0))
XAML_DEFINE_DP(ColumnDefinition, MaxWidth, u"Double", box(kInfinity))
XAML_DEFINE_ATTACHED(Grid, Row, u"Int32", box(std::int32_t{0}), PropertyEffect::Measure)
XAML_DEFINE_ATTACHED(Grid, Column, u"Int32", box(std::int32_t{0}), PropertyEffect::Measure)
XAML_DEFINE_ATTACHED(Grid, RowSpan, u"Int32", box(std::int32_t{1}), PropertyEffect::Measure)
XAML_DEFINE_ATTACHED(Grid, ColumnSpan, u"Int32", box(std::int32_t{1}), PropertyEffect::Measure)

Grid::Grid()
    : rows_(make<ObservableVector<Ref<RowDefinition>>>()), columns_(make<ObservableVector<Ref<ColumnDefinition>>>()) {
  // The grid holds the two vectors and they hold these handlers, so a strong reference here would
  // be a cycle that keeps the grid alive for good.
  WeakRef<Grid> weak(this);
  rows_->VectorChanged.add([weak](auto sender, auto) {
    if (auto g = weak.Resolve()) {
      // The whole vector is walked whatever the change was, so a definition gets its owner however
      // it was put in. Null entries are allowed and passed over.
      for (auto& d : *sender) if (d) d->owner_ = g.get();
      g->InvalidateMeasure();
    }
  });
  columns_->VectorChanged.add([weak](auto sender, auto) {
    if (auto g = weak.Resolve()) {
      for (auto& d : *sender) if (d) d->owner_ = g.get();
      g->InvalidateMeasure();
    }
  });
}

// Builds working copies that the layout passes can resize without touching the properties; the
// last member points back to the definition, so ArrangeOverride can report the actual size. Null
// entries are left out, so row and column indices count the non-null definitions.
std::vector<Grid::Def> Grid::Defs(bool rows) const {
  std::vector<Def> out;
  if (rows) {
    for (auto& r : *rows_) {
      if (!r) continue;
      out.push_back({r->Height(), r->MinHeight(), r->MaxHeight(), 0, r.get()});
    }
  } else {
    for (auto& c : *columns_) {
      if (!c) continue;
      out.push_back({c->Width(), c->MinWidth(), c->MaxWidth(), 0, c.get()});
    }
  }
  // A grid without definitions on this axis is one star cell with no source. The result is
  // therefore never empty, which the clamping in Cells depends on.
  if (out.empty()) out.push_back({GridLength::Star(), 0, kInfinity, 0, nullptr});
  for (auto& d : out) {
    // The minimum wins over a smaller maximum: min 50 and max 30 give 50 for both. std::clamp also
    // needs its lower bound not to exceed the upper one.
    d.max = std::max(d.max, d.min);
    // Absolute sizes are final from here on; auto and star definitions start at their minimum and
    // are enlarged later.
    if (d.length.IsAbsolute()) d.size = std::clamp(d.length.Value, d.min, d.max);
    else d.size = d.min;
  }
  return out;
}

// Turns the attached properties into cells that lie inside the grid, so that callers can index
// from start to start + span unchecked. With 3 columns, Column 5 and ColumnSpan 2 become column 2
// and span 1; a negative index becomes 0, and a span below 1 becomes 1. Both counts must be at
// least 1.
std::vector<Grid::Cell> Grid::Cells(std::size_t nrows, std::size_t ncols) const {
  std::vector<Cell> cells;
  for (const auto& c : *Children()) {
    const auto clamp_index = [](std::int32_t v, std::size_t n) {
      return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(n) - 1));
    };
    std::size_t r = clamp_index(GetRow(c.get()), nrows), col = clamp_index(GetColumn(c.get()), ncols);
    std::size_t rs = static_cast<std::size_t>(std::max(1, GetRowSpan(c.get())));
    std::size_t cs = static_cast<std::size_t>(std::max(1, GetColumnSpan(c.get())));
    cells.push_back({c.get(), r, col, std::min(rs, nrows - r), std::min(cs, ncols - col)});
  }
  return cells;
}

// Shares what the fixed and auto definitions leave among the stars by weight, within their bounds.
// With 300 available and stars of weight 1 (max 50) and 2, the first round offers 100 and 200 and
// pins the first at 50; the second round offers the other all of the remaining 250. Auto sizes
// must already be in `size`.
void Grid::ResolveStars(std::vector<Def>& defs, double available) {
  double fixed = 0;
  std::vector<Def*> stars;
  for (auto& d : defs) {
    if (d.length.IsStar() && d.length.Value > 0) stars.push_back(&d);
    else if (d.length.IsStar()) d.size = d.min;
    else fixed += d.size;
  }
  double remaining = std::max(0.0, available - fixed);
  // Pin the definitions whose share breaks their bounds, then share again.
  std::vector<bool> pinned(stars.size(), false);
  // A round that repeats has pinned at least one star, so stars.size() + 1 rounds are enough to
  // reach one that pins nothing.
  for (std::size_t round = 0; round <= stars.size(); ++round) {
    double weight = 0, left = remaining;
    for (std::size_t i = 0; i < stars.size(); ++i) {
      if (pinned[i]) left -= stars[i]->size;
      else weight += stars[i]->length.Value;
    }
    // Pinned minimums can add up to more than the space: two stars with minimum 80 in 100 are both
    // pinned at 80, which leaves -60, taken as 0.
    left = std::max(0.0, left);
    bool changed = false;
    for (std::size_t i = 0; i < stars.size(); ++i) {
      if (pinned[i]) continue;
      double share = weight > 0 ? left * stars[i]->length.Value / weight : 0;
      if (share < stars[i]->min || share > stars[i]->max) {
        stars[i]->size = std::clamp(share, stars[i]->min, stars[i]->max);
        pinned[i] = true;
        changed = true;
      }
    }
    // Sizes of unpinned stars are written only after a round in which nobody was pinned, since
    // each new pin changes the share of the rest.
    if (changed) continue;
    for (std::size_t i = 0; i < stars.size(); ++i) {
      if (!pinned[i]) stars[i]->size = weight > 0 ? left * stars[i]->length.Value / weight : 0;
    }
    break;
  }
}

Size Grid::MeasureOverride(Size available) {
  auto rows = Defs(true), cols = Defs(false);
  const bool rows_inf = std::isinf(available.Height), cols_inf = std::isinf(available.Width);
  // Star definitions measured without a bound behave as auto ones.
  auto is_auto = [](const Def& d, bool inf) { return d.length.IsAuto() || (d.length.IsStar() && inf); };
  auto cells = Cells(rows.size(), cols.size());
  auto spans_star = [](const std::vector<Def>& defs, std::size_t from, std::size_t n, bool inf) {
    // On an unbounded axis there is no space to share, so stars count as auto and their children
    // are measured in the earlier passes.
    if (inf) return false;
    for (std::size_t i = from; i < from + n; ++i) if (defs[i].length.IsStar()) return true;
    return false;
  };
  auto span_size = [&](const std::vector<Def>& defs, std::size_t from, std::size_t n, bool inf) {
    // The room offered to a child. One auto definition in the span makes it infinite, so that the
    // child reports its natural size; otherwise it is the sum, for example 150 for columns of 100
    // and 50. The order of the passes below ensures that the stars in a span have been resolved by
    // the time they are added here.
    double s = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (is_auto(defs[i], inf)) return kInfinity;
      s += defs[i].size;
    }
    return s;
  };
  // Grows the auto definitions of a span to hold `need`.
  auto grow = [&](std::vector<Def>& defs, std::size_t from, std::size_t n, double need, bool inf) {
    double have = 0;
    Def* last_auto = nullptr;
    for (std::size_t i = from; i < from + n; ++i) {
      have += defs[i].size;
      if (is_auto(defs[i], inf)) last_auto = &defs[i];
    }
    // The last auto definition of the span takes the whole shortage, up to its maximum. Autos of
    // 30 and 40 under a child that needs 100 become 30 and 70. In a span without autos nothing
    // grows.
    if (last_auto && need > have) last_auto->size = std::min(last_auto->max, last_auto->size + (need - have));
  };
  auto measure_cell = [&](const Cell& c) {
    Size a{span_size(cols, c.col, c.col_span, cols_inf), span_size(rows, c.row, c.row_span, rows_inf)};
    c.child->Measure(a);
    grow(cols, c.col, c.col_span, c.child->DesiredSize().Width, cols_inf);
    grow(rows, c.row, c.row_span, c.child->DesiredSize().Height, rows_inf);
  };
  // 1. Children in no star definition; 2. star columns share what is left;
  // 3. the children in star columns but in no star row (so that the auto
  // rows know their content before the star rows share the height: a grid
  // without column definitions has one star column); 4. star rows share
  // what is left; 5. the children in star rows.
  for (const auto& c : cells) {
    if (!spans_star(rows, c.row, c.row_span, rows_inf) && !spans_star(cols, c.col, c.col_span, cols_inf)) measure_cell(c);
  }
  // Must follow the pass above, as the stars get what the auto columns leave. Later passes can
  // still widen an auto column, for example by a child in a star row; ArrangeOverride shares the
  // star space again from the final auto sizes.
  if (!cols_inf) ResolveStars(cols, available.Width);
  for (const auto& c : cells) {
    if (!spans_star(rows, c.row, c.row_span, rows_inf) && spans_star(cols, c.col, c.col_span, cols_inf)) measure_cell(c);
  }
  if (!rows_inf) ResolveStars(rows, available.Height);
  for (const auto& c : cells) {
    if (spans_star(rows, c.row, c.row_span, rows_inf)) measure_cell(c);
  }
  // Desired size: fixed and auto definitions, star definitions as much as
  // their content needs.
  auto desired = [&](std::vector<Def>& defs, bool rows_axis, bool inf) {
    // Without a bound the stars were grown like autos, so their sizes already hold the content.
    if (inf) {
      double s = 0;
      for (auto& d : defs) s += d.size;
      return s;
    }
    std::vector<double> content(defs.size(), 0);
    for (const auto& c : cells) {
      std::size_t from = rows_axis ? c.row : c.col, n = rows_axis ? c.row_span : c.col_span;
      // A star asks for the largest of its single-span children, not for the share it was given:
      // one star column offered 500 around a child 120 wide asks for 120. Children that span
      // several definitions add nothing to a star's request.
      if (n == 1 && defs[from].length.IsStar()) {
        double need = rows_axis ? c.child->DesiredSize().Height : c.child->DesiredSize().Width;
        content[from] = std::max(content[from], need);
      }
    }
    double s = 0;
    for (std::size_t i = 0; i < defs.size(); ++i) {
      s += defs[i].length.IsStar() ? std::clamp(content[i], defs[i].min, defs[i].max) : defs[i].size;
    }
    return s;
  };
  Size d{desired(cols, false, cols_inf), desired(rows, true, rows_inf)};
  // Kept for ArrangeOverride, which doesn't measure the children and so couldn't find the auto
  // sizes itself.
  measured_rows_ = rows;
  measured_cols_ = cols;
  return d;
}

Size Grid::ArrangeOverride(Size final_size) {
  auto rows = measured_rows_, cols = measured_cols_;
  // Empty only when no measure has run yet, because Defs returns at least one definition.
  if (rows.empty() || cols.empty()) {
    rows = Defs(true);
    cols = Defs(false);
  }
  // Star sizes left by the measure belong to the space offered then, or to the content if it was
  // unbounded; they are shared anew from the final size.
  for (auto& d : rows) if (d.length.IsStar()) d.size = d.min;
  for (auto& d : cols) if (d.length.IsStar()) d.size = d.min;
  ResolveStars(rows, final_size.Height);
  ResolveStars(cols, final_size.Width);
  // Running edges, with one more entry than there are definitions, so a span's length is the
  // difference of two edges. Rows of 40, 60 and 100 give 0, 40, 100, 200; a child in row 1 with
  // span 2 sits at 40 and is 160 high.
  std::vector<double> row_at(rows.size() + 1, 0), col_at(cols.size() + 1, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    row_at[i + 1] = row_at[i] + rows[i].size;
    if (rows[i].source) rows[i].source->actual_ = rows[i].size;
  }
  for (std::size_t i = 0; i < cols.size(); ++i) {
    col_at[i + 1] = col_at[i] + cols[i].size;
    if (cols[i].source) cols[i].source->actual_ = cols[i].size;
  }
  // Clamped to the counts of the arrays above, so the edge lookups stay in range even if the
  // definitions have changed since the measure.
  for (const auto& c : Cells(rows.size(), cols.size())) {
    c.child->Arrange({col_at[c.col], row_at[c.row], col_at[c.col + c.col_span] - col_at[c.col],
                      row_at[c.row + c.row_span] - row_at[c.row]});
  }
  return final_size;
}

// --- StackPanel ---

XAML_DEFINE_DP_EX(StackPanel, Orientation, u"Windows.UI.Xaml.Controls.Orientation", box(Orientation::Vertical),
                  kAffectsMeasure, nullptr)

Size StackPanel::MeasureOverride(Size available) {
  const bool vertical = Orientation() == Orientation::Vertical;
  // Children are unbounded along the stack and so report their natural length; only the cross axis
  // passes on the limit. The result is the sum along the stack and the maximum across it.
  Size child_space = vertical ? Size{available.Width, kInfinity} : Size{kInfinity, available.Height};
  Size d;
  for (const auto& c : *Children()) {
    c->Measure(child_space);
    Size s = c->DesiredSize();
    if (vertical) {
      d.Width = std::max(d.Width, s.Width);
      d.Height += s.Height;
    } else {
      d.Height = std::max(d.Height, s.Height);
      d.Width += s.Width;
    }
  }
  return d;
}

Size StackPanel::ArrangeOverride(Size final_size) {
  const bool vertical = Orientation() == Orientation::Vertical;
  double at = 0;
  for (const auto& c : *Children()) {
    Size s = c->DesiredSize();
    if (vertical) {
      // A child narrower than the panel gets the full width, a wider one keeps its own. The final
      // height doesn't limit the children, so a long stack runs past it.
      c->Arrange({0, at, std::max(final_size.Width, s.Width), s.Height});
      at += s.Height;
    } else {
      c->Arrange({at, 0, s.Width, std::max(final_size.Height, s.Height)});
      at += s.Width;
    }
  }
  return final_size;
}

// --- Canvas ---

XAML_DEFINE_ATTACHED(Canvas, Left, u"Double", box(0.0), PropertyEffect::Arrange)
XAML_DEFINE_ATTACHED(Canvas, Top, u"Double", box(0.0), PropertyEffect::Arrange)
XAML_DEFINE_ATTACHED(Canvas, ZIndex, u"Int32", box(std::int32_t{0}), PropertyEffect::Arrange)

Size Canvas::MeasureOverride(Size) {
  for (const auto& c : *Children()) c->Measure({kInfinity, kInfinity});
  // Asks for no room whatever the children measure, so they have no influence on the size the
  // parent sees.
  return {};
}

Size Canvas::ArrangeOverride(Size final_size) {
  for (const auto& c : *Children()) {
    c->Arrange({GetLeft(c.get()), GetTop(c.get()), c->DesiredSize().Width, c->DesiredSize().Height});
  }
  return final_size;
}

// --- WrapGrid ---

XAML_DEFINE_DP_EX(WrapGrid, Orientation, u"Windows.UI.Xaml.Controls.Orientation", box(Orientation::Vertical),
                  kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(WrapGrid, ItemWidth, u"Double", box(kNaN), kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(WrapGrid, ItemHeight, u"Double", box(kNaN), kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(WrapGrid, MaximumRowsOrColumns, u"Int32", box(std::int32_t{-1}), kAffectsMeasure, nullptr)

Size WrapGrid::Cell() const {
  Size first;
  // An unset (NaN) item size is taken from the first child, and all cells share it. That child
  // must have been measured already, as MeasureOverride does before it calls this.
  if (Children()->Size() > 0) first = Children()->GetAt(0)->DesiredSize();
  const double w = ItemWidth(), h = ItemHeight();
  return {std::isnan(w) ? first.Width : w, std::isnan(h) ? first.Height : h};
}

std::size_t WrapGrid::PerLine(Size space, Size cell) const {
  const bool vertical = Orientation() == Orientation::Vertical;
  const double room = vertical ? space.Height : space.Width;
  const double step = vertical ? cell.Height : cell.Width;
  // Room 100 with cells of 30 gives 3, and room 20 still gives 1. Unbounded room or an empty cell
  // has no natural limit, and the test keeps the division and the cast away from those values. The
  // result is never 0, so callers may divide by it.
  std::size_t n = (std::isinf(room) || step <= 0) ? SIZE_MAX : std::max<std::size_t>(1, static_cast<std::size_t>(room / step));
  if (MaximumRowsOrColumns() > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(MaximumRowsOrColumns()));
  return n;
}

Size WrapGrid::MeasureOverride(Size available) {
  for (const auto& c : *Children()) c->Measure({kInfinity, kInfinity});
  const std::size_t count = Children()->Size();
  if (count == 0) return {};
  const Size cell = Cell();
  // Capping by the count also keeps SIZE_MAX out of the rounding-up sum below, which would
  // overflow. Seven children at 3 per line give (7 + 2) / 3 = 3 lines.
  const std::size_t per = std::min(PerLine(available, cell), count);
  const std::size_t lines = (count + per - 1) / per;
  if (Orientation() == Orientation::Vertical) return {lines * cell.Width, per * cell.Height};
  return {per * cell.Width, lines * cell.Height};
}

Size WrapGrid::ArrangeOverride(Size final_size) {
  const std::size_t count = Children()->Size();
  if (count == 0) return final_size;
  const Size cell = Cell();
  // Worked out again from the final size, so the lines can break differently from the measure when
  // the two sizes differ.
  const std::size_t per = std::min(PerLine(final_size, cell), count);
  std::size_t i = 0;
  for (const auto& c : *Children()) {
    const std::size_t line = i / per, pos = i % per;
    if (Orientation() == Orientation::Vertical) c->Arrange({line * cell.Width, pos * cell.Height, cell.Width, cell.Height});
    else c->Arrange({pos * cell.Width, line * cell.Height, cell.Width, cell.Height});
    ++i;
  }
  return final_size;
}

// --- Border ---

XAML_DEFINE_DP(Border, Background, u"Windows.UI.Xaml.Media.Brush", nullptr)
XAML_DEFINE_DP(Border, BorderBrush, u"Windows.UI.Xaml.Media.Brush", nullptr)
XAML_DEFINE_DP_EX(Border, BorderThickness, u"Windows.UI.Xaml.Thickness", box(Thickness{}), kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(Border, Padding, u"Windows.UI.Xaml.Thickness", box(Thickness{}), kAffectsMeasure, nullptr)
XAML_DEFINE_DP(Border, CornerRadius, u"Windows.UI.Xaml.CornerRadius", box(xaml::CornerRadius{}))

void Border::Child(Ref<UIElement> c) {
  if (child_ == c) return;
  if (child_) RemoveContentChild(child_);
  // Cleared before the new child is added: if AddContentChild throws, the border has no child
  // rather than one it has already detached.
  child_ = nullptr;
  if (c) AddContentChild(c);
  child_ = std::move(c);
  InvalidateMeasure();
}

Size Border::MeasureOverride(Size available) {
  const Thickness b = BorderThickness(), p = Padding();
  const double h = b.Horizontal() + p.Horizontal(), v = b.Vertical() + p.Vertical();
  Size d{h, v};
  if (child_) {
    // Edges wider than the space leave the child 0, never a negative size; unbounded space stays
    // unbounded.
    child_->Measure({std::max(0.0, available.Width - h), std::max(0.0, available.Height - v)});
    d.Width += child_->DesiredSize().Width;
    d.Height += child_->DesiredSize().Height;
  }
  return d;
}

Size Border::ArrangeOverride(Size final_size) {
  const Thickness b = BorderThickness(), p = Padding();
  if (child_) {
    // With a thickness of 1 and a padding of 4 on each side, a final width of 100 puts the child
    // at 5 with a width of 90.
    child_->Arrange({b.Left + p.Left, b.Top + p.Top,
                     std::max(0.0, final_size.Width - b.Horizontal() - p.Horizontal()),
                     std::max(0.0, final_size.Height - b.Vertical() - p.Vertical())});
  }
  return final_size;
}

}  // namespace platform::xaml::controls

namespace platform::xaml::controls {

// What a chain's presenter reaches: the attachment it was made for, checked
// under the lock, so a picture of a detached chain is never shown.
struct SwapChainBackgroundPanel::Link {
  std::mutex lock;
  std::shared_ptr<::platform::draw::SwapChain> chain;
  // Raised by each SetSwapChain call and by the destructor; a picture that carries an older number
  // is dropped in Show.
  std::uint64_t attachment = 0;
};

SwapChainBackgroundPanel::SwapChainBackgroundPanel() : link_(std::make_shared<Link>()) {}

SwapChainBackgroundPanel::~SwapChainBackgroundPanel() {
  std::lock_guard<std::mutex> g(link_->lock);
  // The chain is shared and may outlive the panel, so it must not keep a presenter made for it.
  if (link_->chain) link_->chain->SetPresenter(nullptr);
  link_->chain.reset();
  ++link_->attachment;
}

// Replaces the attached chain; null detaches it. The old presenter is removed before the new one
// is set, so attaching the same chain again ends with a fresh presenter and a new attachment
// number.
std::int32_t SwapChainBackgroundPanel::SetSwapChain(std::shared_ptr<::platform::draw::SwapChain> chain) {
  std::uint64_t attachment = 0;
  {
    // The lock is held for this block only: Show below takes the same mutex, which isn't
    // recursive.
    std::lock_guard<std::mutex> g(link_->lock);
    if (link_->chain) link_->chain->SetPresenter(nullptr);
    link_->chain = chain;
    attachment = ++link_->attachment;
    if (chain) {
      WeakRef<SwapChainBackgroundPanel> self(this);
      Ref<ui::CoreDispatcher> dispatcher = Dispatcher();
      // The weak reference avoids a cycle, since the panel holds the chain through its link and
      // the chain holds this presenter. The dispatcher is captured now, so presenting needn't
      // touch the panel on the calling thread; without a dispatcher the picture is dropped.
      chain->SetPresenter([self, dispatcher, attachment](std::shared_ptr<const ::platform::draw::Picture> p) {
        if (!dispatcher) return;
        dispatcher->Post([self, attachment, p = std::move(p)]() mutable {
          if (auto panel = self.Resolve()) panel->Show(std::move(p), attachment);
        });
      });
    }
  }
  if (!chain) {
    // The detached chain's picture goes at once on the UI thread, else soon.
    if (Dispatcher() == nullptr || Dispatcher()->HasThreadAccess()) {
      Show(nullptr, attachment);
    } else {
      // If another chain is attached before this runs, the number no longer matches and the call
      // does nothing, so a late clear can't wipe the new chain's picture.
      WeakRef<SwapChainBackgroundPanel> self(this);
      Dispatcher()->Post([self, attachment] {
        if (auto panel = self.Resolve()) panel->Show(nullptr, attachment);
      });
    }
  }
  return ::platform::draw::kOk;
}

bool SwapChainBackgroundPanel::HasSwapChain() const {
  std::lock_guard<std::mutex> g(link_->lock);
  return link_->chain != nullptr;
}

// Takes a picture, or null to clear, for one attachment. picture_ and the counter aren't covered
// by the lock, so calls have to stay on the UI thread, which is why the callers post through the
// dispatcher.
void SwapChainBackgroundPanel::Show(std::shared_ptr<const ::platform::draw::Picture> picture, std::uint64_t attachment) {
  {
    std::lock_guard<std::mutex> g(link_->lock);
    if (attachment != link_->attachment) return;  // from a chain no longer attached
  }
  if (picture) ++pictures_received_;
  // Clearing a panel that shows nothing changes nothing, so no redraw is asked for.
  if (!picture && !picture_) return;
  picture_ = std::move(picture);
  RenderDamage::ElementChanged(*this);
}

}  // namespace platform::xaml::controls

/*
 * Runs layout, routed events, pointer capture, focus and hit testing for a tree of elements. A
 * property change marks an element and its ancestors dirty and, in a live tree, queues one
 * low-priority pass on the thread's dispatcher. The pass measures each root for its desired size,
 * then arranges it to fix offsets and render sizes; transforms, hit testing and redraw rest on
 * those results. Size and loaded notices met on the way are queued and raised between layout
 * rounds, so handlers may change the tree again. Roots, queues, focus and captures sit in one
 * state object per thread, so a tree must stay on the thread that lays it out.
 */
#include "platform/xaml/ui_element.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/xaml/render_damage.h"
#include "platform/xaml/style.h"

namespace platform::xaml {
namespace {

using Options = DependencyProperty::Options;
// For properties that can alter the desired size. InvalidateMeasure sets both dirty flags, so
// arranging is redone as well.
constexpr Options kMeasure{.effect = PropertyEffect::Measure};
// For properties that move or stretch an element inside its slot but leave its desired size alone.
constexpr Options kArrange{.effect = PropertyEffect::Arrange};

// Positioned and key arguments are the kinds checked for a handled mark here. With other
// arguments, such as those of GotFocus, the event runs its whole route.
bool IsHandled(const Ref<RoutedEventArgs>& a) {
  if (auto* p = dynamic_cast<input::PositionedRoutedEventArgs*>(a.get())) return p->Handled();
  if (auto* k = dynamic_cast<input::KeyRoutedEventArgs*>(a.get())) return k->Handled();
  return false;
}

// Enter, exit and capture-lost events concern one element, so their route holds just the element
// they are raised on. The rest climb to the root.
bool Bubbles(RoutedEventId id) {
  return id != RoutedEventId::PointerEntered && id != RoutedEventId::PointerExited &&
         id != RoutedEventId::PointerCaptureLost && id != RoutedEventId::DragEnter &&
         id != RoutedEventId::DragLeave;
}

// Points are row vectors: x' = x*M11 + y*M21 + OffsetX. A scale of 2 with offset 10 inverts to
// scale 0.5 with offset -5, so 30 goes back to 10. A matrix that flattens the plane (zero
// determinant) has no inverse and yields the default matrix, the one ToRootMatrix starts from.
Matrix Inverse(const Matrix& m) {
  const double det = m.M11 * m.M22 - m.M12 * m.M21;
  if (det == 0) return {};
  const double i11 = m.M22 / det, i12 = -m.M12 / det, i21 = -m.M21 / det, i22 = m.M11 / det;
  return {i11, i12, i21, i22, -(m.OffsetX * i11 + m.OffsetY * i21), -(m.OffsetX * i12 + m.OffsetY * i22)};
}

struct MinMax {
  double min_w, max_w, min_h, max_h;
};
// Folds the explicit size and the limits into one range per axis, where NaN means an automatic
// size. The minimum beats the maximum, and both beat the explicit size: Width 50 with MinWidth 80
// and MaxWidth 200 gives 80 to 80, while an automatic Width gives 80 to 200.
MinMax ComputeMinMax(const FrameworkElement& e) {
  MinMax r{};
  const double w = e.Width(), h = e.Height();
  const double max_w = e.MaxWidth(), min_w = e.MinWidth(), max_h = e.MaxHeight(), min_h = e.MinHeight();
  r.min_w = std::max(std::min(max_w, std::isnan(w) ? 0.0 : w), min_w);
  r.max_w = std::max(std::min(std::isnan(w) ? kInfinity : w, max_w), r.min_w);
  r.min_h = std::max(std::min(max_h, std::isnan(h) ? 0.0 : h), min_h);
  r.max_h = std::max(std::min(std::isnan(h) ? kInfinity : h, max_h), r.min_h);
  return r;
}

// Per UI thread: layout roots, queued events, focus and captures.
struct ThreadState {
  // The strong reference keeps a root alive while it is registered. The placement is asked again
  // in each round, so a root can follow a window that changes size.
  struct Root {
    Ref<UIElement> element;
    LayoutManager::Placement placement;
  };
  std::vector<Root> roots;
  bool pass_pending = false;
  Ref<AsyncAction> pending_action;  // the queued pass (canceled with its dispatcher)
  // Compared by address to tell whether the queued pass belongs to the current dispatcher; it is
  // not dereferenced.
  ui::CoreDispatcher* pending_dispatcher = nullptr;
  // While set, SchedulePass and a nested UpdateLayout return at once, as the running loop checks
  // for dirty roots itself.
  bool in_pass = false;
  // Counts layout rounds, so one UpdateLayout call can add up to eight.
  std::uint64_t passes = 0;
  // Both queues take FrameworkElements alone, which lets RaiseQueued use static_cast. Their strong
  // references keep elements alive until the notice is raised. The flag here is true for Loaded,
  // false for Unloaded.
  std::vector<std::pair<Ref<UIElement>, bool>> loaded;
  std::vector<std::pair<Ref<UIElement>, Size>> size_changed;
  // Weak, so that holding focus or a capture does not keep a removed element alive. An expired one
  // resolves to null.
  WeakRef<UIElement> focused;
  std::map<std::uint32_t, WeakRef<UIElement>> captures;
};
// One instance per thread, made on first use. Nothing here is locked because no thread sees
// another's state.
ThreadState& State() {
  thread_local ThreadState s;
  return s;
}

Ref<Object> FindByNameForBinding(DependencyObject* from, const String& name) {
  if (auto* fe = dynamic_cast<FrameworkElement*>(from)) return fe->FindName(name);
  return nullptr;
}
Ref<Object> TemplatedParentForBinding(DependencyObject* from) {
  if (auto* fe = dynamic_cast<FrameworkElement*>(from)) return Ref<Object>(fe->TemplatedParent());
  return nullptr;
}
// The comma expression installs the two finders while static objects are initialized, so bindings
// can look up elements without this layer being called first. The constant exists just to carry
// that call.
[[maybe_unused]] const bool kFindersInstalled =
    (data::SetElementFinders(&FindByNameForBinding, &TemplatedParentForBinding), true);

}  // namespace

// --- UIElement ---

XAML_DEFINE_DP_EX(UIElement, Visibility, u"Windows.UI.Xaml.Visibility", box(Visibility::Visible), kMeasure, nullptr)
XAML_DEFINE_DP(UIElement, Opacity, u"Double", box(1.0))
XAML_DEFINE_DP(UIElement, IsHitTestVisible, u"Boolean", box(true))
XAML_DEFINE_DP(UIElement, IsTapEnabled, u"Boolean", box(true))
XAML_DEFINE_DP(UIElement, AllowDrop, u"Boolean", box(false))
XAML_DEFINE_DP(UIElement, RenderTransform, u"Windows.UI.Xaml.Media.Transform", nullptr)
XAML_DEFINE_DP(UIElement, RenderTransformOrigin, u"Windows.Foundation.Point", box(Point{}))
XAML_DEFINE_DP(UIElement, Projection, u"Windows.UI.Xaml.Media.Projection", nullptr)
XAML_DEFINE_DP(UIElement, CacheMode, u"Windows.UI.Xaml.Media.CacheMode", nullptr)

UIElement::UIElement() = default;

// Children may outlive their parent through other references, and their parent link is a raw
// pointer, so it has to be cleared here.
UIElement::~UIElement() {
  for (auto& c : visual_children_) {
    if (c && c->visual_parent_ == this) c->visual_parent_ = nullptr;
  }
}

void UIElement::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  const auto effect = e.Property()->Effect();
  if (effect == PropertyEffect::None) return;
  if (e.Property()->IsAttached()) {
    // Attached layout properties (Grid.Row, Canvas.Left) concern the parent.
    if (visual_parent_) {
      // The parent reads these values while laying out its children, so the parent is invalidated.
      // Without a parent there is nothing to redo yet; AddVisualChild invalidates later.
      if (effect == PropertyEffect::Measure) visual_parent_->InvalidateMeasure();
      else visual_parent_->InvalidateArrange();
    }
    return;
  }
  if (effect == PropertyEffect::Measure) InvalidateMeasure();
  else if (effect == PropertyEffect::Arrange) InvalidateArrange();
}

void UIElement::InvalidateMeasure() {
  for (UIElement* e = this; e; e = e->visual_parent_) {
    // An ancestor with both flags set has already passed them upward, so the walk can stop there.
    // The element itself does not stop it: one dirtied while detached may have just joined a clean
    // parent, which still has to be marked.
    if (e->measure_dirty_ && e->arrange_dirty_ && e != this) break;
    e->measure_dirty_ = true;
    e->arrange_dirty_ = true;
  }
  if (live_) LayoutManager::SchedulePass();
  // Redraw by regions: a leaf measured again has new content (a text's
  // inlines); a container's own changes are seen as its children move.
  if (live_ && visual_children_.empty()) RenderDamage::ElementChanged(*this);
}

// Climbs like InvalidateMeasure but leaves the measure flags alone, so the next pass reuses cached
// desired sizes and repeats the arranging.
void UIElement::InvalidateArrange() {
  for (UIElement* e = this; e; e = e->visual_parent_) {
    if (e->arrange_dirty_ && e != this) break;
    e->arrange_dirty_ = true;
  }
  if (live_) LayoutManager::SchedulePass();
}

// Keeps the desired size in desired_ and reuses it while the element is clean and the offered size
// is the same. NaN in either dimension makes both unbounded.
void UIElement::Measure(Size available) {
  if (std::isnan(available.Width) || std::isnan(available.Height)) available = {kInfinity, kInfinity};
  if (!measure_dirty_ && has_measured_ && available == last_available_) return;
  if (in_measure_) return;  // a cycle through a handler: keep the last size
  in_measure_ = true;
  const Size before = desired_;
  if (Visibility() == Visibility::Collapsed) {
    desired_ = {};
  } else {
    desired_ = MeasureCore(available);
  }
  in_measure_ = false;
  has_measured_ = true;
  measure_dirty_ = false;
  last_available_ = available;
  // A new desired size can change the placement even when the slot stays the same, and Arrange
  // would otherwise return early.
  if (!(before == desired_)) arrange_dirty_ = true;
}

// Places the element in a slot given in its parent's coordinates. ArrangeCore fills in
// render_size_ and offset_; the values from before are kept to decide on redraw and SizeChanged.
void UIElement::Arrange(Rect final_rect) {
  if (measure_dirty_ || !has_measured_) {
    // Arranging needs a valid desired size. The last offered size is reused so the result matches
    // what the parent asked for; an element not measured before gets its slot size.
    Measure(has_measured_ ? last_available_ : Size{final_rect.Width, final_rect.Height});
  }
  if (!arrange_dirty_ && has_arranged_ && final_rect == last_final_) return;
  const Size before = render_size_;
  const Point before_offset = offset_;  // redraw by regions
  if (Visibility() == Visibility::Collapsed) {
    render_size_ = {};
    offset_ = {final_rect.X, final_rect.Y};
  } else {
    ArrangeCore(final_rect);
  }
  // Redraw by regions: a first arrangement or a moved or resized element.
  if (live_ && (!has_arranged_ || !(before == render_size_) || !(before_offset == offset_))) {
    RenderDamage::ElementChanged(*this);
  }
  has_arranged_ = true;
  arrange_dirty_ = false;
  last_final_ = final_rect;
  // Queued instead of raised, because a handler that changed the tree here would do so in the
  // middle of the pass.
  if (!(before == render_size_)) LayoutManager::QueueSizeChanged(Ref<UIElement>(this), before);
}

// In a live tree this lays out all roots of the thread, not just this element's branch. A detached
// tree is laid out from its topmost parent, whichever element was asked.
void UIElement::UpdateLayout() {
  if (live_) {
    LayoutManager::UpdateLayout();
    return;
  }
  // A tree of its own: laid out at its desired size.
  UIElement* root = this;
  while (root->visual_parent_) root = root->visual_parent_;
  root->Measure({kInfinity, kInfinity});
  root->Arrange({0, 0, root->desired_.Width, root->desired_.Height});
  LayoutManager::RaiseQueued();
}

// Builds the map from this element's coordinates to the root's by climbing the parents. At each
// level the render transform comes first, then the arranged offset, so a transform does not affect
// the slot.
Matrix UIElement::ToRootMatrix() const {
  Matrix m;
  for (const UIElement* e = this; e; e = e->visual_parent_) {
    if (auto t = e->RenderTransform()) {
      const Point o = e->RenderTransformOrigin();
      // The origin is a fraction of the render size. For a width of 100 and an origin of 0.5, the
      // point at 50 moves to zero, is transformed and moves back, so the element turns or scales
      // about its middle.
      const double ox = o.X * e->render_size_.Width, oy = o.Y * e->render_size_.Height;
      m = m.Then(Matrix{1, 0, 0, 1, -ox, -oy}).Then(t->Value()).Then(Matrix{1, 0, 0, 1, ox, oy});
    }
    m = m.Then(Matrix{1, 0, 0, 1, e->offset_.X, e->offset_.Y});
  }
  return m;
}

// Goes up to the root and down again through the inverse of the other element's matrix. A null
// visual leaves the result in root coordinates. It reflects the last arrangement, so lay out first
// if positions matter.
Ref<media::GeneralTransform> UIElement::TransformToVisual(const Ref<UIElement>& visual) const {
  Matrix m = ToRootMatrix();
  if (visual) m = m.Then(Inverse(visual->ToRootMatrix()));
  return make<media::MatrixTransform>(m);
}

// A pointer has at most one holder. Capturing again from the holder succeeds without an event; a
// null pointer or an element outside the live tree is refused.
bool UIElement::CapturePointer(const Ref<input::Pointer>& pointer) {
  if (!pointer || !live_) return false;
  auto& caps = State().captures;
  auto it = caps.find(pointer->PointerId());
  if (it != caps.end()) {
    auto old = it->second.Resolve();
    if (old.get() == this) return true;
    // Erased before the event so that a handler of the old holder no longer finds itself
    // capturing.
    caps.erase(it);
    if (old) {
      auto args = make<input::PointerRoutedEventArgs>();
      args->Pointer(pointer);
      old->RaiseRoutedEvent(RoutedEventId::PointerCaptureLost, args);
    }
  }
  // Looked up afresh, since the handler above may have changed the map and made the iterator
  // invalid.
  caps[pointer->PointerId()] = WeakRef<UIElement>(this);
  return true;
}

// A call from an element that does not hold the pointer does nothing. The entry goes before the
// event is raised, so releasing again inside the handler is harmless.
void UIElement::ReleasePointerCapture(const Ref<input::Pointer>& pointer) {
  if (!pointer) return;
  auto& caps = State().captures;
  auto it = caps.find(pointer->PointerId());
  if (it == caps.end() || it->second.Resolve().get() != this) return;
  caps.erase(it);
  auto args = make<input::PointerRoutedEventArgs>();
  args->Pointer(pointer);
  RaiseRoutedEvent(RoutedEventId::PointerCaptureLost, args);
}

void UIElement::ReleasePointerCaptures() {
  // The ids are gathered first because each release erases from the map and runs handlers that may
  // change it too.
  std::vector<std::uint32_t> mine;
  for (auto& [id, w] : State().captures) {
    if (w.Resolve().get() == this) mine.push_back(id);
  }
  // The map keeps ids but no Pointer objects, so one is made for each release, which looks it up
  // by id.
  for (auto id : mine) ReleasePointerCapture(make<input::Pointer>(id, input::PointerDeviceType::Mouse));
}

// Calls the handlers attached to this one element, which is the sender; the element that raised
// the event stays in OriginalSource. The static_cast checks nothing, so the caller must pass the
// argument type listed for the event id.
void UIElement::InvokeHandlers(RoutedEventId id, const Ref<RoutedEventArgs>& args) {
  Ref<Object> sender(this);
  switch (id) {
#define XAML_CASE(Name, Type) \
  case RoutedEventId::Name: Name.invoke(sender, Ref<Type>(static_cast<Type*>(args.get()))); break;
    XAML_CASE(PointerPressed, input::PointerRoutedEventArgs)
    XAML_CASE(PointerReleased, input::PointerRoutedEventArgs)
    XAML_CASE(PointerMoved, input::PointerRoutedEventArgs)
    XAML_CASE(PointerEntered, input::PointerRoutedEventArgs)
    XAML_CASE(PointerExited, input::PointerRoutedEventArgs)
    XAML_CASE(PointerCaptureLost, input::PointerRoutedEventArgs)
    XAML_CASE(PointerCanceled, input::PointerRoutedEventArgs)
    XAML_CASE(PointerWheelChanged, input::PointerRoutedEventArgs)
    XAML_CASE(Tapped, input::TappedRoutedEventArgs)
    XAML_CASE(DoubleTapped, input::DoubleTappedRoutedEventArgs)
    XAML_CASE(RightTapped, input::RightTappedRoutedEventArgs)
    XAML_CASE(Holding, input::HoldingRoutedEventArgs)
    XAML_CASE(KeyDown, input::KeyRoutedEventArgs)
    XAML_CASE(KeyUp, input::KeyRoutedEventArgs)
    XAML_CASE(GotFocus, RoutedEventArgs)
    XAML_CASE(LostFocus, RoutedEventArgs)
    XAML_CASE(DragEnter, input::DragEventArgs)
    XAML_CASE(DragLeave, input::DragEventArgs)
    XAML_CASE(DragOver, input::DragEventArgs)
    XAML_CASE(Drop, input::DragEventArgs)
#undef XAML_CASE
  }
}

// Carries an event along its route until something marks it handled. Null arguments throw, and
// IsTapEnabled is asked of the raising element alone, not of its ancestors.
void UIElement::RaiseRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args) {
  if (!args) throw InvalidArgumentException();
  if (id == RoutedEventId::Tapped && !IsTapEnabled()) return;
  // Kept when already set, so a caller can name another source in advance.
  if (!args->OriginalSource()) args->OriginalSource(Ref<Object>(this));
  // The route is fixed before the first handler runs.
  std::vector<Ref<UIElement>> route;
  // The strong references keep the elements alive even if a handler takes them out of the tree.
  for (UIElement* e = this; e; e = Bubbles(id) ? e->visual_parent_ : nullptr) route.emplace_back(e);
  for (auto& e : route) {
    // The element's own reaction comes before attached handlers. If it marks the event handled,
    // neither its handlers nor its ancestors see it.
    e->OnRoutedEvent(id, args);
    if (IsHandled(args)) break;
    e->InvokeHandlers(id, args);
    if (IsHandled(args)) break;
  }
}

void UIElement::ForEachInheritanceChild(const std::function<void(DependencyObject&)>& fn) {
  // A copy, since the callback may add or remove children.
  auto children = visual_children_;
  for (auto& c : children) fn(*c);
}

void UIElement::ForEachLogicalChild(const std::function<void(UIElement&)>& fn) {
  auto children = visual_children_;
  for (auto& c : children) fn(*c);
}

// Spreads the live state down the subtree. Parents are queued before their children, so Loaded and
// Unloaded reach the parent first. A call that changes nothing returns early and queues no second
// notice.
void UIElement::SetLive(bool live) {
  if (live_ == live) return;
  live_ = live;
  LayoutManager::QueueLoaded(Ref<UIElement>(this), live);
  OnLiveChanged(live);
  auto children = visual_children_;
  for (auto& c : children) c->SetLive(live);
  // Invalidation outside the live tree schedules nothing, so a subtree that arrives dirty has to
  // ask for its pass here.
  if (live && (measure_dirty_ || arrange_dirty_)) LayoutManager::SchedulePass();
}

// An element must leave its old parent before it can join a new one. An index at or past the end
// appends.
void UIElement::AddVisualChild(const Ref<UIElement>& child, std::size_t index) {
  if (!child) throw InvalidArgumentException();
  if (child->visual_parent_ != nullptr) {
    throw InvalidArgumentException("the element is already the child of another element");
  }
  child->visual_parent_ = this;
  if (index >= visual_children_.size()) visual_children_.push_back(child);
  else visual_children_.insert(visual_children_.begin() + static_cast<std::ptrdiff_t>(index), child);
  child->InheritFrom(this);
  // Going live comes after linking, so resource and inheritance lookups can reach the ancestors,
  // and before the invalidation, which schedules a pass for live elements.
  if (live_) child->SetLive(true);
  child->InvalidateMeasure();
}

// The hint is the position where the caller expects the child and saves a search. It is verified,
// so a stale or out-of-range hint just falls back to the linear search. An element that is not a
// child is ignored.
void UIElement::RemoveVisualChild(const Ref<UIElement>& child, std::size_t hint) {
  auto it = hint < visual_children_.size() && visual_children_[hint] == child
                ? visual_children_.begin() + static_cast<std::ptrdiff_t>(hint)
                : std::find(visual_children_.begin(), visual_children_.end(), child);
  if (it == visual_children_.end()) return;
  Ref<UIElement> keep = child;
  // Must come before the unlinking, as the path to the root that gives the child's old place is
  // lost afterwards.
  if (child->live_) RenderDamage::ElementChanged(*child);  // redraw by regions: where it was
  visual_children_.erase(it);
  child->visual_parent_ = nullptr;
  child->InheritFrom(nullptr);
  child->SetLive(false);
  InvalidateMeasure();
}

void UIElement::ClearVisualChildren() {
  // Works on a copy because each removal erases from the member list, and the references passed on
  // must not point into it.
  auto children = visual_children_;
  for (auto& c : children) RemoveVisualChild(c);
}

// --- FrameworkElement ---

XAML_DEFINE_DP_EX(FrameworkElement, Width, u"Double", box(kNaN), kMeasure, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, Height, u"Double", box(kNaN), kMeasure, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, MinWidth, u"Double", box(0.0), kMeasure, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, MinHeight, u"Double", box(0.0), kMeasure, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, MaxWidth, u"Double", box(kInfinity), kMeasure, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, MaxHeight, u"Double", box(kInfinity), kMeasure, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, Margin, u"Windows.UI.Xaml.Thickness", box(Thickness{}), kMeasure, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, HorizontalAlignment, u"Windows.UI.Xaml.HorizontalAlignment",
                  box(HorizontalAlignment::Stretch), kArrange, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, VerticalAlignment, u"Windows.UI.Xaml.VerticalAlignment",
                  box(VerticalAlignment::Stretch), kArrange, nullptr)
XAML_DEFINE_DP_EX(FrameworkElement, FlowDirection, u"Windows.UI.Xaml.FlowDirection", box(FlowDirection::LeftToRight),
                  (Options{.inherits = true, .effect = PropertyEffect::Arrange}), nullptr)
XAML_DEFINE_DP(FrameworkElement, Name, u"String", nullptr)
XAML_DEFINE_DP(FrameworkElement, Tag, u"Object", nullptr)
XAML_DEFINE_DP(FrameworkElement, Style, u"Windows.UI.Xaml.Style", nullptr)
XAML_DEFINE_DP(FrameworkElement, ActualWidth, u"Double", box(0.0))
XAML_DEFINE_DP(FrameworkElement, ActualHeight, u"Double", box(0.0))

Ref<xaml::Style> FrameworkElement::Style() const { return GetRef<xaml::Style>(StyleProperty()); }
void FrameworkElement::Style(Ref<xaml::Style> v) { SetValue(StyleProperty(), Ref<Object>(std::move(v))); }

FrameworkElement::FrameworkElement() = default;
// Runs before the base destructor, so the list of visual children is still intact.
FrameworkElement::~FrameworkElement() {
  // Children that outlive this element must not point back at it.
  for (std::size_t i = 0; i < VisualChildCount(); ++i) {
    if (auto* fe = dynamic_cast<FrameworkElement*>(VisualChild(i).get()); fe && fe->logical_parent_ == this) {
      fe->logical_parent_ = nullptr;
    }
  }
}

// Created on first request, so this does not return null. Setting null makes the next request
// start an empty dictionary.
Ref<ResourceDictionary> FrameworkElement::Resources() {
  if (!resources_) resources_ = make<ResourceDictionary>();
  return resources_;
}
void FrameworkElement::Resources(Ref<ResourceDictionary> r) { resources_ = std::move(r); }

Ref<data::BindingExpression> FrameworkElement::SetBinding(const Ref<DependencyProperty>& dp,
                                                          const Ref<data::Binding>& binding) {
  return data::BindingOperations::SetBinding(this, dp, binding);
}

Ref<data::BindingExpression> FrameworkElement::GetBindingExpression(const Ref<DependencyProperty>& dp) const {
  return data::BindingOperations::GetBindingExpression(this, dp);
}

namespace {
// Depth-first search in which a parent is tested before its descendants. A child that opens its
// own name scope can match by its own name, but its contents are not entered.
UIElement* FindInScope(UIElement& scope, const String& name, int depth) {
  if (depth > 4096) return nullptr;  // bounded: trees are never this deep
  UIElement* found = nullptr;
  scope.ForEachLogicalChild([&](UIElement& child) {
    // The enumeration cannot be stopped, so the remaining children are skipped one by one.
    if (found) return;
    auto* fe = dynamic_cast<FrameworkElement*>(&child);
    if (fe && fe->Name() == name) {
      found = &child;
      return;
    }
    if (!child.IsNameScopeBoundary()) found = FindInScope(child, name, depth + 1);
  });
  return found;
}
}  // namespace

// Climbs to the element that owns the name scope, or to the top of the tree, then tries that
// element, its descendants and last its registered names. So any element in a scope finds the same
// names.
Ref<Object> FrameworkElement::FindName(const String& name) {
  if (name.IsEmpty()) return nullptr;
  UIElement* scope = this;
  while (!scope->IsNameScopeBoundary()) {
    auto* fe = dynamic_cast<FrameworkElement*>(scope);
    // The logical parent goes first and the visual parent serves when there is none.
    UIElement* up = fe && fe->logical_parent_ ? fe->logical_parent_ : scope->VisualParent();
    if (!up) break;
    scope = up;
  }
  auto* root = dynamic_cast<FrameworkElement*>(scope);
  if (root && root->Name() == name) return Ref<Object>(root);
  if (auto* found = FindInScope(*scope, name, 0)) return Ref<Object>(found);
  // Covers objects the walk cannot reach. Names are read from the scope's root, so they must be
  // registered there; an object that has died gives null.
  if (root && root->scope_names_) {
    for (const auto& [n, weak] : *root->scope_names_) {
      if (n == name) return weak.Resolve();
    }
  }
  return nullptr;
}

// A name registered twice refers to the later object. An empty name or a null object is ignored,
// and the list is allocated with the first entry.
void FrameworkElement::RegisterScopeName(const String& name, const Ref<Object>& object) {
  if (name.IsEmpty() || !object) return;
  if (!scope_names_) scope_names_ = std::make_unique<std::vector<std::pair<String, WeakRef<Object>>>>();
  for (auto& entry : *scope_names_) {
    if (entry.first == name) {
      entry.second = WeakRef<Object>(object);
      return;
    }
  }
  scope_names_->emplace_back(name, WeakRef<Object>(object));
}

// By default children lie on top of each other, so the largest extent on each axis counts:
// children of 40 x 10 and 20 x 30 ask for 40 x 30.
Size FrameworkElement::MeasureOverride(Size available) {
  Size d;
  for (std::size_t i = 0; i < VisualChildCount(); ++i) {
    const auto& c = VisualChild(i);
    c->Measure(available);
    d.Width = std::max(d.Width, c->DesiredSize().Width);
    d.Height = std::max(d.Height, c->DesiredSize().Height);
  }
  return d;
}

// Each child gets the whole area as its slot and places itself there by its own margin and
// alignment.
Size FrameworkElement::ArrangeOverride(Size final_size) {
  for (std::size_t i = 0; i < VisualChildCount(); ++i) VisualChild(i)->Arrange({0, 0, final_size.Width, final_size.Height});
  return final_size;
}

// Takes off the margin, limits the size, asks MeasureOverride and puts the margin back. With 100
// offered, margins of 10 on each side and Width 200, the content is measured at 200 and wants 220
// with margins, but 100 is reported.
Size FrameworkElement::MeasureCore(Size available) {
  const Thickness m = Margin();
  const MinMax mm = ComputeMinMax(*this);
  Size fa{std::max(0.0, available.Width - m.Horizontal()), std::max(0.0, available.Height - m.Vertical())};
  fa.Width = std::max(mm.min_w, std::min(fa.Width, mm.max_w));
  fa.Height = std::max(mm.min_h, std::min(fa.Height, mm.max_h));
  Size d = MeasureOverride(fa);
  d.Width = std::min(std::max(d.Width, mm.min_w), mm.max_w);
  d.Height = std::min(std::max(d.Height, mm.min_h), mm.max_h);
  // Margins can be negative, so the sum is kept from falling below zero.
  d.Width = std::max(0.0, d.Width + m.Horizontal());
  d.Height = std::max(0.0, d.Height + m.Vertical());
  // A parent is not told of more than it offered. ArrangeCore regains an explicit size or minimum
  // through ComputeMinMax.
  return {std::min(d.Width, available.Width), std::min(d.Height, available.Height)};
}

// Picks a size for the slot, lets ArrangeOverride use it and aligns the result. In a slot 200 wide
// with side margins of 10, a centered element wanting 50 has 180 of room, so its offset is 10 +
// (180 - 50) / 2 = 75 from the slot's left edge.
void FrameworkElement::ArrangeCore(Rect fr) {
  const Thickness m = Margin();
  const MinMax mm = ComputeMinMax(*this);
  const Size client{std::max(0.0, fr.Width - m.Horizontal()), std::max(0.0, fr.Height - m.Vertical())};
  // desired_ includes the margin, which is removed here to compare like with like.
  const Size desired{std::max(0.0, desired_.Width - m.Horizontal()), std::max(0.0, desired_.Height - m.Vertical())};
  Size arrange = client;
  const auto ha = HorizontalAlignment();
  const auto va = VerticalAlignment();
  if (ha != HorizontalAlignment::Stretch) arrange.Width = desired.Width;
  if (va != VerticalAlignment::Stretch) arrange.Height = desired.Height;
  // Content is not squeezed below its desired size; it overflows a slot that is too small.
  arrange.Width = std::max(arrange.Width, desired.Width);
  arrange.Height = std::max(arrange.Height, desired.Height);
  arrange.Width = std::max(mm.min_w, std::min(arrange.Width, mm.max_w));
  arrange.Height = std::max(mm.min_h, std::min(arrange.Height, mm.max_h));
  Size inner = ArrangeOverride(arrange);
  // ArrangeOverride has the last word: the size it returns, not the one offered, becomes the
  // render size.
  render_size_ = inner;
  double ox = 0, oy = 0;
  const double fw = std::min(inner.Width, mm.max_w), fh = std::min(inner.Height, mm.max_h);
  switch (ha) {
    case HorizontalAlignment::Left: break;
    case HorizontalAlignment::Right: ox = client.Width - fw; break;
    case HorizontalAlignment::Center: ox = (client.Width - fw) / 2; break;
    // An element held back by a maximum is centered: 100 in 180 of room starts at 40. One larger
    // than the room starts at the near edge instead of overflowing on both sides.
    case HorizontalAlignment::Stretch: ox = fw > client.Width ? 0 : (client.Width - fw) / 2; break;
  }
  switch (va) {
    case VerticalAlignment::Top: break;
    case VerticalAlignment::Bottom: oy = client.Height - fh; break;
    case VerticalAlignment::Center: oy = (client.Height - fh) / 2; break;
    case VerticalAlignment::Stretch: oy = fh > client.Height ? 0 : (client.Height - fh) / 2; break;
  }
  offset_ = {fr.X + m.Left + ox, fr.Y + m.Top + oy};
  // These mirror the render size for readers and bindings. They are defined without a layout
  // option, so setting them here does not ask for another pass.
  ActualWidth(render_size_.Width);
  ActualHeight(render_size_.Height);
}

void FrameworkElement::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  UIElement::OnPropertyChanged(e);
  if (e.Property() == StyleProperty()) {
    // Cleared on each style change, which is why OnLiveChanged sets the flag after it has set the
    // style.
    implicit_style_ = false;
    ApplyStyle(as<xaml::Style>(e.OldValue()), as<xaml::Style>(e.NewValue()));
  }
}

// The old style is taken off completely before the new one goes on, so a property set by both ends
// with the new value.
void FrameworkElement::ApplyStyle(const Ref<xaml::Style>& old_style, const Ref<xaml::Style>& new_style) {
  // A setter whose value is a binding binds the property (unless a local
  // value is already set); taking the style away drops that binding.
  if (old_style) {
    for (const auto& s : old_style->Flatten()) {
      if (!s->Property()) continue;
      if (auto b = as<data::Binding>(s->Value())) {
        auto expr = GetBindingExpression(s->Property());
        // The binding is compared by identity, so one that was set on the property since then by
        // someone else survives.
        if (expr && expr->ParentBinding().get() == b.get()) ClearValue(s->Property());
        continue;
      }
      ClearStyleValue(s->Property());
    }
  }
  if (new_style) {
    for (const auto& s : new_style->Flatten()) {
      if (!s->Property()) continue;
      if (auto b = as<data::Binding>(s->Value())) {
        if (!HasLocalValue(s->Property())) SetBinding(s->Property(), b);
        continue;
      }
      SetStyleValue(s->Property(), s->Value());
    }
  }
}

// Looks up the implicit style under the class name on entering the live tree, when the ancestors'
// resources can be reached. A local Style, even a null one, blocks the lookup; leaving the tree
// keeps the style already applied.
void FrameworkElement::OnLiveChanged(bool live) {
  if (!live || HasLocalValue(StyleProperty())) return;
  auto style = as<xaml::Style>(FindResource(this, GetRuntimeClassName()));
  if (!style) return;
  if (GetValue(StyleProperty()).get() == style.get()) return;
  SetStyleValue(StyleProperty(), Ref<Object>(style));  // the implicit style sits below a local one
  implicit_style_ = true;
}

void FrameworkElement::AddContentChild(const Ref<UIElement>& child, std::size_t index) {
  // Comes first because it throws for a child that already has a parent, and the logical parent
  // must then stay as it was.
  AddVisualChild(child, index);
  if (auto fe = as<FrameworkElement>(child)) fe->logical_parent_ = this;
}

void FrameworkElement::RemoveContentChild(const Ref<UIElement>& child, std::size_t hint) {
  // A child that has since been given another logical parent keeps it.
  if (auto fe = as<FrameworkElement>(child); fe && fe->logical_parent_ == this) fe->logical_parent_ = nullptr;
  RemoveVisualChild(child, hint);
}

// --- VisualTreeHelper ---

Ref<DependencyObject> VisualTreeHelper::GetParent(const Ref<DependencyObject>& reference) {
  auto e = as<UIElement>(reference);
  return e ? Ref<DependencyObject>(e->VisualParent()) : nullptr;
}

std::int32_t VisualTreeHelper::GetChildrenCount(const Ref<DependencyObject>& reference) {
  auto e = as<UIElement>(reference);
  return e ? static_cast<std::int32_t>(e->VisualChildCount()) : 0;
}

// Unlike the two queries above, this throws for a null or non-element reference as well as for a
// bad index.
Ref<DependencyObject> VisualTreeHelper::GetChild(const Ref<DependencyObject>& reference, std::int32_t index) {
  auto e = as<UIElement>(reference);
  if (!e || index < 0 || static_cast<std::size_t>(index) >= e->VisualChildCount()) throw OutOfBoundsException();
  return e->VisualChild(static_cast<std::size_t>(index));
}

namespace {
// Collects front to back: children go before their parent and later siblings, which lie on top,
// before earlier ones. A collapsed or hit-test-invisible element hides its whole subtree, but a
// point outside a parent can still hit a child that overflows it.
void HitTest(const Ref<UIElement>& e, Point p, std::vector<Ref<UIElement>>& out, int depth) {
  if (depth > 4096 || e->Visibility() == Visibility::Collapsed || !e->IsHitTestVisible()) return;
  for (std::size_t i = e->VisualChildCount(); i-- > 0;) HitTest(e->VisualChild(i), p, out, depth + 1);
  Matrix inv = Inverse(e->ToRootMatrix());
  Point local = inv.Transform(p);
  Size s = e->RenderSize();
  // Near edges count and far edges do not, so a point on the border of two adjoining elements hits
  // one of them: a width of 100 covers 0 up to but not including 100.
  if (local.X >= 0 && local.Y >= 0 && local.X < s.Width && local.Y < s.Height) out.push_back(e);
}
}  // namespace

std::vector<Ref<UIElement>> VisualTreeHelper::FindElementsInHostCoordinates(Point p, const Ref<UIElement>& subtree) {
  std::vector<Ref<UIElement>> out;
  if (subtree) HitTest(subtree, p, out, 0);
  return out;
}

// Without an element the point stays in window coordinates.
Point input::WindowToElement(Point window_point, const UIElement* relative_to) {
  if (!relative_to) return window_point;
  return Inverse(relative_to->ToRootMatrix()).Transform(window_point);
}

// --- FocusManager ---

Ref<Object> FocusManager::GetFocusedElement() { return Ref<Object>(State().focused.Resolve()); }

void FocusManager::SetFocusedElement(const Ref<UIElement>& element, FocusState state) {
  (void)state;
  auto old = State().focused.Resolve();
  if (old == element) return;
  // Stored before either event, so a LostFocus handler that asks for the focused element already
  // sees the new one. A null element clears the focus.
  State().focused = WeakRef<UIElement>(element.get());
  if (old) old->RaiseRoutedEvent(RoutedEventId::LostFocus, make<RoutedEventArgs>());
  if (element) element->RaiseRoutedEvent(RoutedEventId::GotFocus, make<RoutedEventArgs>());
}

// --- LayoutManager ---

void LayoutManager::AddRoot(const Ref<UIElement>& root, Placement placement) {
  if (!root) throw InvalidArgumentException();
  auto& s = State();
  for (auto& r : s.roots) {
    if (r.element == root) {
      // Adding a known root again just swaps its placement, so it is not laid out twice in a round
      // or announced as loaded again.
      r.placement = std::move(placement);
      root->InvalidateMeasure();
      return;
    }
  }
  s.roots.push_back({root, std::move(placement)});
  root->SetLive(true);
  root->InvalidateMeasure();
  SchedulePass();
}

void LayoutManager::RemoveRoot(const UIElement* root) {
  auto& s = State();
  for (auto it = s.roots.begin(); it != s.roots.end(); ++it) {
    if (it->element.get() == root) {
      // The list may hold the last reference, and SetLive still needs the element.
      Ref<UIElement> keep = it->element;
      s.roots.erase(it);
      keep->SetLive(false);
      // The pass also delivers the Unloaded notices queued by SetLive.
      SchedulePass();
      return;
    }
  }
}

// Many changes in a row share one queued pass. On a thread without a dispatcher nothing is queued,
// and the caller has to run UpdateLayout itself.
void LayoutManager::SchedulePass() {
  auto& s = State();
  if (s.in_pass) return;
  auto d = ui::CoreDispatcher::GetForCurrentThread();
  if (!d) return;
  // A pass queued on a dispatcher that is gone or shut down no longer counts.
  if (s.pass_pending && s.pending_dispatcher == d.get() && s.pending_action &&
      s.pending_action->Status() == AsyncStatus::Started) {
    return;
  }
  s.pass_pending = true;
  s.pending_dispatcher = d.get();
  s.pending_action = d->RunAsync(ui::CoreDispatcherPriority::Low, [] {
    // Cleared before the pass, so that a change made by its handlers can queue another.
    State().pass_pending = false;
    LayoutManager::UpdateLayout();
  });
}

std::uint64_t LayoutManager::PassCount() { return State().passes; }

void LayoutManager::UpdateLayout() {
  auto& s = State();
  if (s.in_pass) return;
  s.in_pass = true;
  // Resets the flag on each way out, exceptions included; if it stayed set, no later pass could
  // run on this thread.
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{s.in_pass};
  // Handlers of SizeChanged may change the tree again: bounded rounds.
  for (int round = 0; round < 8; ++round) {
    ++s.passes;
    // A copy, since placement callbacks and layout overrides may add or remove roots.
    auto roots = s.roots;
    for (auto& r : roots) {
      Rect place = r.placement ? r.placement() : Rect{0, 0, kInfinity, kInfinity};
      r.element->Measure({place.Width, place.Height});
      Size d = r.element->DesiredSize();
      // An unbounded dimension shrinks to the content: a place of infinite width and height 600
      // with a desired size of 320 x 200 is arranged at 320 x 600.
      Size size{std::isinf(place.Width) ? d.Width : place.Width, std::isinf(place.Height) ? d.Height : place.Height};
      r.element->Arrange({place.X, place.Y, size.Width, size.Height});
    }
    // Lifted while handlers run, so they can call UpdateLayout and read fresh sizes.
    s.in_pass = false;
    RaiseQueued();
    s.in_pass = true;
    bool dirty = false;
    // Checking the roots is enough because invalidation climbs to the top. The current list is
    // read, so roots added by handlers count too.
    for (auto& r : s.roots) dirty = dirty || !r.element->IsMeasureValid() || !r.element->IsArrangeValid();
    if (!dirty) break;
  }
}

void LayoutManager::QueueLoaded(const Ref<UIElement>& e, bool loaded) {
  if (dynamic_cast<FrameworkElement*>(e.get())) State().loaded.emplace_back(e, loaded);
}

void LayoutManager::QueueSizeChanged(const Ref<UIElement>& e, Size previous) {
  // Only the live tree raises SizeChanged (a detached tree laid out by hand
  // would otherwise queue for ever).
  if (e->IsLive() && dynamic_cast<FrameworkElement*>(e.get())) State().size_changed.emplace_back(e, previous);
}

namespace {
// Visits parents before children. The count is read again at each step and the child is held, so a
// handler may remove elements during the walk.
void RaiseLayoutUpdated(UIElement& e, int depth) {
  if (depth > 4096) return;
  if (auto* fe = dynamic_cast<FrameworkElement*>(&e); fe && !fe->LayoutUpdated.empty()) {
    fe->LayoutUpdated.invoke(nullptr, nullptr);
  }
  for (std::size_t i = 0; i < e.VisualChildCount(); ++i) {
    Ref<UIElement> c = e.VisualChild(i);
    RaiseLayoutUpdated(*c, depth + 1);
  }
}
}  // namespace

void LayoutManager::RaiseQueued() {
  auto& s = State();
  // The queues are emptied before any handler runs, so notices caused by handlers wait for the
  // next round and do not disturb this loop.
  auto sizes = std::move(s.size_changed);
  s.size_changed.clear();
  for (auto& [e, previous] : sizes) {
    auto* fe = static_cast<FrameworkElement*>(e.get());
    // The size may have returned to the old value since it was queued, and then there is nothing
    // to report.
    if (previous == fe->RenderSize()) continue;
    auto args = make<SizeChangedEventArgs>(previous, fe->RenderSize());
    args->OriginalSource(e);
    fe->SizeChanged.invoke(e, args);
  }
  auto loaded = std::move(s.loaded);
  s.loaded.clear();
  for (auto& [e, is_loaded] : loaded) {
    // An element added and removed before this point has both notices queued; Loaded is dropped
    // and Unloaded is raised.
    if (e->IsLive() != is_loaded) continue;  // went back meanwhile
    auto* fe = static_cast<FrameworkElement*>(e.get());
    auto args = make<RoutedEventArgs>();
    args->OriginalSource(e);
    (is_loaded ? fe->Loaded : fe->Unloaded).invoke(e, args);
  }
  auto roots = s.roots;
  for (auto& r : roots) RaiseLayoutUpdated(*r.element, 0);
}

}  // namespace platform::xaml

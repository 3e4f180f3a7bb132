// UIElement and FrameworkElement: the element tree, its layout pass, routed
// input events, focus and name lookup.
//
// Tree. Each element has one visual parent; containers (panels, borders,
// content controls, templates) add and remove their children through
// AddVisualChild / RemoveVisualChild. The logical parent (Parent()) is the
// element that holds the child as its content. An element is "live" while it
// is under a layout root (the window's content, an open popup): going live
// queues Loaded, leaving queues Unloaded; both are raised after the next
// layout pass, parents before children.
//
// Layout. Measure / Arrange with margins, Width/Height, Min/Max, alignment
// and Collapsed (no space), calling MeasureOverride / ArrangeOverride. A
// change of a property that affects layout invalidates the element and its
// ancestors; the layout manager of the UI thread runs one pass on the
// dispatcher after changes (or at once through UpdateLayout), then raises
// SizeChanged (when RenderSize moved), Loaded/Unloaded and LayoutUpdated.
// Sizes are not rounded to whole pixels.
//
// Input. Routed events bubble from the source through its visual ancestors
// until a handler marks them Handled; PointerEntered/Exited and
// PointerCaptureLost do not bubble. A class first sees an event through
// OnRoutedEvent, then the element's handlers run.
//
// Names. FindName looks in the element's namescope: the nearest ancestor (or
// itself) that starts a scope (a UserControl, a Page, a template's root,
// the root of the tree), searching its logical descendants without entering
// nested scopes.
//
// Threading: UI thread only. Failures: none thrown by the pass; handler
// exceptions leave through the call that raised the event.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/xaml/data/binding.h"
#include "platform/xaml/input/input.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/property_macros.h"

namespace platform::xaml {

class UIElement;
class FrameworkElement;
class ResourceDictionary;
class Style;

enum class RoutedEventId : std::int32_t {
  PointerPressed, PointerReleased, PointerMoved, PointerEntered, PointerExited, PointerCaptureLost,
  PointerCanceled, PointerWheelChanged, Tapped, DoubleTapped, RightTapped, Holding, KeyDown, KeyUp,
  GotFocus, LostFocus, DragEnter, DragLeave, DragOver, Drop,
};

template <class Args>
using RoutedEvent = Event<Ref<Object>, Ref<Args>>;

class SizeChangedEventArgs : public RoutedEventArgs {
 public:
  SizeChangedEventArgs(Size previous, Size now) : previous_(previous), new_(now) {}
  Size PreviousSize() const { return previous_; }
  Size NewSize() const { return new_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.SizeChangedEventArgs"; }

 private:
  Size previous_, new_;
};

class UIElement : public DependencyObject {
 public:
  UIElement();
  ~UIElement() override;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.UIElement")

  XAML_DP(xaml::Visibility, Visibility)
  XAML_DP(double, Opacity)
  XAML_DP(bool, IsHitTestVisible)
  // False: a tap on this element raises no Tapped (default true).
  XAML_DP(bool, IsTapEnabled)
  XAML_DP(bool, AllowDrop)
  XAML_DP_REF(media::Transform, RenderTransform)
  XAML_DP(Point, RenderTransformOrigin)
  XAML_DP_REF(media::Projection, Projection)
  XAML_DP_REF(media::CacheMode, CacheMode)

  // Layout.
  void Measure(Size available);
  void Arrange(Rect final_rect);
  Size DesiredSize() const { return desired_; }
  Size RenderSize() const { return render_size_; }
  void InvalidateMeasure();
  void InvalidateArrange();
  // Runs the layout pass now (for the whole tree this element is in).
  void UpdateLayout();
  bool IsMeasureValid() const { return !measure_dirty_; }
  bool IsArrangeValid() const { return !arrange_dirty_; }
  // Where the last arrange put this element in its parent's coordinates.
  Point VisualOffset() const { return offset_; }

  // The transform from this element's coordinates to `visual`'s (null: the
  // window). Answers a MatrixTransform.
  Ref<media::GeneralTransform> TransformToVisual(const Ref<UIElement>& visual) const;
  // This element's coordinates to the window's.
  Matrix ToRootMatrix() const;

  // Pointer capture.
  bool CapturePointer(const Ref<input::Pointer>& pointer);
  void ReleasePointerCapture(const Ref<input::Pointer>& pointer);
  void ReleasePointerCaptures();

  // Visual tree.
  UIElement* VisualParent() const { return visual_parent_; }
  std::size_t VisualChildCount() const { return visual_children_.size(); }
  const Ref<UIElement>& VisualChild(std::size_t i) const { return visual_children_[i]; }
  bool IsLive() const { return live_; }

  // Routed events.
  RoutedEvent<input::PointerRoutedEventArgs> PointerPressed, PointerReleased, PointerMoved, PointerEntered,
      PointerExited, PointerCaptureLost, PointerCanceled, PointerWheelChanged;
  RoutedEvent<input::TappedRoutedEventArgs> Tapped;
  RoutedEvent<input::DoubleTappedRoutedEventArgs> DoubleTapped;
  RoutedEvent<input::RightTappedRoutedEventArgs> RightTapped;
  RoutedEvent<input::HoldingRoutedEventArgs> Holding;
  RoutedEvent<input::KeyRoutedEventArgs> KeyDown, KeyUp;
  RoutedEvent<RoutedEventArgs> GotFocus, LostFocus;
  RoutedEvent<input::DragEventArgs> DragEnter, DragLeave, DragOver, Drop;

  // Raises a routed event from this element (sets OriginalSource, bubbles).
  void RaiseRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args);

  DependencyObject* InheritanceParent() const override { return visual_parent_; }
  void ForEachInheritanceChild(const std::function<void(DependencyObject&)>& fn) override;

  // Logical children for name lookup (by default the visual children).
  virtual void ForEachLogicalChild(const std::function<void(UIElement&)>& fn);
  // Whether this element starts a namescope of its own.
  virtual bool IsNameScopeBoundary() const { return is_template_root_; }
  void MarkTemplateRoot(bool v) { is_template_root_ = v; }

  // Layout roots (the window, popups) make their subtree live or not.
  void SetLive(bool live);

  // --- Redraw by regions ---
  // The window rectangle the renderer last drew this element in (with its
  // subtree for a Canvas), clipped by its ancestors; empty: never drawn.
  Rect LastDrawnBounds() const { return drawn_bounds_; }
  void LastDrawnBounds(Rect r) { drawn_bounds_ = r; }

 protected:
  virtual Size MeasureCore(Size available) = 0;
  virtual void ArrangeCore(Rect final_rect) = 0;
  // A class's own reaction to a routed event at this element (before the
  // element's handlers). May mark the arguments Handled.
  virtual void OnRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args) {
    (void)id;
    (void)args;
  }
  virtual void OnLiveChanged(bool live) { (void)live; }
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;

  void AddVisualChild(const Ref<UIElement>& child, std::size_t index = SIZE_MAX);
  // `hint`: where the child is likely to be among the visual children (a
  // panel's children collection knows it); looked for from the start when
  // it is not there.
  void RemoveVisualChild(const Ref<UIElement>& child, std::size_t hint = SIZE_MAX);
  void ClearVisualChildren();

  Size desired_;
  Size render_size_;
  Point offset_;

 private:
  friend class LayoutManager;
  friend class FrameworkElement;
  void InvokeHandlers(RoutedEventId id, const Ref<RoutedEventArgs>& args);

  UIElement* visual_parent_ = nullptr;
  std::vector<Ref<UIElement>> visual_children_;
  bool measure_dirty_ = true;
  bool arrange_dirty_ = true;
  bool has_measured_ = false;
  bool has_arranged_ = false;
  Size last_available_;
  Rect last_final_;
  bool live_ = false;
  bool is_template_root_ = false;
  bool in_measure_ = false;
  // --- Redraw by regions ---
  Rect drawn_bounds_{};
};

class FrameworkElement : public UIElement {
 public:
  FrameworkElement();
  ~FrameworkElement() override;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.FrameworkElement")

  XAML_DP(double, Width)
  XAML_DP(double, Height)
  XAML_DP(double, MinWidth)
  XAML_DP(double, MinHeight)
  XAML_DP(double, MaxWidth)
  XAML_DP(double, MaxHeight)
  XAML_DP(Thickness, Margin)
  XAML_DP(xaml::HorizontalAlignment, HorizontalAlignment)
  XAML_DP(xaml::VerticalAlignment, VerticalAlignment)
  XAML_DP(xaml::FlowDirection, FlowDirection)
  XAML_DP(String, Name)
  XAML_DP_REF(Object, Tag)
  static const Ref<DependencyProperty>& StyleProperty();
  Ref<xaml::Style> Style() const;
  void Style(Ref<xaml::Style> v);
  XAML_DP(double, ActualWidth)
  XAML_DP(double, ActualHeight)
  static const Ref<DependencyProperty>& DataContextProperty() { return data::DataContextProperty(); }
  Ref<Object> DataContext() const { return GetValue(DataContextProperty()); }
  void DataContext(Ref<Object> v) { SetValue(DataContextProperty(), std::move(v)); }

  // The element's resources (created on first use).
  Ref<ResourceDictionary> Resources();
  void Resources(Ref<ResourceDictionary> r);
  bool HasResources() const { return static_cast<bool>(resources_); }
  // The logical parent.
  FrameworkElement* Parent() const { return logical_parent_; }
  // The control whose template created this element, if any.
  DependencyObject* TemplatedParent() const { return templated_parent_; }
  void TemplatedParent(DependencyObject* p) { templated_parent_ = p; }

  // Searches the namescope's elements, then the named objects that are not
  // elements (brushes, transforms, visual states, column definitions) which
  // the markup loader registered on the scope's root.
  Ref<Object> FindName(const String& name);
  // Registers a named object of the namescope that this element roots. The
  // object is held weakly (the tree owns it); a later name replaces it.
  void RegisterScopeName(const String& name, const Ref<Object>& object);
  Ref<data::BindingExpression> SetBinding(const Ref<DependencyProperty>& dp, const Ref<data::Binding>& binding);
  Ref<data::BindingExpression> GetBindingExpression(const Ref<DependencyProperty>& dp) const;

  Event<Ref<Object>, Ref<RoutedEventArgs>> Loaded, Unloaded;
  Event<Ref<Object>, Ref<SizeChangedEventArgs>> SizeChanged;
  Event<Ref<Object>, Ref<Object>> LayoutUpdated;

  // Sets or clears the logical parent (containers call this).
  void SetLogicalParent(FrameworkElement* parent) { logical_parent_ = parent; }
  // Adds a content child: visual and logical parent (containers call this).
  void AddContentChild(const Ref<UIElement>& child, std::size_t index = SIZE_MAX);
  void RemoveContentChild(const Ref<UIElement>& child, std::size_t hint = SIZE_MAX);

 protected:
  virtual Size MeasureOverride(Size available);
  virtual Size ArrangeOverride(Size final_size);
  Size MeasureCore(Size available) override;
  void ArrangeCore(Rect final_rect) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  // Applies the style's setters as the style layer (see Style).
  virtual void ApplyStyle(const Ref<xaml::Style>& old_style, const Ref<xaml::Style>& new_style);
  // The implicit style for this element's type, looked up when it goes live.
  void OnLiveChanged(bool live) override;


 private:
  friend class LayoutManager;
  Ref<ResourceDictionary> resources_;
  FrameworkElement* logical_parent_ = nullptr;
  DependencyObject* templated_parent_ = nullptr;
  bool implicit_style_ = false;
  std::unique_ptr<std::vector<std::pair<String, WeakRef<Object>>>> scope_names_;
};

class VisualTreeHelper {
 public:
  static Ref<DependencyObject> GetParent(const Ref<DependencyObject>& reference);
  static std::int32_t GetChildrenCount(const Ref<DependencyObject>& reference);
  static Ref<DependencyObject> GetChild(const Ref<DependencyObject>& reference, std::int32_t index);
  // Elements under `window_point`, topmost first, within `subtree`.
  static std::vector<Ref<UIElement>> FindElementsInHostCoordinates(Point window_point, const Ref<UIElement>& subtree);
};

// Focus of the UI thread.
class FocusManager {
 public:
  static Ref<Object> GetFocusedElement();
  // Moves focus (raising LostFocus then GotFocus, both bubbling).
  static void SetFocusedElement(const Ref<UIElement>& element, FocusState state);
};

// The layout roots of the UI thread and its pass.
class LayoutManager {
 public:
  using Placement = std::function<Rect()>;
  // A root laid out at the rectangle `placement` answers (width or height
  // infinite: the root's desired size is used).
  static void AddRoot(const Ref<UIElement>& root, Placement placement);
  static void RemoveRoot(const UIElement* root);
  // Runs the pass now.
  static void UpdateLayout();
  // Posts one pass to the UI dispatcher (if any and none is pending).
  static void SchedulePass();
  // Passes run so far (diagnostics and tests).
  static std::uint64_t PassCount();
  static void QueueLoaded(const Ref<UIElement>& e, bool loaded);
  static void QueueSizeChanged(const Ref<UIElement>& e, Size previous);
  // Every element that was not removed from the tree gets LayoutUpdated.
  static void RaiseQueued();
};

}  // namespace platform::xaml

// Control, templates and content: Control (enabled state, focus, template
// application, the font and brush properties), ContentPresenter,
// ContentControl, UserControl.
//
// A Control with a Template builds the template's tree at its first measure
// (or ApplyTemplate), makes it its one visual child and a namescope of its
// own (GetTemplateChild), marks each element's TemplatedParent and calls
// OnApplyTemplate. Without a template a ContentControl shows its content
// itself: an element as it is, other content through ContentTemplate (the
// template's root gets the content as DataContext) or as a TextBlock with its
// text. IsEnabled is effective only while every ancestor control is enabled.
// UI thread only.
#pragma once

#include "platform/xaml/style.h"
#include "platform/xaml/text_measurer.h"

namespace platform::xaml::controls {

class Control : public FrameworkElement {
 public:
  Control();
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.Control")
  XAML_DP(bool, IsEnabled)
  XAML_DP(bool, IsTabStop)
  XAML_DP(std::int32_t, TabIndex)
  XAML_DP(xaml::FocusState, FocusState)
  XAML_DP_REF(ControlTemplate, Template)
  XAML_DP_REF(media::Brush, Foreground)
  XAML_DP_REF(media::Brush, Background)
  XAML_DP_REF(media::Brush, BorderBrush)
  XAML_DP(Thickness, BorderThickness)
  XAML_DP(Thickness, Padding)
  XAML_DP(double, FontSize)
  XAML_DP_REF(media::FontFamily, FontFamily)
  XAML_DP(xaml::FontWeight, FontWeight)
  XAML_DP(xaml::FontStyle, FontStyle)
  XAML_DP(xaml::HorizontalAlignment, HorizontalContentAlignment)
  XAML_DP(xaml::VerticalAlignment, VerticalContentAlignment)

  // Enabled here and in every ancestor control.
  bool IsEffectivelyEnabled() const;
  // Moves focus here; false when the control cannot take it (disabled,
  // collapsed, not a tab stop).
  bool Focus(xaml::FocusState state);
  // Builds the template's tree now if it is not built; answers whether a
  // new tree was built.
  bool ApplyTemplate();
  // A named element of the applied template, or null.
  Ref<DependencyObject> GetTemplateChild(const String& name) const;
  const Ref<UIElement>& TemplateRoot() const { return template_root_; }

  Event<Ref<Object>, Ref<DependencyPropertyChangedEventArgs>> IsEnabledChanged;

 protected:
  virtual void OnApplyTemplate() {}
  Size MeasureOverride(Size available) override;
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void OnRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args) override;
  // Routed-event hooks for subclasses (the platform's On... methods).
  virtual void OnPointerPressed(const Ref<input::PointerRoutedEventArgs>&) {}
  virtual void OnPointerReleased(const Ref<input::PointerRoutedEventArgs>&) {}
  virtual void OnPointerEntered(const Ref<input::PointerRoutedEventArgs>&) {}
  virtual void OnPointerExited(const Ref<input::PointerRoutedEventArgs>&) {}
  virtual void OnPointerCaptureLost(const Ref<input::PointerRoutedEventArgs>&) {}
  virtual void OnTapped(const Ref<input::TappedRoutedEventArgs>&) {}
  virtual void OnKeyDown(const Ref<input::KeyRoutedEventArgs>&) {}
  virtual void OnKeyUp(const Ref<input::KeyRoutedEventArgs>&) {}
  virtual void OnGotFocus(const Ref<RoutedEventArgs>&) {}
  virtual void OnLostFocus(const Ref<RoutedEventArgs>&) {}
  // The template's tree was removed (a new Template was set).
  void ClearTemplate();
  // Enabled state of ancestors changed: subclasses may refresh.
  void NotifyEnabledChanged();

  Ref<UIElement> template_root_;
  bool template_applied_ = false;
};

// Shows a content object: the element itself, a template's tree or text.
class ContentPresenter : public FrameworkElement {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ContentPresenter")
  XAML_DP_REF(Object, Content)
  XAML_DP_REF(DataTemplate, ContentTemplate)
  XAML_DP(double, FontSize)
  const Ref<UIElement>& Presented() const { return presented_; }

 protected:
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void ForEachLogicalChild(const std::function<void(UIElement&)>& fn) override;

 private:
  void Rebuild();
  Ref<UIElement> presented_;
};

class ContentControl : public Control {
 public:
  ContentControl() = default;
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.ContentControl")
  XAML_DP_REF(Object, Content)
  XAML_DP_REF(DataTemplate, ContentTemplate)
  XAML_DP_REF(DataTemplateSelector, ContentTemplateSelector)

 protected:
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
  void ForEachLogicalChild(const std::function<void(UIElement&)>& fn) override;
  virtual void OnContentChanged(const Ref<Object>& old_content, const Ref<Object>& new_content) {
    (void)old_content;
    (void)new_content;
  }
  void OnApplyTemplate() override;
  // Rebuilds the shown content (no template).
  void ShowContent();

 private:
  Ref<UIElement> presented_;
};

class UserControl : public Control {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Controls.UserControl")
  XAML_DP_REF(UIElement, Content)
  bool IsNameScopeBoundary() const override { return true; }

 protected:
  void OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) override;
};

// Builds a text element for content that is not an element.
Ref<UIElement> MakeTextContent(const Ref<Object>& content);
// Shows `content` under `host` in place of `*current` (shared by the
// presenters).
void PresentContent(FrameworkElement* host, Ref<UIElement>* current, const Ref<Object>& content,
                    const Ref<DataTemplate>& content_template);

}  // namespace platform::xaml::controls

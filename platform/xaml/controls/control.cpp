/*
 * Builds and tears down a control's template tree, decides which element stands for a piece of
 * content, and keeps enabled state and focus in step. Measuring leads to ApplyTemplate, which
 * loads the tree, attaches it, marks it, binds its presenters and last calls the OnApplyTemplate
 * hook; a new Template removes that tree, so the next measure builds another. Presenters and
 * content controls share PresentContent, which swaps the old shown element for the new one. An
 * element has one visual parent at a time, so a content control given a template lets go of its
 * element before the template's presenter takes it.
 */
#include "platform/xaml/controls/control.h"

#include "platform/xaml/controls/layout_property_options.h"
#include "platform/xaml/controls/text.h"

namespace platform::xaml::controls {
namespace {

// Sets TemplatedParent through one template's tree, or clears it when `parent` is null. The
// element passed in is marked and entered even when it is a control; below it a nested control is
// marked but not entered.
void MarkTemplatedParent(UIElement& e, DependencyObject* parent, int depth) {
  // The cap bounds the recursion; elements more than 4096 levels down keep the parent they had.
  if (depth > 4096) return;
  if (auto* fe = dynamic_cast<FrameworkElement*>(&e)) fe->TemplatedParent(parent);
  for (std::size_t i = 0; i < e.VisualChildCount(); ++i) {
    Ref<UIElement> c = e.VisualChild(i);
    if (dynamic_cast<Control*>(c.get())) {
      if (auto* fe = dynamic_cast<FrameworkElement*>(c.get())) fe->TemplatedParent(parent);
      continue;  // a nested control's own template belongs to it
    }
    MarkTemplatedParent(*c, parent, depth + 1);
  }
}

// Presenters in a template show the templated parent's content.
void BindPresenters(UIElement& e, ContentControl* owner, int depth) {
  (void)owner;
  if (depth > 4096) return;
  // A presenter ends the descent on its branch, since what lies below it is content and not
  // template.
  if (auto* p = dynamic_cast<ContentPresenter*>(&e)) {
    // A Content the template gave the presenter wins; the binding fills in only where there is no
    // local value. ContentTemplate is decided separately in the next block.
    if (!p->HasLocalValue(ContentPresenter::ContentProperty())) {
      auto b = make<data::Binding>();
      b->Path(u"Content");
      b->RelativeSource(make<data::RelativeSource>(data::RelativeSourceMode::TemplatedParent));
      p->SetBinding(ContentPresenter::ContentProperty(), b);
    }
    if (!p->HasLocalValue(ContentPresenter::ContentTemplateProperty())) {
      auto b = make<data::Binding>();
      b->Path(u"ContentTemplate");
      b->RelativeSource(make<data::RelativeSource>(data::RelativeSourceMode::TemplatedParent));
      p->SetBinding(ContentPresenter::ContentTemplateProperty(), b);
    }
    return;
  }
  for (std::size_t i = 0; i < e.VisualChildCount(); ++i) {
    Ref<UIElement> c = e.VisualChild(i);
    // Presenters inside a nested control belong to that control's own template and are left to it.
    if (dynamic_cast<Control*>(c.get())) continue;
    BindPresenters(*c, owner, depth + 1);
  }
}
}  // namespace

// --- Control ---

XAML_DEFINE_DP(Control, IsEnabled, u"Boolean", box(true))
XAML_DEFINE_DP(Control, IsTabStop, u"Boolean", box(true))
XAML_DEFINE_DP(Control, TabIndex, u"Int32", box(std::int32_t{2147483647}))
XAML_DEFINE_DP(Control, FocusState, u"Windows.UI.Xaml.FocusState", box(FocusState::Unfocused))
XAML_DEFINE_DP_EX(Control, Template, u"Windows.UI.Xaml.Controls.ControlTemplate", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP_SHARED(Control, Foreground, u"Windows.UI.Xaml.Media.Brush", nullptr, PropertyEffect::None)
XAML_DEFINE_DP(Control, Background, u"Windows.UI.Xaml.Media.Brush", nullptr)
XAML_DEFINE_DP(Control, BorderBrush, u"Windows.UI.Xaml.Media.Brush", nullptr)
XAML_DEFINE_DP_EX(Control, BorderThickness, u"Windows.UI.Xaml.Thickness", box(Thickness{}), kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(Control, Padding, u"Windows.UI.Xaml.Thickness", box(Thickness{}), kAffectsMeasure, nullptr)
XAML_DEFINE_DP_SHARED(Control, FontSize, u"Double", box(14.667), PropertyEffect::Measure)
XAML_DEFINE_DP_SHARED(Control, FontFamily, u"Windows.UI.Xaml.Media.FontFamily", nullptr, PropertyEffect::Measure)
XAML_DEFINE_DP_SHARED(Control, FontWeight, u"Windows.UI.Text.FontWeight", box(FontWeights::Normal()),
                      PropertyEffect::Measure)
XAML_DEFINE_DP_SHARED(Control, FontStyle, u"Windows.UI.Text.FontStyle", box(FontStyle::Normal), PropertyEffect::Measure)
XAML_DEFINE_DP(Control, HorizontalContentAlignment, u"Windows.UI.Xaml.HorizontalAlignment",
               box(HorizontalAlignment::Left))
XAML_DEFINE_DP(Control, VerticalContentAlignment, u"Windows.UI.Xaml.VerticalAlignment", box(VerticalAlignment::Top))

Control::Control() = default;

Control::~Control() {
  // A template tree kept elsewhere must not point back at this control.
  if (template_root_) MarkTemplatedParent(*template_root_, nullptr, 0);
}

// Walks up the visual tree from this control and stops at the first disabled control; elements of
// other kinds have no say. An enabled button in a disabled list keeps IsEnabled true while this
// answers false.
bool Control::IsEffectivelyEnabled() const {
  for (const UIElement* e = this; e; e = e->VisualParent()) {
    if (auto* c = dynamic_cast<const Control*>(e); c && !c->IsEnabled()) return false;
  }
  return true;
}

bool Control::Focus(xaml::FocusState state) {
  // Unfocused is refused as an argument, while a control that cannot take focus just answers
  // false.
  if (state == xaml::FocusState::Unfocused) throw InvalidArgumentException();
  if (!IsEffectivelyEnabled() || !IsTabStop() || Visibility() == Visibility::Collapsed) return false;
  auto old = as<Control>(FocusManager::GetFocusedElement());
  // The old holder is reset before this control's state is set, so the two do not both report
  // focus. If this control already has focus, the step is skipped and only the kind of focus
  // changes.
  if (old && old.get() != this) old->FocusState(xaml::FocusState::Unfocused);
  FocusState(state);
  FocusManager::SetFocusedElement(Ref<UIElement>(this), state);
  return true;
}

bool Control::ApplyTemplate() {
  if (template_applied_) return false;
  auto t = Template();
  if (!t) return false;
  auto root = t->LoadContent();
  // Set even when the template yields no tree, so later measures do not load it again;
  // ClearTemplate resets it.
  template_applied_ = true;
  if (!root) return false;
  root->MarkTemplateRoot(true);
  template_root_ = root;
  AddVisualChild(root, 0);
  // The marks come before BindPresenters because those bindings find their source through
  // TemplatedParent. The hook runs last, when GetTemplateChild can already find the named
  // elements.
  MarkTemplatedParent(*root, this, 0);
  if (auto* cc = dynamic_cast<ContentControl*>(this)) BindPresenters(*root, cc, 0);
  OnApplyTemplate();
  return true;
}

// Resetting the flag together with the root is what lets the next ApplyTemplate load the current
// Template; with the flag left set it would return at once.
void Control::ClearTemplate() {
  if (template_root_) RemoveVisualChild(template_root_);
  template_root_ = nullptr;
  template_applied_ = false;
}

Ref<DependencyObject> Control::GetTemplateChild(const String& name) const {
  if (!template_root_) return nullptr;
  // FindName is looked up on a FrameworkElement, so a root of another kind gives null.
  auto fe = as<FrameworkElement>(template_root_);
  return fe ? as<DependencyObject>(fe->FindName(name)) : nullptr;
}

Size Control::MeasureOverride(Size available) {
  // The tree must exist before the base class measures. On later passes this returns at once
  // because of `template_applied_`.
  ApplyTemplate();
  return FrameworkElement::MeasureOverride(available);
}

// Raises IsEnabledChanged on the controls below this one, not on this control. The args are null
// because no property of theirs changed; a handler can ask IsEffectivelyEnabled for the result.
void Control::NotifyEnabledChanged() {
  std::function<void(UIElement&, int)> walk = [&](UIElement& e, int depth) {
    if (depth > 4096) return;
    for (std::size_t i = 0; i < e.VisualChildCount(); ++i) {
      // The reference keeps the child alive while its handlers run, and the child count is read
      // again each round because a handler may change the tree.
      Ref<UIElement> c = e.VisualChild(i);
      if (auto* ctl = dynamic_cast<Control*>(c.get())) {
        ctl->IsEnabledChanged.invoke(c, nullptr);
      }
      walk(*c, depth + 1);
    }
  };
  walk(*this, 0);
}

void Control::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  FrameworkElement::OnPropertyChanged(e);
  if (e.Property() == TemplateProperty()) {
    // The old tree goes at once, while the new one waits for the measure requested here.
    ClearTemplate();
    InvalidateMeasure();
  } else if (e.Property() == IsEnabledProperty()) {
    Ref<DependencyPropertyChangedEventArgs> args =
        make<DependencyPropertyChangedEventArgs>(e.Property(), e.OldValue(), e.NewValue());
    // The control's own event carries the old and new values and comes before the events of its
    // descendants.
    IsEnabledChanged.invoke(Ref<Object>(this), args);
    NotifyEnabledChanged();
    // A control that is disabled gives up the focus it holds. IsEnabled is read again because a
    // handler above may have switched it back.
    if (!IsEnabled() && FocusManager::GetFocusedElement().get() == static_cast<Object*>(this)) {
      FocusState(xaml::FocusState::Unfocused);
      FocusManager::SetFocusedElement(nullptr, xaml::FocusState::Unfocused);
    }
  }
}

void Control::OnRoutedEvent(RoutedEventId id, const Ref<RoutedEventArgs>& args) {
  // The class hooks see events raised at this control (not bubbled ones),
  // as the platform's On... methods do for their own element, and only
  // while the control is enabled.
  if (args->OriginalSource().get() != static_cast<Object*>(this)) return;
  const bool enabled = IsEffectivelyEnabled();
  // The casts below are unchecked: whoever raises an event must pair each id with the args type
  // its case names.
  switch (id) {
    case RoutedEventId::PointerPressed:
      if (enabled) OnPointerPressed(Ref<input::PointerRoutedEventArgs>(static_cast<input::PointerRoutedEventArgs*>(args.get())));
      break;
    case RoutedEventId::PointerReleased:
      if (enabled) OnPointerReleased(Ref<input::PointerRoutedEventArgs>(static_cast<input::PointerRoutedEventArgs*>(args.get())));
      break;
    // Entering, leaving, capture loss and focus changes go through even while disabled, so a
    // subclass that tracks hover or a press still hears when it ends.
    case RoutedEventId::PointerEntered:
      OnPointerEntered(Ref<input::PointerRoutedEventArgs>(static_cast<input::PointerRoutedEventArgs*>(args.get())));
      break;
    case RoutedEventId::PointerExited:
      OnPointerExited(Ref<input::PointerRoutedEventArgs>(static_cast<input::PointerRoutedEventArgs*>(args.get())));
      break;
    case RoutedEventId::PointerCaptureLost:
      OnPointerCaptureLost(Ref<input::PointerRoutedEventArgs>(static_cast<input::PointerRoutedEventArgs*>(args.get())));
      break;
    case RoutedEventId::Tapped:
      if (enabled) OnTapped(Ref<input::TappedRoutedEventArgs>(static_cast<input::TappedRoutedEventArgs*>(args.get())));
      break;
    case RoutedEventId::KeyDown:
      if (enabled) OnKeyDown(Ref<input::KeyRoutedEventArgs>(static_cast<input::KeyRoutedEventArgs*>(args.get())));
      break;
    case RoutedEventId::KeyUp:
      if (enabled) OnKeyUp(Ref<input::KeyRoutedEventArgs>(static_cast<input::KeyRoutedEventArgs*>(args.get())));
      break;
    case RoutedEventId::GotFocus: OnGotFocus(args); break;
    case RoutedEventId::LostFocus: OnLostFocus(args); break;
    default: break;
  }
}

// --- content ---

Ref<UIElement> MakeTextContent(const Ref<Object>& content) {
  auto t = make<TextBlock>();
  // Null content gives an empty text block, not a null result.
  t->Text(content ? content->ToString() : String());
  return t;
}

// Takes down what `*current` holds, then picks the first that fits: the content as an element, the
// template's tree, or text. `*current` ends null when nothing was put up, so the caller's field
// names just what this host shows.
void PresentContent(FrameworkElement* host, Ref<UIElement>* current, const Ref<Object>& content,
                    const Ref<DataTemplate>& content_template) {
  // The field is cleared before the removal, so a call made during the removal finds no stale
  // element. An element that has since moved to another parent is left there.
  if (*current) {
    Ref<UIElement> old = *current;
    *current = nullptr;
    // Content elements keep their logical parent (the content control).
    if (old->VisualParent() == host) host->RemoveContentChild(old);
  }
  // Null content with a template still loads the template, with a null data context.
  if (!content && !content_template) return;
  Ref<UIElement> shown;
  if (auto e = as<UIElement>(content)) {
    shown = e;
  } else if (content_template) {
    shown = content_template->LoadContent();
    if (shown) shown->MarkTemplateRoot(true);  // a template's tree is a namescope
    if (auto fe = as<FrameworkElement>(shown)) fe->DataContext(content);
  } else {
    shown = MakeTextContent(content);
  }
  if (!shown) return;
  // The element stays with its present parent and `*current` stays null; a later call tries again.
  if (shown->VisualParent() != nullptr) return;  // shown elsewhere already
  host->AddContentChild(shown);
  *current = shown;
}

XAML_DEFINE_DP_EX(ContentPresenter, Content, u"Object", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(ContentPresenter, ContentTemplate, u"Windows.UI.Xaml.DataTemplate", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP(ContentPresenter, FontSize, u"Double", box(14.667))

void ContentPresenter::Rebuild() { PresentContent(this, &presented_, Content(), ContentTemplate()); }

void ContentPresenter::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  FrameworkElement::OnPropertyChanged(e);
  // The two properties change one at a time, so setting both rebuilds twice and the second result
  // replaces the first.
  if (e.Property() == ContentProperty() || e.Property() == ContentTemplateProperty()) Rebuild();
}

void ContentPresenter::ForEachLogicalChild(const std::function<void(UIElement&)>& fn) {
  // In a template the content belongs to the scope of whoever set it.
  if (presented_ && !TemplatedParent()) fn(*presented_);
}

XAML_DEFINE_DP_EX(ContentControl, Content, u"Object", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP_EX(ContentControl, ContentTemplate, u"Windows.UI.Xaml.DataTemplate", nullptr, kAffectsMeasure, nullptr)
XAML_DEFINE_DP(ContentControl, ContentTemplateSelector, u"Windows.UI.Xaml.Controls.DataTemplateSelector", nullptr)

ContentControl::~ContentControl() {
  // The content may outlive this control, so its back pointer is cleared, unless another parent
  // has taken it over.
  if (auto c = as<FrameworkElement>(Content()); c && c->Parent() == this) c->SetLogicalParent(nullptr);
}

void ContentControl::ShowContent() {
  // The element is released here because PresentContent passes over one that still has a visual
  // parent, and the template's presenter could then not show it.
  if (Template()) {
    if (presented_) {
      Ref<UIElement> old = presented_;
      presented_ = nullptr;
      if (old->VisualParent() == this) RemoveContentChild(old);
    }
    return;  // the template's presenter shows it
  }
  auto tmpl = ContentTemplate();
  // An explicit ContentTemplate wins; the selector is asked only without one.
  if (!tmpl && ContentTemplateSelector()) tmpl = ContentTemplateSelector()->SelectTemplate(Content(), Ref<DependencyObject>(this));
  PresentContent(this, &presented_, Content(), tmpl);
}

void ContentControl::OnApplyTemplate() { ShowContent(); }

void ContentControl::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  // The base class goes first: on a Template change it removes the old tree before ShowContent
  // runs.
  Control::OnPropertyChanged(e);
  if (e.Property() == ContentProperty()) {
    // The new element gets its logical parent before ShowContent puts it in the visual tree.
    // OnContentChanged comes last and sees the finished state.
    if (auto old = as<FrameworkElement>(e.OldValue()); old && old->Parent() == this) old->SetLogicalParent(nullptr);
    if (auto now = as<FrameworkElement>(e.NewValue())) now->SetLogicalParent(this);
    ShowContent();
    OnContentChanged(e.OldValue(), e.NewValue());
  } else if (e.Property() == ContentTemplateProperty() || e.Property() == ContentTemplateSelectorProperty() ||
             e.Property() == TemplateProperty()) {
    ShowContent();
  }
}

void ContentControl::ForEachLogicalChild(const std::function<void(UIElement&)>& fn) {
  // Element content is reported even when a template's presenter shows it; otherwise the tree or
  // text built here stands in.
  if (auto e = as<UIElement>(Content())) fn(*e);
  else if (presented_) fn(*presented_);
}

XAML_DEFINE_DP_EX(UserControl, Content, u"Windows.UI.Xaml.UIElement", nullptr, kAffectsMeasure, nullptr)

void UserControl::OnPropertyChanged(const DependencyPropertyChangedEventArgs& e) {
  Control::OnPropertyChanged(e);
  if (e.Property() != ContentProperty()) return;
  // The old element leaves before the new one enters, and a null on either side skips that step.
  if (auto old = as<UIElement>(e.OldValue())) RemoveContentChild(old);
  if (auto now = as<UIElement>(e.NewValue())) AddContentChild(now);
}

}  // namespace platform::xaml::controls

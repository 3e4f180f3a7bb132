#include "GUI/Controls/templated_list_view.h"

#include "platform/xaml/ui_element.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

constexpr const char16_t* kScrollViewerType = u"Windows.UI.Xaml.Controls.ScrollViewer";

}  // namespace

const Ref<xaml::DependencyProperty>& TemplatedListView::ScrollOffsetProperty() {
  static const Ref<xaml::DependencyProperty> property = xaml::DependencyProperty::Register(
      u"ScrollOffset", xaml::TypeName{u"Double", xaml::interop::TypeKind::Primitive},
      xaml::TypeName{kTypeName, xaml::interop::TypeKind::Custom},
      xaml::PropertyMetadata::Create(nullptr, &TemplatedListView::OnScrollOffsetChanged));
  return property;
}

// Registered while the program starts, as the platform's static
// registrations are, so that lookup by name finds it.
[[maybe_unused]] static const bool kScrollOffsetRegistered = (TemplatedListView::ScrollOffsetProperty(), true);

void TemplatedListView::OnScrollOffsetChanged(const Ref<xaml::DependencyObject>& sender,
                                              const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  if (!e || e->Property() != ScrollOffsetProperty()) return;
  auto list = platform::safe_cast<TemplatedListView>(sender);
  if (!list) return;
  // The viewer's offset is always a Double; anything else (a cleared
  // value, a stray SetValue) is not an offset and changes nothing.
  auto offset = platform::try_unbox<double>(e->NewValue());
  if (!offset) return;
  list->ScrollOffset(*offset);
}

TemplatedListView::TemplatedListView() {
  AnimationMinHeight(0.0);
  AnimationMaxHeight(0.0);
  EnableColorAnimation(false);
  EnableHeightAnimation(false);
  EnableItemChangeAnimation(true);
  EnableColorAlternate(false);
  AnimationMinColor(xaml::Color::FromArgb(0, 255, 255, 255));
  AnimationMaxColor(xaml::Color::FromArgb(220, 218, 222, 227));
  AlternateMinColor(xaml::Color::FromArgb(0, 255, 255, 255));
}

TemplatedListView::~TemplatedListView() = default;

void TemplatedListView::ScrollOffset(double value) {
  scroll_offset_ = value;
  ScrollOffsetChanged.invoke(Ref<platform::Object>(this), scroll_offset_);
}

void TemplatedListView::SelectedTemplatedItem(Ref<platform::Object> row) {
  if (row) {
    if (row == selected_) return;
    selected_ = std::move(row);
    if (auto* r = AsTemplatedRow(selected_)) r->IsSelected(true);
    return;
  }
  if (auto* r = AsTemplatedRow(selected_)) r->IsSelected(false);
  selected_ = nullptr;
}

void TemplatedListView::RaisePropertyChanged(const String& name) {
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

Ref<controls::ScrollViewer> TemplatedListView::FindScrollViewer(const Ref<xaml::DependencyObject>& element) {
  if (!element) return nullptr;
  const std::int32_t count = xaml::VisualTreeHelper::GetChildrenCount(element);
  for (std::int32_t i = 0; i < count; ++i) {
    auto child = xaml::VisualTreeHelper::GetChild(element, i);
    if (!child) continue;
    if (child->GetRuntimeClassName() == kScrollViewerType) return platform::as<controls::ScrollViewer>(child);
    if (auto found = FindScrollViewer(child)) return found;
  }
  return nullptr;
}

void TemplatedListView::OnApplyTemplate() {
  ListView::OnApplyTemplate();
  AttachScrollViewer();
}

void TemplatedListView::HostPanel(const Ref<controls::Panel>& panel) {
  ListView::HostPanel(panel);
  AttachScrollViewer();
}

void TemplatedListView::AttachScrollViewer() {
  VerticalScrollViewer(FindScrollViewer(Ref<xaml::DependencyObject>(this)));
  if (!scroll_viewer_) return;
  auto binding = platform::make<xaml::data::Binding>();
  binding->Source(scroll_viewer_);
  binding->Path(String(u"VerticalOffset"));
  xaml::data::BindingOperations::SetBinding(this, ScrollOffsetProperty(), binding);
}

}  // namespace GUI

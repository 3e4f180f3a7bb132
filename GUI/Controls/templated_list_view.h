// GUI::TemplatedListView: the list control through which the contact list,
// the chat history and most list pages show rows of the row interface
// ITemplatedListViewDataItem. This part holds the control's settings (plain
// stores that raise nothing; they take effect from the next row prepared,
// selected or deselected), its selected row, its scroll members and its
// three events:
//  - ScrollOffset: the setter stores the value and raises
//    ScrollOffsetChanged (list, value) on every call, also for an unchanged
//    value; setting it does not scroll. The "ScrollOffset" dependency
//    property (Double, null default) hands every new Double value to that
//    setter; a null value or one of another type is ignored. Once the list
//    has its scroll viewer (from its template, or the one it hosts its
//    panel in when it has none) the dependency property is bound to the
//    viewer's VerticalOffset, so every vertical scroll raises the event.
//  - VerticalScrollViewer: the viewer found (depth first, a child before
//    its descendants, exact type name "Windows.UI.Xaml.Controls.ScrollViewer").
//  - SelectedTemplatedItem: a row given is held and told it is selected
//    (the former row is released untouched); null tells the held row it is
//    no longer selected. Raises nothing.
//  - PropertyChanged is raised by none of these members.
// The row styles, row selection and the row indexes belong to the list's
// row logic. UI thread only; failures of platform calls propagate.
#pragma once

#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/app/typed_event.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/data/binding.h"

namespace GUI {

class TemplatedListView : public platform::xaml::controls::ListView, public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.TemplatedListView";

  TemplatedListView();
  ~TemplatedListView() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  // The "ScrollOffset" dependency property and its change handler.
  static const platform::Ref<platform::xaml::DependencyProperty>& ScrollOffsetProperty();
  static void OnScrollOffsetChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                                    const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e);

  double ScrollOffset() const { return scroll_offset_; }
  void ScrollOffset(double value);
  const platform::Ref<platform::xaml::controls::ScrollViewer>& VerticalScrollViewer() const { return scroll_viewer_; }
  void VerticalScrollViewer(platform::Ref<platform::xaml::controls::ScrollViewer> viewer) {
    scroll_viewer_ = std::move(viewer);
  }
  // The selected row (an ITemplatedListViewDataItem), or null.
  const platform::Ref<platform::Object>& SelectedTemplatedItem() const { return selected_; }
  void SelectedTemplatedItem(platform::Ref<platform::Object> row);

  bool EnableColorAnimation() const { return enable_color_animation_; }
  void EnableColorAnimation(bool v) { enable_color_animation_ = v; }
  bool EnableHeightAnimation() const { return enable_height_animation_; }
  void EnableHeightAnimation(bool v) { enable_height_animation_ = v; }
  bool EnableColorAlternate() const { return enable_color_alternate_; }
  void EnableColorAlternate(bool v) { enable_color_alternate_ = v; }
  double AnimationMinHeight() const { return animation_min_height_; }
  void AnimationMinHeight(double v) { animation_min_height_ = v; }
  double AnimationMaxHeight() const { return animation_max_height_; }
  void AnimationMaxHeight(double v) { animation_max_height_ = v; }
  platform::xaml::Color AnimationMinColor() const { return animation_min_color_; }
  void AnimationMinColor(platform::xaml::Color v) { animation_min_color_ = v; }
  platform::xaml::Color AlternateMinColor() const { return alternate_min_color_; }
  void AlternateMinColor(platform::xaml::Color v) { alternate_min_color_ = v; }
  platform::xaml::Color AnimationMaxColor() const { return animation_max_color_; }
  void AnimationMaxColor(platform::xaml::Color v) { animation_max_color_ = v; }
  bool EnableItemChangeAnimation() const { return enable_item_change_animation_; }
  void EnableItemChangeAnimation(bool v) { enable_item_change_animation_ = v; }

  // Raised by the ScrollOffset setter with the list and the offset.
  TypedEvent<double> ScrollOffsetChanged;
  // Raised by the row selection with the rows taken out and put in.
  TypedEvent<platform::Ref<platform::xaml::controls::SelectionChangedEventArgs>> TemplatedSelectionChanged;

  // Raises PropertyChanged with the list as sender.
  void RaisePropertyChanged(const platform::String& name);

  // The first scroll viewer below `element` (see above), or null.
  static platform::Ref<platform::xaml::controls::ScrollViewer> FindScrollViewer(
      const platform::Ref<platform::xaml::DependencyObject>& element);

 protected:
  void OnApplyTemplate() override;
  void HostPanel(const platform::Ref<platform::xaml::controls::Panel>& panel) override;

 private:
  // Takes the scroll viewer below the list and binds ScrollOffset to it.
  void AttachScrollViewer();

  double scroll_offset_ = 0.0;
  platform::Ref<platform::Object> selected_;
  platform::Ref<platform::xaml::controls::ScrollViewer> scroll_viewer_;
  bool enable_color_animation_ = false;
  bool enable_height_animation_ = false;
  bool enable_color_alternate_ = false;
  double animation_min_height_ = 0.0;
  double animation_max_height_ = 0.0;
  platform::xaml::Color animation_min_color_{};
  platform::xaml::Color alternate_min_color_{};
  platform::xaml::Color animation_max_color_{};
  bool enable_item_change_animation_ = true;
};

}  // namespace GUI

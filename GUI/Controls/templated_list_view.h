// GUI::TemplatedListView: the list control through which the contact list,
// the chat history and most list pages show rows of the row interface
// ITemplatedListViewDataItem.
//  - Styles: the owner registers the row Styles by name (AddStyle) before
//    the rows are shown; each container preparation looks the row's
//    GetStyleName up again, so a recycled container takes its new row's
//    Style (an unregistered name gives none).
//  - Selection: the list keeps one selected row of its own, flagged on the
//    row (IsSelected) and in SelectedTemplatedItem, and cancels every
//    selection of the base list at once (a tap thus becomes SelectItem of
//    the tapped row). Selecting a row deselects the former one and raises
//    one TemplatedSelectionChanged (removed, added); re-selecting a row or
//    selecting one that is not selectable does nothing; DeselectItem of a
//    selectable row raises the event even when the row was not selected.
//    Selection is shown by the row's DefaultColor and DefaultHeight, which
//    the list assigns from its colour and height settings (the row's Style
//    animates them).
//  - Alternate colouring: rows at even positions AlternateMinColor, odd
//    ones (or a container whose position is unknown) AnimationMinColor.
//  - Indexes: the containers now prepared (by container identity) and the
//    rows now shown, by key (the first row prepared under a key; a key
//    leaves only with that very row). A reset of the items empties both
//    of everything but the containers already prepared for the new items.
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
//  - An empty list is disabled; with EnableItemChangeAnimation off, changes
//    of the items are not passed to the base list's own handling.
//  - PropertyChanged is raised by none of the list's own members.
// Dispose releases the indexes, the Styles, the selected row and the
// viewer; the list's own operations then throw ObjectDisposedException,
// while the base list's calls do the base work only.
// UI thread only; failures of platform calls propagate.
#pragma once

#include <unordered_map>

#include "GUI/Controls/row_style_table.h"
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

  // Registers (or replaces) the row Style of that name.
  void AddStyle(const platform::String& name, platform::Ref<platform::xaml::Style> style);
  // Makes `row` the selected row; raises TemplatedSelectionChanged.
  void SelectItem(const platform::Ref<platform::Object>& row);
  // Takes `row` out of the selection; raises TemplatedSelectionChanged.
  void DeselectItem(const platform::Ref<platform::Object>& row);
  // The selected row (an ITemplatedListViewDataItem), or null. The setter
  // holds a row given and tells it it is selected (the former row is
  // released untouched); null tells the held row it is no longer
  // selected. Raises nothing, changes no colour.
  const platform::Ref<platform::Object>& SelectedTemplatedItem() const { return selected_; }
  void SelectedTemplatedItem(platform::Ref<platform::Object> row);
  // Whether a row of `row`'s key is shown in a container now.
  bool ContainsItem(const platform::Ref<platform::Object>& row) const;
  // Releases every pointer capture of the containers now prepared.
  void ReleaseItemsPointerCaptures();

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

  // Releases what the list holds; its own operations then fail.
  void Dispose();

 protected:
  void OnApplyTemplate() override;
  void HostPanel(const platform::Ref<platform::xaml::controls::Panel>& panel) override;
  void PrepareContainerForItemOverride(const platform::Ref<platform::xaml::DependencyObject>& element,
                                       const platform::Ref<platform::Object>& item) override;
  void ClearContainerForItemOverride(const platform::Ref<platform::xaml::DependencyObject>& element,
                                     const platform::Ref<platform::Object>& item) override;
  void OnItemsChanged(const platform::VectorChangedEventArgs& e) override;

  // The registered Style of that name, or null.
  platform::Ref<platform::xaml::Style> FindStyle(const platform::String& name) const { return styles_.Find(name); }
  // The row-level steps of selection; false when nothing was done.
  bool SelectRow(const platform::Ref<platform::Object>& row);
  bool DeselectRow(const platform::Ref<platform::Object>& row);
  // Hands an items change to the base list's own handling (only while
  // EnableItemChangeAnimation is on).
  virtual void PassItemsChangeToBase(const platform::VectorChangedEventArgs& e) { ListView::OnItemsChanged(e); }
  // The base list's selection, cancelled and taken over.
  void OnBaseSelectionChanged(const platform::Ref<platform::xaml::controls::SelectionChangedEventArgs>& e);

 private:
  // Takes the scroll viewer below the list and binds ScrollOffset to it.
  void AttachScrollViewer();
  // Even positions AlternateMinColor, odd (or unknown) AnimationMinColor.
  void ApplyAlternateColor(ITemplatedListViewDataItem& row,
                           const platform::Ref<platform::xaml::DependencyObject>& container) const;
  void RaiseSelectionChanged(std::vector<platform::Ref<platform::Object>> removed,
                             std::vector<platform::Ref<platform::Object>> added);
  // Empties both indexes of what a reset took away.
  void ResetIndexes();
  void ThrowIfDisposed() const;

  double scroll_offset_ = 0.0;
  // Prepared containers by identity, and shown rows by key.
  std::unordered_map<const platform::Object*, platform::Ref<platform::xaml::controls::ListViewItem>> containers_index_;
  std::unordered_map<platform::String, platform::Ref<platform::Object>> rows_index_;
  RowStyleTable styles_;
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
  bool disposed_ = false;
};

}  // namespace GUI

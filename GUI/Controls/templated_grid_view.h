// GUI::TemplatedGridView: the grid counterpart of TemplatedListView, for the
// member, suggestion, ignore-list and file grids. Its items are rows of
// ITemplatedListViewDataItem, each naming the Style of its container
// (registered by name with AddStyle, looked up on every preparation).
// Unlike the list it keeps no selection of its own: the grid's selection
// stays in force and is only mirrored into the rows' IsSelected (and, with
// EnableColorAnimation, into the colour of rows that have a colour
// animation). SelectItem and DeselectItem ignore IsSelectable and the
// row's current flag and raise nothing. A tap on a row that cannot be
// selected (IsSelectable false) is left to the row: the grid neither
// selects it nor marks the tap handled, so the handlers on the row's
// container hear it (the base list would select it and stop the tap before
// them); with IsItemClickEnabled every tap is an item click, as in the
// base list. A prepared container gives the selected colour only to the
// grid's selected item while that row has no container; clearing a
// container always sets the row's ViewItem to null.
// UI thread only; failures of platform calls propagate.
#pragma once

#include "GUI/Controls/row_style_table.h"
#include "GUI/Controls/templated_list_view_data_item.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/data/binding.h"

namespace GUI {

class TemplatedGridView : public platform::xaml::controls::GridView, public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.TemplatedGridView";

  TemplatedGridView();
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  // Registers (or replaces) the row Style of that name.
  void AddStyle(const platform::String& name, platform::Ref<platform::xaml::Style> style) {
    styles_.Add(name, std::move(style));
  }
  // Mark the row selected or not (null or a non-row: nothing).
  void SelectItem(const platform::Ref<platform::Object>& item);
  void DeselectItem(const platform::Ref<platform::Object>& item);

  void OnContainerTapped(platform::xaml::controls::SelectorItem& container,
                         const platform::Ref<platform::xaml::input::TappedRoutedEventArgs>& e) override;

  bool EnableColorAnimation() const { return enable_color_animation_; }
  void EnableColorAnimation(bool v) { enable_color_animation_ = v; }
  platform::xaml::Color AnimationMinColor() const { return animation_min_color_; }
  void AnimationMinColor(platform::xaml::Color v) { animation_min_color_ = v; }
  platform::xaml::Color AnimationMaxColor() const { return animation_max_color_; }
  void AnimationMaxColor(platform::xaml::Color v) { animation_max_color_ = v; }

 protected:
  void PrepareContainerForItemOverride(const platform::Ref<platform::xaml::DependencyObject>& element,
                                       const platform::Ref<platform::Object>& item) override;
  void ClearContainerForItemOverride(const platform::Ref<platform::xaml::DependencyObject>& element,
                                     const platform::Ref<platform::Object>& item) override;
  platform::Ref<platform::xaml::Style> FindStyle(const platform::String& name) const { return styles_.Find(name); }
  // Mirrors one added and one removed item into the rows.
  void OnBaseSelectionChanged(const platform::Ref<platform::xaml::controls::SelectionChangedEventArgs>& e);

 private:
  void MarkRow(const platform::Ref<platform::Object>& item, bool selected);

  RowStyleTable styles_;
  bool enable_color_animation_ = false;
  platform::xaml::Color animation_min_color_{};
  platform::xaml::Color animation_max_color_{};
};

}  // namespace GUI

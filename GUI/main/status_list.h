// The own account's status picker, dropped down from the top block:
//  - StatusList: a UserControl (view "Controls/StatusList/StatusList.xaml",
//    parts mpPopupBorder and mpStatusList) listing one CStatusDataItem per
//    status the first account offers (online, away, busy, invisible,
//    offline, made fresh for each picker). Choosing a row raises
//    StatusSelected with the row's own status object; a change that adds no
//    row or several raises nothing; rows cannot be dragged. With no account
//    the picker is empty. The picker itself changes nothing.
//  - CStatusDataItem: a row (style "StatusListItemStyle", key ""), never
//    selectable; its colour animation targets the container's first child
//    when that is a Grid.
//  - CStatusSeletedEventArgs: the chosen status.
// UI thread only.
#pragma once

#include "GUI/Controls/templated_list_view.h"
#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/app/typed_event.h"
#include "GUI/model/status.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/collections.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CStatusSeletedEventArgs : public platform::Object {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CStatusSeletedEventArgs"; }
  const platform::Ref<CStatus>& Status() const { return status_; }
  void Status(platform::Ref<CStatus> status) { status_ = std::move(status); }

 private:
  platform::Ref<CStatus> status_;
};

class CStatusDataItem : public platform::xaml::DependencyObject,
                        public platform::xaml::data::INotifyPropertyChanged,
                        public ITemplatedListViewDataItem {
 public:
  static constexpr const char16_t* kStyleName = u"StatusListItemStyle";
  platform::String GetRuntimeClassName() const override { return u"GUI.CStatusDataItem"; }

  const platform::Ref<CStatus>& Status() const { return status_; }
  void Status(platform::Ref<CStatus> status) { status_ = std::move(status); }

  platform::String GetStyleName() override { return kStyleName; }
  platform::String GetKey() override { return {}; }
  platform::Ref<platform::xaml::controls::SelectorItem> ViewItem() override { return view_item_.Resolve(); }
  void ViewItem(platform::Ref<platform::xaml::controls::SelectorItem> item) override {
    view_item_ = platform::WeakRef<platform::xaml::controls::SelectorItem>(item);
  }
  platform::Ref<ColorAnimations> ColorAnimation() override;
  platform::Ref<platform::xaml::media::animation::Timeline> HeightAnimation() override { return nullptr; }
  platform::xaml::Color DefaultColor() const override { return default_color_; }
  void DefaultColor(platform::xaml::Color color) override { default_color_ = color; }
  double DefaultHeight() const override { return default_height_; }
  void DefaultHeight(double height) override { default_height_ = height; }
  bool IsSelectable() const override { return false; }
  bool IsSelected() const override { return selected_; }
  void IsSelected(bool selected) override;

  void NotifyPropertyChanged(const platform::String& name) {
    RaisePropertyChanged(platform::Ref<platform::Object>(this), name);
  }
  // Releases the status, the animations and the container once.
  void Dispose();
  bool IsDisposed() const { return disposed_; }

 private:
  platform::Ref<CStatus> status_;
  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::Ref<ColorAnimations> animations_;
  bool selected_ = false;
  platform::xaml::Color default_color_{};
  double default_height_ = 0;
  bool disposed_ = false;
};

class StatusList : public XamlView<StatusList, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.StatusList";
  static constexpr const char16_t* kBorderStyleKey = u"PopupBorderStyleVelkin";

  StatusList();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<StatusList>& Descriptor();

  TypedEvent<platform::Ref<CStatusSeletedEventArgs>> StatusSelected;

  const platform::Ref<platform::ObservableVector<platform::Ref<platform::Object>>>& Items() const { return items_; }

  platform::Ref<platform::xaml::controls::Border> mpPopupBorder;
  platform::Ref<TemplatedListView> mpStatusList;

  void OnListSelectionChanged(platform::Ref<platform::Object> sender,
                              platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnDragItemsStarting(platform::Ref<platform::Object> sender,
                           platform::Ref<platform::xaml::controls::DragItemsStartingEventArgs> e);

 private:
  platform::Ref<platform::ObservableVector<platform::Ref<platform::Object>>> items_;
};

}  // namespace GUI

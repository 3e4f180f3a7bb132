// The rows of the user-search results and of the add-contact form, and the
// entries of their group choice.
//
// CSearchContactDataItem is a templated-list row (style
// "ContactListItemStyle") that announces its changes: AuthMessage (the
// getter first replaces an empty text with the resource text of
// "add_contact_default_text" and keeps it, so a later language change does
// not alter it; notice "AuthMessage"), FriendlyContactName
// ("FriendlyContactName"), GroupItems ("GroupItems" then "GroupIndex"),
// DefaultColor ("DefaultColor"), DefaultHeight ("DefaultHeight") and
// IsSelected (always selectable: stores and announces "IsSelected" on
// every set, also an unchanged one). Contact stores without a notice.
// ViewItem is held weakly (the container already holds the row as its
// data context). The row's key, group choice, gender picture and
// animations belong to the search screen's own logic; until then the key
// is empty and the animations null.
//
// CGroupDataSource holds its group weakly: Group reads null once the group
// is gone.
// UI thread only; failures: none of their own.
#pragma once

#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "platform/core/collections.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CGroupDataSource : public platform::Object {
 public:
  CGroupDataSource() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CGroupDataSource"; }

  platform::Ref<CGroup> Group() const { return group_.Resolve(); }
  void Group(const platform::Ref<CGroup>& group) { group_ = platform::WeakRef<CGroup>(group); }

 private:
  platform::WeakRef<CGroup> group_;
};

class CSearchContactDataItem : public platform::xaml::DependencyObject,
                               public platform::xaml::data::INotifyPropertyChanged,
                               public ITemplatedListViewDataItem {
 public:
  using GroupList = platform::ObservableVector<platform::Ref<platform::Object>>;

  CSearchContactDataItem();
  ~CSearchContactDataItem() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CSearchContactDataItem"; }

  const platform::Ref<CContact>& Contact() const { return contact_; }
  void Contact(platform::Ref<CContact> contact) { contact_ = std::move(contact); }
  platform::String AuthMessage();
  void AuthMessage(platform::String text);
  platform::String FriendlyContactName() const { return friendly_name_; }
  void FriendlyContactName(platform::String name);
  const platform::Ref<GroupList>& GroupItems() const { return group_items_; }
  void GroupItems(platform::Ref<GroupList> items);

  // The row interface.
  platform::String GetStyleName() override { return u"ContactListItemStyle"; }
  platform::String GetKey() override { return {}; }
  platform::Ref<platform::xaml::controls::SelectorItem> ViewItem() override { return view_item_.Resolve(); }
  void ViewItem(platform::Ref<platform::xaml::controls::SelectorItem> item) override {
    view_item_ = platform::WeakRef<platform::xaml::controls::SelectorItem>(item);
  }
  platform::Ref<ColorAnimations> ColorAnimation() override { return nullptr; }
  platform::Ref<platform::xaml::media::animation::Timeline> HeightAnimation() override { return nullptr; }
  platform::xaml::Color DefaultColor() const override { return default_color_; }
  void DefaultColor(platform::xaml::Color color) override;
  double DefaultHeight() const override { return default_height_; }
  void DefaultHeight(double height) override;
  bool IsSelectable() const override { return true; }
  bool IsSelected() const override { return selected_; }
  void IsSelected(bool selected) override;

  // Raises PropertyChanged with the row as sender.
  void RaisePropertyChanged(const platform::String& name);
  // Raises StyleChanged with the row as sender and argument.
  void RaiseStyleChanged();

 private:
  platform::Ref<CContact> contact_;
  platform::String auth_message_, friendly_name_;
  platform::Ref<GroupList> group_items_;
  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::xaml::Color default_color_{};
  double default_height_ = 0.0;
  bool selected_ = false;
};

}  // namespace GUI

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
// data context).
//  - Key: the contact's login, "###", the protocol name of its account
//    ("" without a contact).
//  - Group choice: GroupIndex reads null without choices, else the stored
//    index, or 0 while that index is past the end of the choices; a read
//    changes nothing, so a binding's re-read or a recycled container keeps
//    the user's choice. Writing null does nothing; a negative value keeps
//    the stored index; both announce "GroupIndex" then "Group". Group is
//    the entry at the stored index, null past the end.
//  - GenderImage: the male picture when the contact's profile says male,
//    the female one otherwise (also without a contact or a profile).
//  - ColorAnimation / HeightAnimation: null without a container; else a new
//    animation of the container's first visual child's background colour,
//    or of the height of that child's first visual child, each read.
//
// CGroupDataSource holds its group weakly: Group reads null and Name ""
// once the group is gone.
// UI thread only; failures: none of their own.
#pragma once

#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "platform/core/collections.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CGroupDataSource : public platform::Object {
 public:
  CGroupDataSource() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CGroupDataSource"; }

  platform::Ref<CGroup> Group() const { return group_.Resolve(); }
  void Group(const platform::Ref<CGroup>& group) { group_ = platform::WeakRef<CGroup>(group); }
  // The group's nick; "" once the group is gone.
  platform::String Name() const;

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
  // The contact's nick while no name was stored (kept from the first read).
  platform::String FriendlyContactName();
  void FriendlyContactName(platform::String name);
  const platform::Ref<GroupList>& GroupItems() const { return group_items_; }
  void GroupItems(platform::Ref<GroupList> items);
  platform::Ref<platform::Object> GroupIndex() const;
  void GroupIndex(const platform::Ref<platform::Object>& index);
  // The stored index as a number (0 at creation).
  std::int32_t StoredGroupIndex() const { return group_index_; }
  platform::Ref<CGroupDataSource> Group() const;
  platform::Ref<platform::xaml::media::imaging::BitmapImage> GenderImage();

  static constexpr const char16_t* kMaleImage = u"ms-appx:///../../Resources/male.png";
  static constexpr const char16_t* kFemaleImage = u"ms-appx:///../../Resources/female.png";

  // The row interface.
  platform::String GetStyleName() override { return u"ContactListItemStyle"; }
  platform::String GetKey() override;
  platform::Ref<platform::xaml::controls::SelectorItem> ViewItem() override { return view_item_.Resolve(); }
  void ViewItem(platform::Ref<platform::xaml::controls::SelectorItem> item) override {
    view_item_ = platform::WeakRef<platform::xaml::controls::SelectorItem>(item);
  }
  platform::Ref<ColorAnimations> ColorAnimation() override;
  platform::Ref<platform::xaml::media::animation::Timeline> HeightAnimation() override;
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
  std::int32_t group_index_ = 0;
  platform::Ref<ColorAnimations> color_animations_;
  platform::Ref<platform::xaml::media::animation::Timeline> height_animation_;
  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::xaml::Color default_color_{};
  double default_height_ = 0.0;
  bool selected_ = false;
};

}  // namespace GUI

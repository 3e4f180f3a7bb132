// GUI::CPhoneListDataItem: one phone number of a contact as a row of a
// templated list (style "PhoneListItemStyle", key ""). A row is either one
// of the contact's own numbers (IsEditable, Type names its slot kind:
// "contact_phone_home", "contact_phone_work", "contact_phone_sms",
// "contact_phone_other") or a number of the contact's profile (not
// editable, no Type).
//  - PhoneNumber: a set with an empty text keeps the number; another text
//    is stored; every set announces "PhoneNumber", also when nothing
//    changed.
//  - IsEditing: a set to true first keeps a copy of the number
//    (SavedPhoneNumber); every set announces "IsEditing".
//  - RestorePhoneNumber sets the number back to that copy (through the
//    setter: an empty copy keeps the number); IsPhoneNumberChanged compares
//    the two exactly.
//  - Type and IsEditable only store.
// Rows are always selectable and never selected; their colour animation
// targets the container's background when that is a solid colour brush.
// UI thread only; no failures of its own.
#pragma once

#include "GUI/Controls/templated_list_view_data_item.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"

namespace GUI {

class CPhoneListDataItem : public platform::xaml::DependencyObject,
                           public platform::xaml::data::INotifyPropertyChanged,
                           public ITemplatedListViewDataItem {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CPhoneListDataItem";
  static constexpr const char16_t* kStyleName = u"PhoneListItemStyle";

  CPhoneListDataItem() = default;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  bool IsEditable() const { return is_editable_; }
  void IsEditable(bool value) { is_editable_ = value; }
  bool IsEditing() const { return is_editing_; }
  void IsEditing(bool value);
  platform::String PhoneNumber() const { return phone_number_; }
  void PhoneNumber(const platform::String& value);
  platform::String Type() const { return type_; }
  void Type(platform::String value) { type_ = std::move(value); }
  // The number as it was when editing last began.
  platform::String SavedPhoneNumber() const { return saved_phone_number_; }

  void RestorePhoneNumber() { PhoneNumber(saved_phone_number_); }
  bool IsPhoneNumberChanged() const { return phone_number_ != saved_phone_number_; }

  // The row interface.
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
  bool IsSelectable() const override { return true; }
  bool IsSelected() const override { return false; }
  void IsSelected(bool) override {}

 private:
  void Announce(const char16_t* name) { RaisePropertyChanged(platform::Ref<platform::Object>(this), name); }

  bool is_editable_ = false;
  bool is_editing_ = false;
  platform::String phone_number_;
  platform::String type_;
  platform::String saved_phone_number_;
  // Held weakly: the container shows the row and holds it.
  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::xaml::Color default_color_{};
  double default_height_ = 0;
};

}  // namespace GUI

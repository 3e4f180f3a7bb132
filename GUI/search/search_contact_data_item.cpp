#include "GUI/search/search_contact_data_item.h"

#include "GUI/app/resource_texts.h"

namespace GUI {

using platform::Ref;
using platform::String;

CSearchContactDataItem::CSearchContactDataItem() = default;
CSearchContactDataItem::~CSearchContactDataItem() = default;

String CSearchContactDataItem::AuthMessage() {
  if (auth_message_.IsEmpty()) auth_message_ = LoadResourceString(u"add_contact_default_text");
  return auth_message_;
}

void CSearchContactDataItem::AuthMessage(String text) {
  auth_message_ = std::move(text);
  RaisePropertyChanged(u"AuthMessage");
}

void CSearchContactDataItem::FriendlyContactName(String name) {
  friendly_name_ = std::move(name);
  RaisePropertyChanged(u"FriendlyContactName");
}

void CSearchContactDataItem::GroupItems(Ref<GroupList> items) {
  group_items_ = std::move(items);
  RaisePropertyChanged(u"GroupItems");
  RaisePropertyChanged(u"GroupIndex");
}

void CSearchContactDataItem::DefaultColor(platform::xaml::Color color) {
  default_color_ = color;
  RaisePropertyChanged(u"DefaultColor");
}

void CSearchContactDataItem::DefaultHeight(double height) {
  default_height_ = height;
  RaisePropertyChanged(u"DefaultHeight");
}

void CSearchContactDataItem::IsSelected(bool selected) {
  if (!IsSelectable()) return;
  selected_ = selected;
  RaisePropertyChanged(u"IsSelected");
}

void CSearchContactDataItem::RaisePropertyChanged(const String& name) {
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

void CSearchContactDataItem::RaiseStyleChanged() {
  Ref<platform::Object> self(this);
  StyleChanged.invoke(self, self);
}

}  // namespace GUI

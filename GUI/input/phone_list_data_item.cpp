/*
 * Stores a phone row's edits, keeping the number from before editing so that a refused change can
 * be undone, and supplies the row's colour animation.
 */
#include "GUI/input/phone_list_data_item.h"

#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"

namespace GUI {

namespace animation = platform::xaml::media::animation;

// Ending the edit keeps the copy: after 100 becomes 200, the row still counts as changed and can
// go back to 100.
void CPhoneListDataItem::IsEditing(bool value) {
  if (value) saved_phone_number_ = phone_number_;
  is_editing_ = value;
  Announce(u"IsEditing");
}

void CPhoneListDataItem::PhoneNumber(const platform::String& value) {
  if (!value.IsEmpty() && value != phone_number_) phone_number_ = value;
  Announce(u"PhoneNumber");
}

platform::Ref<CPhoneListDataItem::ColorAnimations> CPhoneListDataItem::ColorAnimation() {
  auto container = ViewItem();
  // Null means no container shows the row; a container without a solid colour brush gives an empty
  // vector instead.
  if (!container) return nullptr;
  auto animations = platform::make<ColorAnimations>();
  if (platform::as<platform::xaml::media::SolidColorBrush>(container->Background())) {
    auto color = platform::make<animation::ColorAnimation>();
    animation::Storyboard::SetTarget(color, container);
    animation::Storyboard::SetTargetProperty(color, u"(UIElement.Background).(SolidColorBrush.Color)");
    animations->Append(color);
  }
  return animations;
}

}  // namespace GUI

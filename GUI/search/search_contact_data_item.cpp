/*
 * Feeds the templated list with the data and animations of a user-search row. Texts are filled
 * lazily on first read and then kept, while the setters store a value and announce it so that
 * bindings read again. The group choice is a stored number checked against a shared list at read
 * time, which lets that list change under the row. The animation getters work on the visual tree
 * of the container last given to ViewItem, so they depend on that container being set.
 */
#include "GUI/search/search_contact_data_item.h"

#include "GUI/app/resource_texts.h"
#include "GUI/contactlist/contact_data_item.h"
#include "GUI/model/contact_info.h"
#include "platform/core/box.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace animation = platform::xaml::media::animation;
namespace xaml = platform::xaml;

namespace {

constexpr const char16_t* kColorPath = u"(UIElement.Background).(SolidColorBrush.Color)";
constexpr const char16_t* kHeightPath = u"(UIElement.Height)";

// Accepts null and answers null for an element without children, so calls can be nested to go down
// several levels without a check between them.
Ref<xaml::DependencyObject> FirstChild(const Ref<xaml::DependencyObject>& element) {
  if (!element || xaml::VisualTreeHelper::GetChildrenCount(element) == 0) return nullptr;
  return xaml::VisualTreeHelper::GetChild(element, 0);
}

Ref<animation::CircleEase> EaseIn() {
  auto ease = platform::make<animation::CircleEase>();
  ease->EasingMode(animation::EasingMode::EaseIn);
  return ease;
}

}  // namespace

String CGroupDataSource::Name() const {
  Ref<CGroup> group = Group();
  return group ? group->Nick() : String();
}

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

String CSearchContactDataItem::FriendlyContactName() {
  // An empty name counts as not stored, so a read before the contact is set caches nothing and the
  // next read tries again. Once a nick is cached, giving the row another contact does not change
  // it.
  if (friendly_name_.IsEmpty() && contact_) friendly_name_ = contact_->Nick();
  return friendly_name_;
}

void CSearchContactDataItem::FriendlyContactName(String name) {
  friendly_name_ = std::move(name);
  RaisePropertyChanged(u"FriendlyContactName");
}

void CSearchContactDataItem::GroupItems(Ref<GroupList> items) {
  group_items_ = std::move(items);
  RaisePropertyChanged(u"GroupItems");
  // The index is announced after the list because its readable value depends on the list's size.
  RaisePropertyChanged(u"GroupIndex");
}

Ref<platform::Object> CSearchContactDataItem::GroupIndex() const {
  if (!group_items_ || group_items_->Size() == 0) return nullptr;
  // The stored index is left as it is: with 3 stored and two choices this reads 0 while Group()
  // gives null, and once the list has four entries it reads 3 again.
  const bool inside = group_index_ >= 0 && static_cast<std::uint32_t>(group_index_) < group_items_->Size();
  return platform::box<std::int32_t>(inside ? group_index_ : 0);
}

void CSearchContactDataItem::GroupIndex(const Ref<platform::Object>& index) {
  if (!index) return;
  const auto value = platform::try_unbox<std::int32_t>(index);
  // There is no upper check here, since the list may still grow; the readers test the range. A
  // value that is not an int32 also keeps the stored index.
  if (value && *value >= 0) group_index_ = *value;
  RaisePropertyChanged(u"GroupIndex");
  RaisePropertyChanged(u"Group");
}

Ref<CGroupDataSource> CSearchContactDataItem::Group() const {
  if (!group_items_ || group_index_ < 0 || static_cast<std::uint32_t>(group_index_) >= group_items_->Size()) {
    return nullptr;
  }
  return platform::as<CGroupDataSource>(group_items_->GetAt(static_cast<std::uint32_t>(group_index_)));
}

Ref<xaml::media::imaging::BitmapImage> CSearchContactDataItem::GenderImage() {
  String gender;
  if (contact_) {
    if (Ref<CContactInfo> info = contact_->Info()) gender = info->Gender();
  }
  // The comparison is with the localized word, so the profile must carry its gender as the same
  // resource text.
  const bool male = gender == LoadResourceString(u"search_contact_male");
  return platform::make<xaml::media::imaging::BitmapImage>(String(male ? kMaleImage : kFemaleImage));
}

String CSearchContactDataItem::GetKey() { return contact_ ? CContactDataItem::GetContactKey(contact_) : String(); }

Ref<CSearchContactDataItem::ColorAnimations> CSearchContactDataItem::ColorAnimation() {
  Ref<xaml::controls::SelectorItem> container = ViewItem();
  if (!container) return nullptr;
  color_animations_ = platform::make<ColorAnimations>();
  auto color = platform::make<animation::ColorAnimation>();
  // A container without visual children still gets its animation, but with no target set.
  if (auto target = FirstChild(container)) animation::Storyboard::SetTarget(color, target);
  animation::Storyboard::SetTargetProperty(color, kColorPath);
  color->EasingFunction(EaseIn());
  color_animations_->Append(color);
  return color_animations_;
}

Ref<animation::Timeline> CSearchContactDataItem::HeightAnimation() {
  Ref<xaml::controls::SelectorItem> container = ViewItem();
  if (!container) return nullptr;
  auto height = platform::make<animation::DoubleAnimation>();
  if (auto target = FirstChild(FirstChild(container))) animation::Storyboard::SetTarget(height, target);
  animation::Storyboard::SetTargetProperty(height, kHeightPath);
  height->EasingFunction(EaseIn());
  // Animating Height forces layout, and XAML does not run such a dependent animation unless it is
  // enabled here.
  height->EnableDependentAnimation(true);
  height_animation_ = height;
  return height_animation_;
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
  // The qualified name is needed: this class's one-argument overload hides the inherited one that
  // takes a sender.
  INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

void CSearchContactDataItem::RaiseStyleChanged() {
  Ref<platform::Object> self(this);
  StyleChanged.invoke(self, self);
}

}  // namespace GUI

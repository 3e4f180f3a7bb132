/*
 * Wraps a contact as a row of a list: it offers the row's image, visibility, style name and key,
 * and turns the contact's notices into notices of its own. The row holds its contact, account and
 * visual container weakly and resolves them when needed. Setting a contact subscribes to it;
 * attaching a container through ViewItem adds the container's Drop and the account's notices,
 * which detaching or Dispose takes away again. After Dispose, reading the contact throws, while
 * late notices are ignored. CActiveChatContactDataItem adds the unread state and refuses drops.
 */
#include "GUI/contactlist/contact_data_item.h"

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/settings/settings.h"
#include "core/runtime/containers/value_container.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::Visibility;
using platform::xaml::data::PropertyChangedEventArgs;
using platform::xaml::input::DragEventArgs;
namespace animation = platform::xaml::media::animation;
namespace controls = platform::xaml::controls;

namespace {

constexpr const char16_t* kColorTargetName = u"ContactDataField";
// The path goes through a SolidColorBrush, so the target's Background has to be one for the
// animation to find its color.
constexpr const char16_t* kColorTargetPath = u"(UIElement.Background).(SolidColorBrush.Color)";

bool ShowAvatars() {
  auto settings = GetGUISettings();
  return settings ? settings->ShowAvatars() : true;
}

}  // namespace

CContactDataItem::~CContactDataItem() { Dispose(); }

void CContactDataItem::ThrowIfDisposed() const {
  if (disposed_) throw platform::ObjectDisposedException();
}

void CContactDataItem::OnPropertyChanged(const String& name) { RaisePropertyChanged(Ref<platform::Object>(this), name); }

Ref<CContact> CContactDataItem::Contact() const {
  ThrowIfDisposed();
  return contact_.Resolve();
}

void CContactDataItem::Contact(const Ref<CContact>& contact) {
  ThrowIfDisposed();
  contact_ = platform::WeakRef<CContact>(contact);
  // An empty item is allowed: the image then reads null, the visibilities Collapsed and the key
  // empty.
  if (!contact) return;
  contact_token_ = contact->PropertyChanged.add_weak<CContactDataItem>(
      Ref<CContactDataItem>(this),
      [](const Ref<CContactDataItem>& self, const Ref<platform::Object>& sender,
         const Ref<PropertyChangedEventArgs>& e) { self->OnContactPropertyChanged(sender, e); });
}

Ref<platform::xaml::media::imaging::BitmapImage> CContactDataItem::FeatureImage() const {
  auto contact = Contact();
  if (!contact) return nullptr;
  return selected_ ? contact->SelectedFeatureImage() : contact->FeatureImage();
}

Visibility CContactDataItem::IsInvisibleImageVisibility() const {
  auto contact = Contact();
  return contact && contact->IsInvisible() ? Visibility::Visible : Visibility::Collapsed;
}

// Joins login and protocol, so the same login on two protocols gives two keys: ann on xyz becomes
// ann###xyz. Without an account or its login data the protocol part is empty, giving ann###;
// without a contact the whole key is empty.
String CContactDataItem::GetContactKey(const Ref<CContact>& contact) {
  if (!contact) return {};
  String protocol;
  if (auto account = contact->IM(); account && account->Login()) protocol = account->Login()->GetProtocol();
  return contact->Login() + u"###" + protocol;
}

String CContactDataItem::StyleFor(bool multichat, bool avatars) const {
  if (multichat) return avatars ? u"ContactListMultichatItemStyle" : u"ContactListMultichatItemNoImageStyle";
  return avatars ? u"ContactListItemStyle" : u"ContactListItemNoImageStyle";
}

String CContactDataItem::GetStyleName() {
  auto contact = Contact();
  return StyleFor(contact && contact->IsMultichat(), ShowAvatars());
}

String CContactDataItem::GetKey() { return GetContactKey(Contact()); }

Ref<controls::SelectorItem> CContactDataItem::ViewItem() {
  ThrowIfDisposed();
  return view_item_.Resolve();
}

void CContactDataItem::SubscribeAccount() {
  auto contact = contact_.Resolve();
  auto account = contact ? contact->IM() : nullptr;
  if (!account) return;
  account_token_ = account->PropertyChanged.add_weak<CContactDataItem>(
      Ref<CContactDataItem>(this),
      [](const Ref<CContactDataItem>& self, const Ref<platform::Object>& sender,
         const Ref<PropertyChangedEventArgs>& e) { self->OnAccountPropertyChanged(sender, e); });
  // The account that issued the token is remembered, so removal does not depend on what the
  // contact returns from IM by then.
  account_ = platform::WeakRef<CBaseIM>(account);
  account_subscribed_ = true;
}

void CContactDataItem::UnsubscribeAccount() {
  if (!account_subscribed_) return;
  account_subscribed_ = false;
  if (auto account = account_.Resolve()) account->PropertyChanged.remove(account_token_);
  account_ = {};
}

// Attaches the row to its visual container, or detaches it on null. The old Drop handler has to go
// before drop_token_ is overwritten, since removing it needs that token.
void CContactDataItem::ViewItem(Ref<controls::SelectorItem> item) {
  ThrowIfDisposed();
  auto held = view_item_.Resolve();
  if (!item) {
    if (held) held->Drop.remove(drop_token_);
    UnsubscribeAccount();
    view_item_ = {};
    return;
  }
  // Attaching again without a detach first still leaves one subscription
  // of each kind.
  if (held) held->Drop.remove(drop_token_);
  UnsubscribeAccount();
  item->AllowDrop(true);
  drop_token_ = item->Drop.add_weak<CContactDataItem>(
      Ref<CContactDataItem>(this),
      [](const Ref<CContactDataItem>& self, const Ref<platform::Object>& sender, const Ref<DragEventArgs>& e) {
        self->OnDrop(sender, e);
      });
  SubscribeAccount();
  if (held != item) view_item_ = platform::WeakRef<controls::SelectorItem>(item);
}

// Builds a fresh collection on each call and replaces the last one. No container gives null; a
// container without the named element gives an empty collection; an element of that name that is
// not a Grid throws. The animation gets a target and an ease here, but no From, To or duration.
Ref<CContactDataItem::ColorAnimations> CContactDataItem::ColorAnimation() {
  auto container = ViewItem();
  if (!container) return nullptr;
  animations_ = platform::make<ColorAnimations>();
  auto found = FindElementByName(container, kColorTargetName);
  if (found) {
    auto grid = platform::as<controls::Grid>(found);
    if (!grid) throw platform::InvalidCastException();
    auto color = platform::make<animation::ColorAnimation>();
    animation::Storyboard::SetTarget(color, grid);
    animation::Storyboard::SetTargetProperty(color, kColorTargetPath);
    auto ease = platform::make<animation::CircleEase>();
    ease->EasingMode(animation::EasingMode::EaseIn);
    color->EasingFunction(ease);
    animations_->Append(color);
  }
  return animations_;
}

// This row has no height animation, so callers have to accept null.
Ref<animation::Timeline> CContactDataItem::HeightAnimation() {
  ThrowIfDisposed();
  return nullptr;
}

platform::xaml::Color CContactDataItem::DefaultColor() const {
  ThrowIfDisposed();
  return default_color_;
}

void CContactDataItem::DefaultColor(platform::xaml::Color color) {
  ThrowIfDisposed();
  default_color_ = color;
  OnPropertyChanged(u"DefaultColor");
}

double CContactDataItem::DefaultHeight() const {
  ThrowIfDisposed();
  return default_height_;
}

void CContactDataItem::DefaultHeight(double height) {
  ThrowIfDisposed();
  default_height_ = height;
}

bool CContactDataItem::IsSelected() const {
  ThrowIfDisposed();
  return selected_;
}

// A row that is not selectable ignores the call. Otherwise the notices go out even for an
// unchanged value; FeatureImage is among them because selected_ decides which of the contact's two
// images it returns.
void CContactDataItem::IsSelected(bool selected) {
  ThrowIfDisposed();
  if (!IsSelectable()) return;
  selected_ = selected;
  OnPropertyChanged(u"IsSelected");
  OnPropertyChanged(u"FeatureImage");
  OnPropertyChanged(u"DefaultColor");
}

void CContactDataItem::OnContactPropertyChanged(const Ref<platform::Object>&, const Ref<PropertyChangedEventArgs>& e) {
  if (disposed_ || !e) return;
  const String name = e->PropertyName();
  if (name == u"IsInvisible") {
    OnPropertyChanged(u"IsInvisibleImageVisibility");
  } else if (name == u"FeatureImage" || name == u"SelectedFeatureImage" || name == u"Status") {
    // The row has one image property for both of the contact's images, so a change of either, or
    // of the status, is announced under this name.
    OnPropertyChanged(u"FeatureImage");
  }
}

void CContactDataItem::OnAccountPropertyChanged(const Ref<platform::Object>&, const Ref<PropertyChangedEventArgs>& e) {
  if (disposed_ || !e) return;
  if (e->PropertyName() == u"Status") OnPropertyChanged(u"FeatureImage");
}

// Moves the dragged contact into the group of the contact it is dropped on: dropping B on A asks
// B's own account to move B to the login of A's group. The throws lead to the catch below, which
// marks the drop as not handled; the plain returns leave Handled as it was.
void CContactDataItem::OnDrop(const Ref<platform::Object>&, const Ref<DragEventArgs>& e) {
  if (disposed_ || !e) return;
  try {
    auto data = platform::as<CValueContainer>(e->Data());
    if (!data) throw platform::InvalidCastException();
    // No entry (or a null one) is a drag of something else.
    auto entry = data->GetValue(kDragDataKey);
    if (!entry) throw platform::InvalidArgumentException();
    auto dragged = platform::as<CContactDataItem>(entry);
    if (!dragged) throw platform::InvalidCastException();
    auto dragged_contact = dragged->Contact();
    auto contact = Contact();
    if (!dragged_contact || !contact) return;
    auto own_account = contact->IM();
    auto dragged_account = dragged_contact->IM();
    if (!own_account || !dragged_account) return;
    auto target = own_account->GetContacts()->FindGroupOfContact(contact);
    if (!target || !target->IsNaitive()) return;
    auto source_group = dragged_contact->Group();
    if (!source_group || source_group->Login() == kSuggestGroupId) return;
    dragged_account->MoveContact(target->Login(), dragged_contact);
  } catch (const platform::Exception&) {
    e->Handled(false);
  }
}

void CContactDataItem::Dispose() {
  if (disposed_) return;
  // Set first, so that a second call, such as the destructor's, returns at once. From here on
  // Contact and ViewItem would throw, so the weak references are resolved directly below.
  disposed_ = true;
  if (auto held = view_item_.Resolve()) held->Drop.remove(drop_token_);
  UnsubscribeAccount();
  if (auto contact = contact_.Resolve()) contact->PropertyChanged.remove(contact_token_);
  PropertyChanged.clear();
  StyleChanged.clear();
  view_item_ = {};
  animations_ = nullptr;
  contact_ = {};
}

// The opposite of FeatureImageVisibility while there is a contact: 3 unread messages give Visible
// here and Collapsed there, 0 the reverse. Without a contact both are Collapsed.
Visibility CActiveChatContactDataItem::HasUnreadMessage() const {
  auto contact = Contact();
  return contact && contact->UnreadMessageCount() != 0 ? Visibility::Visible : Visibility::Collapsed;
}

Visibility CActiveChatContactDataItem::FeatureImageVisibility() const {
  auto contact = Contact();
  return contact && contact->UnreadMessageCount() == 0 ? Visibility::Visible : Visibility::Collapsed;
}

String CActiveChatContactDataItem::DebugOutput() const {
  ThrowIfDisposed();
  return {};
}

void CActiveChatContactDataItem::OnContactPropertyChanged(const Ref<platform::Object>& sender,
                                                          const Ref<PropertyChangedEventArgs>& e) {
  CContactDataItem::OnContactPropertyChanged(sender, e);
  // A handler reached through the base call may have disposed the item, so this is tested again
  // before more notices go out.
  if (IsDisposed() || !e) return;
  if (e->PropertyName() == u"UnreadMessageCount") {
    OnPropertyChanged(u"HasUnreadMessage");
    OnPropertyChanged(u"FeatureImageVisibility");
  }
}

// Rows of this kind accept no drops, so nothing is moved.
void CActiveChatContactDataItem::OnDrop(const Ref<platform::Object>&, const Ref<DragEventArgs>& e) {
  if (e) e->Handled(false);
}

String CActiveChatContactDataItem::StyleFor(bool multichat, bool avatars) const {
  if (multichat) {
    return avatars ? u"ContactListActiveMultichatItemStyle" : u"ContactListActiveMultichatItemNoImageStyle";
  }
  // The word order differs from the other no-image names, which end in ItemNoImageStyle. These are
  // plain strings, so the compiler does not notice a changed spelling.
  return avatars ? u"ContactListActiveChatContactItemStyle" : u"ContactListActiveChatContactNoImageItemStyle";
}

}  // namespace GUI

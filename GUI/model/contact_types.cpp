#include "GUI/model/contact_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/chat/microblog.h"
#include "GUI/contact/big_avatar_args.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/contact_search_info.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/small_avatar_args.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace GUI {

namespace {

using platform::Object;
using platform::Ref;
using platform::String;
using platform::xaml::markup::XamlMember;

// Members over getters const or not (values made on first read).
template <class T, class G>
XamlMember Get(const char16_t* name, const char16_t* type, G getter) {
  return xaml_members::MemberOf<T>(name, type, getter);
}

template <class T, class G, class V>
XamlMember GetSet(const char16_t* name, const char16_t* type, G getter, void (T::*setter)(V)) {
  return xaml_members::WithSetter<T>(xaml_members::MemberOf<T>(name, type, getter), setter);
}

Ref<Object> NotConstructible() { throw platform::NotImplementedException(); }

}  // namespace

void RegisterContactTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  constexpr const char16_t* kString = u"String";
  constexpr const char16_t* kInt32 = u"Int32";
  constexpr const char16_t* kBoolean = u"Boolean";
  constexpr const char16_t* kBitmapImage = u"Windows.UI.Xaml.Media.Imaging.BitmapImage";
  using C = CContact;
  using ImageSource = platform::xaml::media::ImageSource;
  using S = String (C::*)() const;
  using B = bool (C::*)() const;
  using SetS = void (C::*)(String);
  using SetB = void (C::*)(bool);

  registry.Add(u"GUI.ContactServiceType", u"Object");

  auto& contact = registry.Add(u"GUI.CContact", u"Windows.UI.Xaml.DependencyObject", &NotConstructible);
  contact.Member(GetSet<C>(u"Nick", kString, static_cast<S>(&C::Nick), static_cast<SetS>(&C::Nick)))
      .Member(Get<C>(u"FullName", kString, &C::FullName))
      .Member(GetSet<C>(u"Login", kString, static_cast<S>(&C::Login), static_cast<SetS>(&C::Login)))
      .Member(Get<C>(u"VisibleLogin", kString, &C::VisibleLogin))
      .Member(GetSet<C>(u"AvatarUrl", kString, static_cast<S>(&C::AvatarUrl), static_cast<SetS>(&C::AvatarUrl)))
      .Member(GetSet<C>(u"AvatarBigUrl", kString, static_cast<S>(&C::AvatarBigUrl),
                        static_cast<SetS>(&C::AvatarBigUrl)))
      .Member(Get<C>(u"DefaultAvatarUrl", kString, &C::DefaultAvatarUrl))
      .Member(Get<C>(u"SmallAvatarParams", u"GUI.SmallAvatarArgs",
                     static_cast<Ref<SmallAvatarArgs> (C::*)()>(&C::SmallAvatarParams)))
      .Member(Get<C>(u"BigAvatarParams", u"GUI.BigAvatarArgs",
                     static_cast<Ref<BigAvatarArgs> (C::*)()>(&C::BigAvatarParams)))
      .Member(GetSet<C>(u"Status", u"GUI.CStatus", static_cast<Ref<CStatus> (C::*)() const>(&C::Status),
                        static_cast<void (C::*)(Ref<CStatus>)>(&C::Status)))
      .Member(Get<C>(u"Microblog", u"GUI.CMicroblog", static_cast<Ref<CMicroblog> (C::*)()>(&C::Microblog)))
      .Member(Get<C>(u"Info", u"GUI.CContactInfo", static_cast<Ref<CContactInfo> (C::*)()>(&C::Info)))
      .Member(Get<C>(u"IM", u"GUI.CBaseIM", static_cast<Ref<CBaseIM> (C::*)() const>(&C::IM)))
      .Member(Get<C>(u"Group", u"GUI.CGroup", static_cast<Ref<CGroup> (C::*)() const>(&C::Group)))
      .Member(Get<C>(u"IsNaitive", kBoolean, &C::IsNaitive))
      .Member(Get<C>(u"ActiveControls", u"GUI.CContactActiveControls",
                     static_cast<Ref<CContactActiveControls> (C::*)()>(&C::ActiveControls)))
      .Member(GetSet<C>(u"UnreadMessageCount", kInt32, static_cast<std::int32_t (C::*)()>(&C::UnreadMessageCount),
                        static_cast<void (C::*)(std::int32_t)>(&C::UnreadMessageCount)))
      .Member(Get<C>(u"IsTazuSystem", kBoolean, &C::IsTazuSystem))
      .Member(Get<C>(u"PhoneList", u"GUI.CPhoneListCollection", &C::PhoneList))
      .Member(Get<C>(u"LoginValueName", kString, &C::LoginValueName))
      .Member(Get<C>(u"StatusText", kString, static_cast<String (C::*)()>(&C::StatusText)))
      .Member(Get<C>(u"StatusImage", kBitmapImage, static_cast<Ref<ImageSource> (C::*)()>(&C::StatusImage)))
      .Member(Get<C>(u"PlainStatusText", kString, &C::PlainStatusText))
      .Member(Get<C>(u"PlainStatusImage", kBitmapImage, &C::PlainStatusImage))
      .Member(Get<C>(u"IsNotAuthorized", kBoolean, &C::IsNotAuthorized));
  const struct {
    const char16_t* name;
    B get;
    SetB set;
  } flags[] = {
      {u"IsSnapActive", &C::IsSnapActive, &C::IsSnapActive},
      {u"IsInActiveChatGroup", &C::IsInActiveChatGroup, &C::IsInActiveChatGroup},
      {u"IsAwaitForDeleting", &C::IsAwaitForDeleting, &C::IsAwaitForDeleting},
      {u"IsMultichat", &C::IsMultichat, &C::IsMultichat},
      {u"IsTemporary", &C::IsTemporary, &C::IsTemporary},
      {u"IsInvisible", &C::IsInvisible, &C::IsInvisible},
      {u"IsVisibleAlways", &C::IsVisibleAlways, &C::IsVisibleAlways},
      {u"IsIgnored", &C::IsIgnored, &C::IsIgnored},
      {u"IsSuggest", &C::IsSuggest, &C::IsSuggest},
  };
  for (const auto& f : flags) contact.Member(GetSet<C>(f.name, kBoolean, f.get, f.set));
  registry.Add(u"GUI.CVelkinContact", u"GUI.CContact", &NotConstructible);
  registry.Add(u"GUI.CTazuContact", u"GUI.CContact", &NotConstructible);

  using A = CContactActiveControls;
  registry.Add(u"GUI.CContactActiveControls", u"Object")
      .Member(Get<A>(u"HasMessageBlock", kBoolean, &A::HasMessageBlock))
      .Member(Get<A>(u"HasVideoBlock", kBoolean, &A::HasVideoBlock))
      .Member(Get<A>(u"HasContactInfoBlock", kBoolean, &A::HasContactInfoBlock))
      .Member(GetSet<A>(u"TabIndex", kInt32, static_cast<std::int32_t (A::*)() const>(&A::TabIndex),
                        static_cast<void (A::*)(std::int32_t)>(&A::TabIndex)));
  registry.Add(u"GUI.ContactRef", u"Object")
      .Member(GetSet<ContactRef>(u"Contact", u"GUI.CContact",
                                 static_cast<Ref<CContact> (ContactRef::*)() const>(&ContactRef::Contact),
                                 static_cast<void (ContactRef::*)(const Ref<CContact>&)>(&ContactRef::Contact)));
  using K = ContactSearchInfo;
  registry.Add(u"GUI.ContactSearchInfo", u"Object")
      .Member(GetSet<K>(u"AccountLogin", kString, static_cast<String (K::*)() const>(&K::AccountLogin),
                        static_cast<void (K::*)(String)>(&K::AccountLogin)))
      .Member(GetSet<K>(u"Protocol", kString, static_cast<String (K::*)() const>(&K::Protocol),
                        static_cast<void (K::*)(String)>(&K::Protocol)))
      .Member(GetSet<K>(u"ContactLogin", kString, static_cast<String (K::*)() const>(&K::ContactLogin),
                        static_cast<void (K::*)(String)>(&K::ContactLogin)));
}

}  // namespace GUI

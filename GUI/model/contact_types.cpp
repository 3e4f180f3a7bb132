/*
 * Describes the contact and group classes to XAML, so that markup can reach their properties by
 * name. Small templates turn member function pointers into member entries; the last event time is
 * built by hand, because its calendar has to be wrapped and unwrapped on the way.
 * RegisterContactTypes chains these entries onto the registry's types and links derived classes to
 * their bases by name. It ends with the vector traits, which go through SetXamlTypeTraits and not
 * through the registry it was given.
 */
#include "GUI/model/contact_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/calls/call.h"
#include "GUI/chat/history_message_data_item.h"
#include "GUI/chat/microblog.h"
#include "GUI/contact/big_avatar_args.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/small_avatar_args.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/resources/calendar.h"
#include "GUI/xaml/xaml_type_binding.h"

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

// T is named by the caller while G and V are deduced separately, so a setter may take its argument
// by value or by const reference. Getter and setter mostly share one name, which is why callers
// cast each pointer to the overload they mean.
template <class T, class G, class V>
XamlMember GetSet(const char16_t* name, const char16_t* type, G getter, void (T::*setter)(V)) {
  return xaml_members::WithSetter<T>(xaml_members::MemberOf<T>(name, type, getter), setter);
}

// The activation function for types that markup may name but not create. The return type only fits
// the signature the registry takes, since the call ends in the exception.
Ref<Object> NotConstructible() { throw platform::NotImplementedException(); }

// The time of the contact's last event as the platform's calendar object
// (the calendar itself is shared, not copied).
XamlMember LastEventTimeMember() {
  XamlMember m{u"LastEventTime", u"Windows.Globalization.Calendar", {}, {}};
  m.getter = [](const Ref<Object>& instance) -> Ref<Object> {
    auto contact = platform::as<CContact>(instance);
    auto calendar = contact ? contact->LastEventTime() : nullptr;
    // Each read makes a new wrapper around the same calendar, so comparing two wrappers by
    // reference does not tell whether the time changed. A contact without a time gives null, not
    // an empty wrapper.
    return calendar ? Ref<Object>(platform::make<XamlCalendar>(calendar)) : nullptr;
  };
  m.setter = [](const Ref<Object>& instance, const Ref<Object>& value) {
    auto contact = platform::as<CContact>(instance);
    if (!contact) return;
    auto calendar = platform::as<XamlCalendar>(value);
    // Null, or a value that is not an XamlCalendar, reaches the contact as a null time, so
    // assigning null from markup is the way to clear it.
    contact->LastEventTime(calendar ? calendar->Calendar() : nullptr);
  };
  return m;
}

// A vector of T, appended to through its own Append (the item cast to T).
template <class T>
XamlTypeTraits VectorOf() {
  using V = platform::Vector<Ref<T>>;
  // Matches only this exact vector type: a vector of references to a class derived from T is an
  // unrelated C++ type and is not recognised.
  return {[](const Ref<Object>& o) { return platform::as<V>(o) != nullptr; },
          [](const Ref<Object>& collection, const Ref<Object>& item) {
            // Tested ahead of the cast, so a missing collection fails with this exception whatever
            // the cast would do with null.
            if (!collection) throw platform::NullReferenceException();
            auto vector = platform::safe_cast<V>(collection);
            vector->Append(platform::safe_cast<T>(item));
          }};
}

}  // namespace

void RegisterContactTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  // These type names are plain text that the compiler cannot match against the getters' C++ types.
  // When a getter changes its type, the name given with it has to be changed by hand.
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

  registry.Add(u"GUI.ContactServiceType", u"System.Enum");

  auto& contact = registry.Add(u"GUI.CContact", u"Windows.UI.Xaml.DependencyObject", &NotConstructible);
  // An entry made by Get carries no setter, so markup can read FullName, StatusText or CanCall but
  // not assign them. The casts select one overload by its full signature, constness included, so a
  // change of signature in CContact has to be repeated here.
  contact.Member(GetSet<C>(u"Nick", kString, static_cast<S>(&C::Nick), static_cast<SetS>(&C::Nick)))
      .Member(Get<C>(u"FullName", kString, &C::FullName))
      .Member(GetSet<C>(u"Login", kString, static_cast<S>(&C::Login), static_cast<SetS>(&C::Login)))
      .Member(Get<C>(u"VisibleLogin", kString, &C::VisibleLogin))
      .Member(GetSet<C>(u"AvatarUrl", kString, static_cast<S>(&C::AvatarUrl), static_cast<SetS>(&C::AvatarUrl)))
      .Member(GetSet<C>(u"AvatarBigUrl", kString, static_cast<S>(&C::AvatarBigUrl),
                        static_cast<SetS>(&C::AvatarBigUrl)))
      .Member(Get<C>(u"DefaultAvatarUrl", kString, &C::DefaultAvatarUrl))
      .Member(GetSet<C>(u"SmallAvatarParams", u"GUI.SmallAvatarArgs",
                        static_cast<Ref<SmallAvatarArgs> (C::*)()>(&C::SmallAvatarParams),
                        static_cast<void (C::*)(Ref<SmallAvatarArgs>)>(&C::SmallAvatarParams)))
      .Member(GetSet<C>(u"BigAvatarParams", u"GUI.BigAvatarArgs",
                        static_cast<Ref<BigAvatarArgs> (C::*)()>(&C::BigAvatarParams),
                        static_cast<void (C::*)(Ref<BigAvatarArgs>)>(&C::BigAvatarParams)))
      .Member(GetSet<C>(u"Status", u"GUI.CStatus", static_cast<Ref<CStatus> (C::*)() const>(&C::Status),
                        static_cast<void (C::*)(Ref<CStatus>)>(&C::Status)))
      .Member(GetSet<C>(u"Microblog", u"GUI.CMicroblog", static_cast<Ref<CMicroblog> (C::*)()>(&C::Microblog),
                        static_cast<void (C::*)(Ref<CMicroblog>)>(&C::Microblog)))
      .Member(GetSet<C>(u"Info", u"GUI.CContactInfo", static_cast<Ref<CContactInfo> (C::*)()>(&C::Info),
                        static_cast<void (C::*)(Ref<CContactInfo>)>(&C::Info)))
      .Member(GetSet<C>(u"IM", u"GUI.CBaseIM", static_cast<Ref<CBaseIM> (C::*)() const>(&C::IM),
                        static_cast<void (C::*)(const Ref<CBaseIM>&)>(&C::IM)))
      .Member(GetSet<C>(u"Group", u"GUI.CGroup", static_cast<Ref<CGroup> (C::*)() const>(&C::Group),
                        static_cast<void (C::*)(const Ref<CGroup>&)>(&C::Group)))
      .Member(Get<C>(u"IsNaitive", kBoolean, &C::IsNaitive))
      .Member(GetSet<C>(u"ActiveControls", u"GUI.CContactActiveControls",
                        static_cast<Ref<CContactActiveControls> (C::*)()>(&C::ActiveControls),
                        static_cast<void (C::*)(Ref<CContactActiveControls>)>(&C::ActiveControls)))
      .Member(GetSet<C>(u"UnreadMessageCount", kInt32, static_cast<std::int32_t (C::*)()>(&C::UnreadMessageCount),
                        static_cast<void (C::*)(std::int32_t)>(&C::UnreadMessageCount)))
      .Member(Get<C>(u"IsTazuSystem", kBoolean, &C::IsTazuSystem))
      .Member(Get<C>(u"PhoneList", u"GUI.CPhoneListCollection", &C::PhoneList))
      .Member(Get<C>(u"LoginValueName", kString, &C::LoginValueName))
      .Member(Get<C>(u"StatusText", kString, static_cast<String (C::*)()>(&C::StatusText)))
      .Member(Get<C>(u"StatusImage", kBitmapImage, static_cast<Ref<ImageSource> (C::*)()>(&C::StatusImage)))
      .Member(Get<C>(u"PlainStatusText", kString, &C::PlainStatusText))
      .Member(Get<C>(u"PlainStatusImage", kBitmapImage, &C::PlainStatusImage))
      .Member(Get<C>(u"IsNotAuthorized", kBoolean, &C::IsNotAuthorized))
      .Member(Get<C>(u"FeatureImage", kBitmapImage, &C::FeatureImage))
      .Member(Get<C>(u"SelectedFeatureImage", kBitmapImage, &C::SelectedFeatureImage))
      .Member(Get<C>(u"ActiveCall", u"GUI.CCall", &C::ActiveCall))
      .Member(Get<C>(u"LastIncomingCall", u"GUI.CCall", &C::LastIncomingCall))
      .Member(Get<C>(u"CanCallVoice", kBoolean, &C::CanCallVoice))
      .Member(Get<C>(u"CanCallVideo", kBoolean, &C::CanCallVideo))
      .Member(Get<C>(u"CanCall", kBoolean, &C::CanCall))
      .Member(Get<C>(u"LastIncomingMessage", u"GUI.CHistoryMessageHeader", &C::LastIncomingMessage))
      .Member(LastEventTimeMember());
  // The read-write flags share one pair of signatures, so a table replaces the casts used above.
  // Each row names the same function twice, and the field types decide which overload is meant:
  // for IsIgnored, B picks the const getter answering bool and SetB the setter taking bool.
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
  // Uses the reference obtained when the contact type was added, and does so before the next Add.
  // Keep that order: whether the reference outlives further additions depends on how the registry
  // stores its entries.
  for (const auto& f : flags) contact.Member(GetSet<C>(f.name, kBoolean, f.get, f.set));
  registry.Add(u"GUI.CVelkinContact", u"GUI.CContact", &NotConstructible);
  registry.Add(u"GUI.CTazuContact", u"GUI.CContact", &NotConstructible);

  registry.Add(u"GUI.CContactActiveControls", u"Object");

  using G = CGroup;
  // No activation function is passed here, unlike for CContact, which passes one that throws.
  // Count is declared as a String, so markup receives text and not a number.
  registry.Add(u"GUI.CGroup", u"Windows.UI.Xaml.DependencyObject")
      .Member(GetSet<G>(u"IsAwaitForDeleting", kBoolean, static_cast<bool (G::*)() const>(&G::IsAwaitForDeleting),
                        static_cast<void (G::*)(bool)>(&G::IsAwaitForDeleting)))
      .Member(GetSet<G>(u"IM", u"GUI.CBaseIM", static_cast<Ref<CBaseIM> (G::*)() const>(&G::IM),
                        static_cast<void (G::*)(const Ref<CBaseIM>&)>(&G::IM)))
      .Member(GetSet<G>(u"IsCollapsed", kBoolean, static_cast<bool (G::*)() const>(&G::IsCollapsed),
                        static_cast<void (G::*)(bool)>(&G::IsCollapsed)))
      .Member(Get<G>(u"IsNaitive", kBoolean, &G::IsNaitive))
      .Member(GetSet<G>(u"Nick", kString, static_cast<String (G::*)() const>(&G::Nick),
                        static_cast<void (G::*)(String)>(&G::Nick)))
      .Member(GetSet<G>(u"Login", kString, static_cast<String (G::*)() const>(&G::Login),
                        static_cast<void (G::*)(String)>(&G::Login)))
      .Member(Get<G>(u"Count", kString, &G::Count));
  registry.Add(u"GUI.CGroupNotOwner", u"GUI.CGroup");
  registry.Add(u"GUI.CWholeContactListGroup", u"GUI.CGroup");
  // The collections of contacts and groups that markup fills.
  SetXamlTypeTraits(u"Windows.Foundation.Collections.IVector<GUI.CContact>", VectorOf<CContact>());
  // The name must be spelled exactly as markup's type lookup spells the collection, because the
  // traits are filed under this text alone.
  SetXamlTypeTraits(u"Windows.Foundation.Collections.IVector<GUI.CGroup>", VectorOf<CGroup>());
}

}  // namespace GUI

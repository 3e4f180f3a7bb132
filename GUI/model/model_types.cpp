/*
 * Describes the account model to the XAML type registry, so that markup can reach its classes and
 * properties by name. Each entry ties a type name to its base, and each chained member ties a
 * property name and a declared type to accessors of the C++ class. Entries refer to one another
 * through those type names: a binding path Status.StatusIcon.Text on an account passes through the
 * entries of CBaseIM, CStatus and CStatusIcon in turn. Accessors are only registered here; they
 * run when a binding uses them.
 */
#include "GUI/model/model_types.h"

#include "GUI/app/xaml_members.h"
#include "GUI/chat/microblog.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contact_types.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"

namespace GUI {

namespace {

using platform::Object;
using platform::Ref;
using platform::String;
using platform::xaml::markup::XamlMember;
using platform::xaml::markup::XamlType;

using xaml_members::Get;
using xaml_members::GetMutable;
using xaml_members::GetSet;
using xaml_members::Maker;

// The service of a status as the enum the table names (the status keeps
// its number).
XamlMember ServiceMember() {
  // Built by hand because the value needs a conversion on its way out. Only the getter is filled
  // in below, which leaves the property read-only for markup.
  XamlMember m{u"Service", u"GUI.ContactServiceType", {}, {}};
  m.getter = [](const Ref<Object>& instance) -> Ref<Object> {
    auto status = platform::as<CStatus>(instance);
    // The number is cast before boxing so that the boxed value has the enum type declared above;
    // boxing the number itself would yield an integer. An instance that is not a CStatus gives
    // null.
    return status ? platform::box(static_cast<ContactServiceType>(status->Service())) : nullptr;
  };
  return m;
}

}  // namespace

void RegisterModelTypes(platform::xaml::markup::XamlTypeRegistry& registry) {
  // Type names are plain strings that the compiler cannot check against the classes, so renaming a
  // class or changing a property's type means editing its string here too.
  constexpr const char16_t* kString = u"String";
  constexpr const char16_t* kInt32 = u"Int32";
  constexpr const char16_t* kBoolean = u"Boolean";
  constexpr const char16_t* kDependencyObject = u"Windows.UI.Xaml.DependencyObject";

  // No activator is passed, so markup cannot create this type. The repeated accessor name in
  // GetSet is no slip: getter and setter are overloads of one name, and the parameter types pick
  // the right one. Icon has a getter only.
  registry.Add(u"GUI.CStatusIcon", u"Object")
      .Member(Get<CStatusIcon>(u"Icon", u"Windows.UI.Xaml.Media.ImageSource", &CStatusIcon::Icon))
      .Member(GetSet<CStatusIcon>(u"Text", kString, &CStatusIcon::Text, &CStatusIcon::Text))
      .Member(GetSet<CStatusIcon>(u"IconPath", kString, &CStatusIcon::IconPath, &CStatusIcon::IconPath))
      .Member(GetSet<CStatusIcon>(u"FillBrush", u"Windows.UI.Xaml.Media.Brush", &CStatusIcon::FillBrush,
                                  &CStatusIcon::FillBrush));
  // Has an activator but no members; the entry gives a meaning to the type name that the Statuses
  // property of GUI.CBaseIM declares below.
  registry.Add(u"GUI.CStatusIconsMap", kDependencyObject, Maker<CStatusIconsMap>());
  // The IM member names GUI.CBaseIM, whose entry is added further down. Status and account point
  // at each other, so no order of entries could avoid a forward name.
  registry.Add(u"GUI.CStatus", kDependencyObject)
      .Member(GetSet<CStatus>(u"Id", kInt32, &CStatus::Id, &CStatus::Id))
      .Member(GetSet<CStatus>(u"StatusIcon", u"GUI.CStatusIcon", &CStatus::StatusIcon, &CStatus::StatusIcon))
      .Member(GetSet<CStatus>(u"BlogStatus", kString, &CStatus::BlogStatus, &CStatus::BlogStatus))
      .Member(Get<CStatus>(u"DefaultFeatureImage", u"Windows.UI.Xaml.Media.Imaging.BitmapImage",
                           &CStatus::DefaultFeatureImage))
      .Member(Get<CStatus>(u"SelectedFeatureImage", u"Windows.UI.Xaml.Media.Imaging.BitmapImage",
                           &CStatus::SelectedFeatureImage))
      .Member(ServiceMember())
      .Member(GetSet<CStatus>(u"IM", u"GUI.CBaseIM", &CStatus::IM, &CStatus::IM));
  // The derived statuses list no members and name GUI.CStatus as base, so a property common to all
  // statuses is added once, in the entry above.
  registry.Add(u"GUI.CVelkinStatus", u"GUI.CStatus");
  registry.Add(u"GUI.CTazuStatus", u"GUI.CStatus");

  // Markup finds members by the exact strings given here, so spellings such as MutalFriends must
  // stay in step with the bindings that use them. MutalFriends is declared as String and
  // iMutalFriends as Int32, so a binding picks the one whose type its target needs. Members
  // registered with Get cannot be written from markup, even where related ones, such as BirthDate
  // beside BirthDateString, can.
  registry.Add(u"GUI.CContactInfo", u"Object", Maker<CContactInfo>())
      .Member(GetSet<CContactInfo>(u"AvatarUrl", kString, &CContactInfo::AvatarUrl, &CContactInfo::AvatarUrl))
      .Member(GetSet<CContactInfo>(u"BigAvatarUrl", kString, &CContactInfo::BigAvatarUrl, &CContactInfo::BigAvatarUrl))
      .Member(GetSet<CContactInfo>(u"Nick", kString, &CContactInfo::Nick, &CContactInfo::Nick))
      .Member(GetSet<CContactInfo>(u"FirstName", kString, &CContactInfo::FirstName, &CContactInfo::FirstName))
      .Member(GetSet<CContactInfo>(u"LastName", kString, &CContactInfo::LastName, &CContactInfo::LastName))
      .Member(GetSet<CContactInfo>(u"BirthDate", u"Windows.Foundation.DateTime", &CContactInfo::BirthDate,
                                   &CContactInfo::BirthDate))
      .Member(Get<CContactInfo>(u"Gender", kString, &CContactInfo::Gender))
      .Member(Get<CContactInfo>(u"Age", kString, &CContactInfo::Age))
      .Member(Get<CContactInfo>(u"MutalFriends", kString, &CContactInfo::MutalFriends))
      .Member(Get<CContactInfo>(u"iMutalFriends", kInt32, &CContactInfo::iMutalFriends))
      .Member(Get<CContactInfo>(u"GenderShort", kString, &CContactInfo::GenderShort))
      .Member(GetSet<CContactInfo>(u"Email", kString, &CContactInfo::Email, &CContactInfo::Email))
      .Member(GetSet<CContactInfo>(u"HomeCity", kString, &CContactInfo::HomeCity, &CContactInfo::HomeCity))
      .Member(GetSet<CContactInfo>(u"HomeState", kString, &CContactInfo::HomeState, &CContactInfo::HomeState))
      .Member(GetSet<CContactInfo>(u"HomeCountry", kString, &CContactInfo::HomeCountry, &CContactInfo::HomeCountry))
      .Member(Get<CContactInfo>(u"Zodiac", kString, &CContactInfo::Zodiac))
      .Member(Get<CContactInfo>(u"BirthDateString", kString, &CContactInfo::BirthDateString))
      .Member(Get<CContactInfo>(u"Residence", kString, &CContactInfo::Residence))
      .Member(Get<CContactInfo>(u"FullName", kString, &CContactInfo::FullName))
      .Member(Get<CContactInfo>(u"UnreadMailCount", kString, &CContactInfo::UnreadMailCount))
      .Member(Get<CContactInfo>(u"TotalMailCount", kString, &CContactInfo::TotalMailCount))
      .Member(Get<CContactInfo>(u"HasUnreadMail", kBoolean, &CContactInfo::HasUnreadMail))
      .Member(Get<CContactInfo>(u"PhoneList", u"Windows.Foundation.Collections.IVector<String>",
                                &CContactInfo::PhoneList))
      .Member(GetMutable<CContactInfo>(u"AvatarImage", u"Windows.UI.Xaml.Media.Imaging.BitmapImage",
                                       &CContactInfo::AvatarImage));
  // The text and the two Int32 bounds are separate writable members; this table does not tie them
  // together, so setting one does not by itself go through the accessors of the others.
  registry.Add(u"GUI.CUserAgeData", u"Object")
      .Member(GetSet<CUserAgeData>(u"Age", kString, &CUserAgeData::Age, &CUserAgeData::Age))
      .Member(GetSet<CUserAgeData>(u"iStartRange", kInt32, &CUserAgeData::iStartRange, &CUserAgeData::iStartRange))
      .Member(GetSet<CUserAgeData>(u"iEndRange", kInt32, &CUserAgeData::iEndRange, &CUserAgeData::iEndRange));
  registry.Add(u"GUI.CUserGenderData", u"Object")
      .Member(GetSet<CUserGenderData>(u"Gender", kString, &CUserGenderData::Gender, &CUserGenderData::Gender))
      .Member(GetSet<CUserGenderData>(u"iGenderValue", kInt32, &CUserGenderData::iGenderValue,
                                      &CUserGenderData::iGenderValue));

  // The activator lets markup create a microblog without arguments.
  registry.Add(u"GUI.CMicroblog", kDependencyObject, Maker<CMicroblog>())
      .Member(GetSet<CMicroblog>(u"LastRecord", kString, &CMicroblog::LastRecord, &CMicroblog::LastRecord));

  // Accounts get no activator: they are made in code from their login data, as CIMContainer::AddIM
  // does through CreateIM. The setter bound for Status is the property's own accessor, not
  // SetStatus, the call that can refuse a status.
  registry.Add(u"GUI.CBaseIM", kDependencyObject)
      .Member(GetSet<CBaseIM>(u"Login", u"GUI.CLoginData", &CBaseIM::Login, &CBaseIM::Login))
      .Member(GetSet<CBaseIM>(u"Status", u"GUI.CStatus", &CBaseIM::Status, &CBaseIM::Status))
      .Member(GetSet<CBaseIM>(u"SelfInfo", u"GUI.CContactInfo", &CBaseIM::SelfInfo, &CBaseIM::SelfInfo))
      .Member(Get<CBaseIM>(u"Statuses", u"GUI.CStatusIconsMap", &CBaseIM::Statuses))
      .Member(Get<CBaseIM>(u"IsOnline", kBoolean, &CBaseIM::IsOnline))
      .Member(GetSet<CBaseIM>(u"Microblog", u"GUI.CMicroblog", &CBaseIM::Microblog, &CBaseIM::Microblog))
      .Member(GetMutable<CBaseIM>(u"ActiveControls", u"GUI.CIMActiveControls", &CBaseIM::ActiveControls));
  // Made by their owners only.
  registry.Add(u"GUI.CIMActiveControls", u"Object");
  registry.Add(u"GUI.SmallAvatarArgs", u"Object");
  registry.Add(u"GUI.BigAvatarArgs", u"Object");
  // As with the statuses, the network accounts take their bindable members from the base entry; a
  // property of just one network would be chained to its own line.
  registry.Add(u"GUI.CVelkinIM", u"GUI.CBaseIM");
  registry.Add(u"GUI.CTazuIM", u"GUI.CBaseIM");
  // The contact classes have their own table, filled into the same registry.
  RegisterContactTypes(registry);
}

}  // namespace GUI

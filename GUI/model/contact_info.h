// GUI::CContactInfo: the bindable profile of one person (a contact, the
// account's own user, a search or suggestion result), filled by ReadFrom
// from the core's user-info container ("info_nick" ... "info_mailbox_total").
//
// Ten stored values (nine texts and BirthDate, 100-ns ticks since 1601, 0 =
// none) have setters that only store; the phone list, gender code, mutual
// friends and mail counters are filled only by ReadFrom; the other
// properties are texts derived on every read (Gender, Age, Zodiac,
// BirthDateString in the user's calendar and UI language, Residence,
// FullName, the mail counters) and the avatar image, made on the first
// read and kept. Nothing here raises PropertyChanged (the event is there
// for bindings; RaisePropertyChanged is the protected raise).
// The gender code starts at -1 (not given) so that an unfilled profile
// never reads as female. AvatarImage takes only http, https and ms-appx
// addresses (the address comes from peers); any other or an invalid one
// gives the default avatar, and the getter never throws.
//
// CUserAgeData and CUserGenderData are the entries of the search form's age
// and gender choices (plain stores, no notices).
// UI thread only; no locks. Failures: none thrown but std::bad_alloc.
#pragma once

#include <cstdint>

#include "GUI/app/date_time.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/collections.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/media.h"

namespace GUI {

// The default small avatar of a profile without one.
inline constexpr const char16_t* kTazuDefaultAvatarUri = u"ms-appx:///Resources/ContactList/tazu/avatar.png";
// The gender codes of the profile and of the search form's choice.
inline constexpr std::int32_t kGenderNotGiven = -1;
inline constexpr std::int32_t kGenderFemale = 0;
inline constexpr std::int32_t kGenderMale = 1;

class CContactInfo : public platform::Object, public platform::xaml::data::INotifyPropertyChanged {
 public:
  using PhoneVector = platform::Vector<platform::String>;

  CContactInfo();
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactInfo"; }

  platform::String AvatarUrl() const { return avatar_url_; }
  void AvatarUrl(platform::String v) { avatar_url_ = std::move(v); }
  platform::String BigAvatarUrl() const { return big_avatar_url_; }
  void BigAvatarUrl(platform::String v) { big_avatar_url_ = std::move(v); }
  platform::String Nick() const { return nick_; }
  void Nick(platform::String v) { nick_ = std::move(v); }
  platform::String FirstName() const { return first_name_; }
  void FirstName(platform::String v) { first_name_ = std::move(v); }
  platform::String LastName() const { return last_name_; }
  void LastName(platform::String v) { last_name_ = std::move(v); }
  DateTime BirthDate() const { return birth_date_; }
  void BirthDate(DateTime v) { birth_date_ = v; }
  platform::String Gender() const;
  platform::String Age() const;
  platform::String MutalFriends() const;
  std::int32_t iMutalFriends() const { return mutual_friends_; }
  platform::String GenderShort() const;
  platform::String Email() const { return email_; }
  void Email(platform::String v) { email_ = std::move(v); }
  platform::String HomeCity() const { return home_city_; }
  void HomeCity(platform::String v) { home_city_ = std::move(v); }
  platform::String HomeState() const { return home_state_; }
  void HomeState(platform::String v) { home_state_ = std::move(v); }
  platform::String HomeCountry() const { return home_country_; }
  void HomeCountry(platform::String v) { home_country_ = std::move(v); }
  platform::String Zodiac() const;
  platform::String BirthDateString() const;
  platform::String Residence() const;
  platform::String FullName() const;
  platform::String UnreadMailCount() const;
  platform::String TotalMailCount() const;
  bool HasUnreadMail() const { return unread_mail_ != 0; }
  // Null until a container with "info_phonelist" was read.
  const platform::Ref<PhoneVector>& PhoneList() const { return phone_list_; }
  platform::Ref<platform::xaml::media::imaging::BitmapImage> AvatarImage();

  // The gender code (1 male, 0 female, anything else not given).
  std::int32_t GenderCode() const { return gender_; }

  // Takes every key present (values of another kind count as absent);
  // "info_birthdate" 0 leaves BirthDate; raises nothing.
  void ReadFrom(const platform::Ref<CValueContainer>& container);

 protected:
  void RaisePropertyChanged(const platform::String& name) {
    INotifyPropertyChanged::RaisePropertyChanged(platform::Ref<platform::Object>(this), name);
  }

 private:
  std::int32_t gender_ = kGenderNotGiven;
  std::int32_t mutual_friends_ = 0;
  std::uint32_t unread_mail_ = 0;
  std::uint32_t total_mail_ = 0;
  platform::Ref<platform::xaml::media::imaging::BitmapImage> avatar_image_;
  platform::Ref<PhoneVector> phone_list_;
  platform::String avatar_url_, big_avatar_url_, nick_, first_name_, last_name_;
  DateTime birth_date_;
  platform::String email_, home_city_, home_state_, home_country_;
};

class CUserAgeData final : public platform::Object {
 public:
  // (-1, -1): "search_contact_any"; (start, -1): "start..."; else
  // "start-end".
  CUserAgeData(std::int32_t start, std::int32_t end);
  platform::String GetRuntimeClassName() const override { return u"GUI.CUserAgeData"; }

  platform::String Age() const { return age_; }
  void Age(platform::String v) { age_ = std::move(v); }
  std::int32_t iStartRange() const { return start_; }
  void iStartRange(std::int32_t v) { start_ = v; }
  std::int32_t iEndRange() const { return end_; }
  void iEndRange(std::int32_t v) { end_ = v; }

 private:
  platform::String age_;
  std::int32_t start_;
  std::int32_t end_;
};

class CUserGenderData final : public platform::Object {
 public:
  // -1: "search_contact_any"; 1: "search_contact_male"; else
  // "search_contact_female".
  explicit CUserGenderData(std::int32_t value);
  platform::String GetRuntimeClassName() const override { return u"GUI.CUserGenderData"; }

  platform::String Gender() const { return gender_; }
  void Gender(platform::String v) { gender_ = std::move(v); }
  std::int32_t iGenderValue() const { return value_; }
  void iGenderValue(std::int32_t v) { value_ = v; }

 private:
  platform::String gender_;
  std::int32_t value_;
};

}  // namespace GUI

/*
 * Keeps the raw values of one profile and turns them into display texts when they are read.
 * ReadFrom copies whatever keys a container holds into the fields; the text getters compute from
 * those fields on each call, so they follow a later ReadFrom or setter without further work.
 * AvatarImage differs: it builds its image once, from the address held at that moment, so the
 * address has to be in place before the first read. The two small classes at the end build their
 * choice label once, in the constructor.
 */
#include "GUI/model/contact_info.h"

#include <new>
#include <string>

#include "GUI/app/resource_texts.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/core/uri.h"
#include "platform/resources/calendar.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::resources::Calendar;
using platform::xaml::media::imaging::BitmapImage;

namespace {

// Takes 64 bits so that signed and unsigned 32-bit counts both widen without loss.
String Decimal(std::int64_t value) { return String::FromUtf8(std::to_string(value)); }

// A sign and the day it starts on.
struct ZodiacStart {
  std::uint8_t month;
  std::uint8_t day;
  const char16_t* key;
};

// In calendar order from March, because a sign ends the day before the next entry starts: Zodiac_1
// runs from 20 March to 19 April. Zodiac() depends on this order and on each month appearing once.
constexpr ZodiacStart kZodiac[] = {
    {3, 20, u"Zodiac_1"},  {4, 20, u"Zodiac_2"},   {5, 21, u"Zodiac_3"},   {6, 21, u"Zodiac_4"},
    {7, 23, u"Zodiac_5"},  {8, 23, u"Zodiac_6"},   {9, 23, u"Zodiac_7"},   {10, 23, u"Zodiac_8"},
    {11, 22, u"Zodiac_9"}, {12, 22, u"Zodiac_10"}, {1, 21, u"Zodiac_11"}, {2, 19, u"Zodiac_12"},
};

// Zero gives an empty text, 999 gives "999", and 1000 or more gives "999+".
String MailCount(std::uint32_t count) {
  if (count == 0) return {};
  if (count >= 1000) return u"999+";
  return Decimal(count);
}

std::optional<String> ReadText(const CValueContainer& c, const char16_t* key) {
  return platform::try_unbox<String>(c.GetValue(key));
}

// A date-time's calendar in the user's zone and language.
std::unique_ptr<Calendar> CalendarAt(DateTime when) {
  auto calendar = std::make_unique<Calendar>();
  calendar->SetDateTime(when.UniversalTime);
  return calendar;
}

// Peers choose avatar addresses: only web and package images are taken.
bool IsAcceptedAvatarScheme(const String& scheme) {
  return scheme == u"http" || scheme == u"https" || scheme == u"ms-appx";
}

}  // namespace

// Zero ticks mean no birth date; Age, Zodiac and BirthDateString test for it and answer an empty
// text.
CContactInfo::CContactInfo() { BirthDate(DateTime{0}); }

String CContactInfo::Gender() const {
  if (gender_ == kGenderMale) return LoadResourceString(u"search_contact_male");
  if (gender_ == kGenderFemale) return LoadResourceString(u"search_contact_female");
  return {};
}

String CContactInfo::GenderShort() const {
  String gender = Gender();
  if (gender.IsEmpty()) return {};
  // Keeps one UTF-16 code unit of the localized word.
  return String(gender.View().substr(0, 1));
}

String CContactInfo::Age() const {
  if (birth_date_.UniversalTime == 0) return {};
  auto birth = CalendarAt(birth_date_);
  Calendar now;
  std::int64_t age = static_cast<std::int64_t>(now.Year()) - birth->Year();
  // The year difference counts this year's birthday as reached, so one is taken off until that
  // day. Born 15 June 1990, on 14 June 2020: 30 becomes 29; a day later it stays 30.
  if (now.Month() < birth->Month() || (now.Month() == birth->Month() && now.Day() < birth->Day())) --age;
  return Decimal(age);
}

String CContactInfo::MutalFriends() const { return Decimal(mutual_friends_); }

String CContactInfo::Zodiac() const {
  if (birth_date_.UniversalTime == 0) return {};
  auto birth = CalendarAt(birth_date_);
  const std::int32_t month = birth->Month();
  const std::int32_t day = birth->Day();
  constexpr std::size_t n = std::size(kZodiac);
  for (std::size_t i = 0; i < n; ++i) {
    const ZodiacStart& sign = kZodiac[i];
    // The remainder makes the first entry follow the last, so 10 March, before the 20th, still
    // falls to Zodiac_12.
    const ZodiacStart& next = kZodiac[(i + 1) % n];
    // A sign covers the end of its own month and the beginning of the next one's. 25 December
    // matches Zodiac_10 by the first half, 10 January matches it by the second.
    if ((month == sign.month && day >= sign.day) || (month == next.month && day < next.day)) {
      return LoadResourceString(sign.key);
    }
  }
  // Each month from 1 to 12 starts one sign, so only a month number outside that range gets here.
  return {};
}

String CContactInfo::BirthDateString() const {
  if (birth_date_.UniversalTime == 0) return {};
  auto birth = CalendarAt(birth_date_);
  std::u16string text(birth->DayAsPaddedString(2).View());
  text += u' ';
  text += birth->MonthAsString(2).View();
  text += u' ';
  text += birth->YearAsPaddedString(4).View();
  return String(std::move(text));
}

String CContactInfo::Residence() const {
  std::u16string text;
  // Goes from country to city. Skipped parts leave no stray comma: "Italy", an empty state and
  // "Rome" give "Italy, Rome".
  for (const String* part : {&home_country_, &home_state_, &home_city_}) {
    if (part->IsEmpty()) continue;
    if (!text.empty()) text += u", ";
    text += part->View();
  }
  return String(std::move(text));
}

String CContactInfo::FullName() const {
  // The nick stands in only when both names are empty.
  if (first_name_.IsEmpty() && last_name_.IsEmpty()) return nick_;
  std::u16string text(first_name_.View());
  text += u' ';
  text += last_name_.View();
  return String(std::move(text));
}

String CContactInfo::UnreadMailCount() const { return MailCount(unread_mail_); }
String CContactInfo::TotalMailCount() const { return MailCount(total_mail_); }

Ref<BitmapImage> CContactInfo::AvatarImage() {
  if (avatar_image_) return avatar_image_;
  // Starting from the default means a missing, malformed or refused address needs no branch of its
  // own.
  String address(kTazuDefaultAvatarUri);
  if (!avatar_url_.IsEmpty()) {
    try {
      auto uri = platform::make<platform::Uri>(avatar_url_);
      if (IsAcceptedAvatarScheme(uri->SchemeName())) address = uri->AbsoluteUri();
    } catch (const std::bad_alloc&) {
      // Lack of memory says nothing about the address, so it goes to the caller; no image is kept
      // and the next call tries again.
      throw;
    } catch (const platform::Exception&) {
      // Not an address: the default avatar.
    }
  }
  avatar_image_ = platform::make<BitmapImage>(address);
  return avatar_image_;
}

void CContactInfo::ReadFrom(const Ref<CValueContainer>& container) {
  // A null container changes nothing, and an absent key keeps the earlier value, so a partial
  // container updates a filled profile without clearing the rest.
  if (!container) return;
  const CValueContainer& c = *container;
  if (auto v = ReadText(c, u"info_nick")) Nick(*v);
  if (auto v = ReadText(c, u"info_imgurl")) AvatarUrl(*v);
  if (auto v = ReadText(c, u"info_big_imgurl")) BigAvatarUrl(*v);
  if (auto v = ReadText(c, u"info_fname")) FirstName(*v);
  if (auto v = ReadText(c, u"info_lname")) LastName(*v);
  if (auto v = platform::try_unbox<std::int32_t>(c.GetValue(u"info_gender"))) gender_ = *v;
  // Seconds since 1970 become 100-ns ticks since 1601. The value is widened before the
  // multiplication because a single day, 86400 seconds, is already 864,000,000,000 ticks. Zero is
  // skipped, since it would otherwise convert to 1 January 1970 and show up as a real birthday.
  if (auto v = platform::try_unbox<std::int32_t>(c.GetValue(u"info_birthdate")); v && *v != 0) {
    BirthDate(DateTime{static_cast<std::int64_t>(*v) * platform::Clock::kTicksPerSecond +
                       platform::Clock::kUnixEpochTicks});
  }
  if (auto v = ReadText(c, u"info_email")) Email(*v);
  if (auto v = ReadText(c, u"info_homecity")) HomeCity(*v);
  if (auto v = ReadText(c, u"info_homestate")) HomeState(*v);
  if (auto v = ReadText(c, u"info_homecountry")) HomeCountry(*v);
  if (auto list = platform::as<CObjectsCustomList>(c.GetValue(u"info_phonelist"))) {
    // Builds a new vector and swaps it in, so a holder of the previous list keeps that one
    // unchanged. Entries that are not texts are passed over, and a list without texts gives an
    // empty vector, not null.
    auto phones = platform::make<PhoneVector>();
    for (Ref<platform::Object> item = list->First(); item; item = list->Next()) {
      if (auto text = platform::try_unbox<String>(item)) phones->Append(*text);
    }
    phone_list_ = std::move(phones);
  }
  if (auto v = platform::try_unbox<std::int32_t>(c.GetValue(u"info_mutal"))) mutual_friends_ = *v;
  if (auto v = platform::try_unbox<std::uint32_t>(c.GetValue(u"info_mailbox_unread"))) unread_mail_ = *v;
  if (auto v = platform::try_unbox<std::uint32_t>(c.GetValue(u"info_mailbox_total"))) total_mail_ = *v;
}

CUserAgeData::CUserAgeData(std::int32_t start, std::int32_t end) : start_(start), end_(end) {
  // Must be tested first: (-1, -1) would also match the next branch and read "-1...". Examples of
  // the others: (46, -1) gives "46..." and (18, 25) gives "18-25".
  if (start == -1 && end == -1) {
    age_ = LoadResourceString(u"search_contact_any");
  } else if (end == -1) {
    age_ = String(std::u16string(Decimal(start).View()) + u"...");
  } else {
    age_ = String(std::u16string(Decimal(start).View()) + u"-" + std::u16string(Decimal(end).View()));
  }
}

// An unknown code ends in the last branch here, whereas CContactInfo::Gender answers an empty text
// for it.
CUserGenderData::CUserGenderData(std::int32_t value) : value_(value) {
  if (value == kGenderNotGiven) {
    gender_ = LoadResourceString(u"search_contact_any");
  } else if (value == kGenderMale) {
    gender_ = LoadResourceString(u"search_contact_male");
  } else {
    gender_ = LoadResourceString(u"search_contact_female");
  }
}

}  // namespace GUI

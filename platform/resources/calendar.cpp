/*
 * Reads and formats dates through ICU, turning 100-ns ticks into milliseconds since 1970 at the
 * border. Each thread keeps a prototype calendar for its last language and $TZ text: a Calendar
 * takes a spare or a clone of it, and its destructor may hand the ICU object back as a spare.
 * These caches are thread-local and need no lock. DateTimeFormatter keeps its own ICU format and
 * renews the zone whenever it formats.
 */
#include "platform/resources/calendar.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/resources/locale.h"
#include "platform/resources/string_resources.h"

namespace platform::resources {

namespace {

constexpr std::int64_t kTicksPerMs = 10000;

// Milliseconds since 1970 (ICU's UDate) from ticks, rounding toward the past.
UDate TicksToUDate(std::int64_t ticks) {
  std::int64_t rel = ticks - Clock::kUnixEpochTicks;
  // Division truncates toward zero, so a negative remainder needs one more step down: one tick
  // before 1970 gives 0 - 1 = -1 ms, while exactly -10000 ticks gives -1 with nothing to correct.
  std::int64_t ms = rel / kTicksPerMs - ((rel % kTicksPerMs) < 0 ? 1 : 0);
  return static_cast<UDate>(ms);
}

// The caller owns the returned zone; ICU takes it over in the calendar constructors and in
// adoptTimeZone.
icu::TimeZone* LocalZone() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && *tz != '\0') {
    // A leading colon is dropped, so ":Europe/Paris" is looked up as "Europe/Paris".
    std::string id(tz[0] == ':' ? tz + 1 : tz);
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id));
    // createTimeZone answers an id it does not know with the unknown zone instead of null; such a
    // $TZ means GMT here, not the host's zone.
    if (zone != nullptr && *zone != icu::TimeZone::getUnknown()) return zone;
    delete zone;
    return icu::TimeZone::getGMT()->clone();
  }
  icu::TimeZone* zone = icu::TimeZone::detectHostTimeZone();
  if (zone != nullptr) return zone;
  return icu::TimeZone::getGMT()->clone();
}

String FromIcu(const icu::UnicodeString& s) {
  // ICU's buffer need not end in a zero, so the length goes along.
  return String(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

String Padded(std::int32_t value, std::int32_t min_digits) {
  // Widened first because the lowest 32-bit value has no positive 32-bit counterpart. The sign is
  // added after the zeros and not counted: -5 with two digits gives "-05", and 123 stays "123".
  std::string digits = std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
  if (min_digits > 32) min_digits = 32;
  while (static_cast<std::int32_t>(digits.size()) < min_digits) digits.insert(digits.begin(), '0');
  if (value < 0) digits.insert(digits.begin(), '-');
  return String::FromUtf8(digits);
}

// The last calendar made on this thread, as a prototype: a calendar of the
// same language and zone is a clone of it (building a calendar and loading
// its zone costs far more than copying one). The zone is still the one $TZ
// names when the calendar is made.
// Whether this thread's prototype exists (false once the thread's objects
// are being destroyed; a calendar that outlives it is simply freed).
thread_local bool prototype_alive = false;

struct Prototype {
  Prototype() { prototype_alive = true; }
  // The flag is a plain bool without a destructor, so it can still be read while the thread's
  // other objects are destroyed.
  ~Prototype() { prototype_alive = false; }
  Prototype(const Prototype&) = delete;
  Prototype& operator=(const Prototype&) = delete;
  bool valid = false;
  // Calendars of this prototype given back by destroyed calendars, reused
  // by the next ones (a calendar's whole state is its time, set anew).
  std::vector<std::unique_ptr<icu::GregorianCalendar>> spare;
  std::string tz;
  String language;
  icu::Locale locale;
  std::unique_ptr<icu::GregorianCalendar> calendar;
};

std::string CurrentTzText() {
  const char* tz = std::getenv("TZ");
  // The marker keeps an unset $TZ apart from an empty one.
  return tz == nullptr ? std::string("\x01unset") : std::string(tz);
}

Prototype& ThreadPrototype() {
  thread_local Prototype prototype;
  return prototype;
}

Prototype& PrototypeFor(const String& language) {
  Prototype& prototype = ThreadPrototype();
  std::string tz = CurrentTzText();
  if (prototype.valid && prototype.tz == tz && prototype.language == language) return prototype;
  // Cleared until the rebuild is complete, so an exception midway does not leave a half-made
  // prototype that looks usable.
  prototype.valid = false;
  prototype.spare.clear();
  UErrorCode status = U_ZERO_ERROR;
  prototype.locale = icu::Locale::forLanguageTag(language.ToUtf8(), status);
  if (U_FAILURE(status)) prototype.locale = icu::Locale::getRoot();
  status = U_ZERO_ERROR;
  prototype.calendar = std::make_unique<icu::GregorianCalendar>(LocalZone(), prototype.locale, status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    // When the calendar for the locale cannot be made, GMT and ICU's default locale stand in.
    prototype.calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
  }
  // Proleptic Gregorian, as the platform's calendar is: no Julian dates
  // before 1582.
  status = U_ZERO_ERROR;
  // The changeover, in milliseconds, is put some 5.7 million years before 1970.
  prototype.calendar->setGregorianChange(-1.8e17, status);
  prototype.tz = std::move(tz);
  prototype.language = language;
  prototype.valid = true;
  return prototype;
}

// The date-format symbols of the last locale asked for on this thread.
const icu::DateFormatSymbols* SymbolsFor(const icu::Locale& locale) {
  thread_local std::unique_ptr<icu::DateFormatSymbols> symbols;
  thread_local std::string name;
  // The returned pointer holds until this thread asks for another locale. A failed load returns
  // null and leaves the earlier symbols in place.
  if (symbols && name == locale.getName()) return symbols.get();
  UErrorCode status = U_ZERO_ERROR;
  auto made = std::make_unique<icu::DateFormatSymbols>(locale, status);
  if (U_FAILURE(status)) return nullptr;
  symbols = std::move(made);
  name = locale.getName();
  return symbols.get();
}

}  // namespace

struct Calendar::Impl {
  icu::Locale locale;
  std::unique_ptr<icu::GregorianCalendar> calendar;
  // The thread and language the calendar was made for, so it can go back
  // to the thread's spares.
  String language;
  std::string tz;
  std::thread::id thread;

  ~Impl() {
    // The flag is tested before ThreadPrototype is called, as the thread's prototype may already
    // be destroyed. A calendar destroyed on another thread than its own is not put among that
    // thread's spares.
    if (!calendar || thread != std::this_thread::get_id() || !prototype_alive) return;
    Prototype& prototype = ThreadPrototype();
    // The prototype may have moved to another language or zone since this calendar was made; a
    // mismatch, or a ninth spare, is freed.
    if (prototype.valid && prototype.language == language && prototype.tz == tz && prototype.spare.size() < 8) {
      prototype.spare.push_back(std::move(calendar));
    }
  }

  std::int32_t Field(UCalendarDateFields field) const {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t v = calendar->get(field, status);
    // A failed read gives 0 instead of an error.
    return U_SUCCESS(status) ? v : 0;
  }
};

Calendar::Calendar() : Calendar(String()) {}

Calendar::Calendar(const String& language) : impl_(std::make_unique<Impl>()) {
  language_ = language;
  // The first non-empty text wins: the argument, the resource loader's language, then the first
  // preferred language, whose list must not be empty.
  if (language_.IsEmpty()) language_ = ResourceLoader::Default().Language();
  if (language_.IsEmpty()) language_ = GetPreferredLanguages().front();
  Prototype& prototype = PrototypeFor(language_);
  impl_->locale = prototype.locale;
  impl_->language = language_;
  impl_->tz = prototype.tz;
  impl_->thread = std::this_thread::get_id();
  if (!prototype.spare.empty()) {
    impl_->calendar = std::move(prototype.spare.back());
    prototype.spare.pop_back();
  } else {
    impl_->calendar.reset(prototype.calendar->clone());
  }
  // A spare or a clone still holds an older time.
  SetToNow();
}

Calendar::~Calendar() = default;

void Calendar::SetToNow() { SetDateTime(Clock::NowTicks()); }

std::int64_t Calendar::GetDateTime() const {
  UErrorCode status = U_ZERO_ERROR;
  UDate ms = impl_->calendar->getTime(status);
  if (U_FAILURE(status)) return 0;
  // The calendar was set in whole milliseconds, so finer ticks are lost: 12345 ticks after 1970
  // come back as 10000 after it.
  return static_cast<std::int64_t>(ms) * kTicksPerMs + Clock::kUnixEpochTicks;
}

void Calendar::SetDateTime(std::int64_t ticks) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->calendar->setTime(TicksToUDate(ticks), status);
}

std::int32_t Calendar::Year() const {
  // The extended year runs on without an era: 1 BC reads as 0 and 2 BC as -1.
  std::int32_t year = impl_->Field(UCAL_EXTENDED_YEAR);
  return year;
}
std::int32_t Calendar::Month() const { return impl_->Field(UCAL_MONTH) + 1; }
std::int32_t Calendar::Day() const { return impl_->Field(UCAL_DATE); }

String Calendar::MonthAsString(std::int32_t ideal_length) const {
  const icu::DateFormatSymbols* symbols = SymbolsFor(impl_->locale);
  if (symbols == nullptr) return {};
  std::int32_t count = 0;
  // Zero asks for the full name and any other length for the abbreviated one. The array belongs to
  // the symbols and is not freed here.
  const icu::UnicodeString* names =
      symbols->getMonths(count, icu::DateFormatSymbols::FORMAT,
                         ideal_length == 0 ? icu::DateFormatSymbols::WIDE : icu::DateFormatSymbols::ABBREVIATED);
  std::int32_t month = Month() - 1;
  if (names == nullptr || month < 0 || month >= count) return {};
  return FromIcu(names[month]);
}

// Any other text leaves the clock as it was.
void Calendar::ChangeClock(const String& clock) {
  if (clock == String(u"24HourClock")) twelve_hour_ = false;
  if (clock == String(u"12HourClock")) twelve_hour_ = true;
}

std::int32_t Calendar::Hour() const {
  if (!twelve_hour_) return impl_->Field(UCAL_HOUR_OF_DAY);
  std::int32_t hour = impl_->Field(UCAL_HOUR);
  // ICU's 12-hour field runs from 0 to 11: 00:30 and 12:30 both read 0 and give 12, while 15:00
  // gives 3.
  return hour == 0 ? 12 : hour;
}
std::int32_t Calendar::Minute() const { return impl_->Field(UCAL_MINUTE); }
String Calendar::HourAsPaddedString(std::int32_t min_digits) const { return Padded(Hour(), min_digits); }
String Calendar::MinuteAsPaddedString(std::int32_t min_digits) const { return Padded(Minute(), min_digits); }

String Calendar::DayAsPaddedString(std::int32_t min_digits) const { return Padded(Day(), min_digits); }
String Calendar::YearAsPaddedString(std::int32_t min_digits) const { return Padded(Year(), min_digits); }

struct DateTimeFormatter::Impl {
  // Null when ICU could not make the format; Format then returns the empty text.
  std::unique_ptr<icu::DateFormat> format;
};

DateTimeFormatter::DateTimeFormatter(const String& format_template, const String& language)
    : impl_(std::make_unique<Impl>()), template_(format_template) {
  String tag = language;
  if (tag.IsEmpty()) tag = ResourceLoader::Default().Language();
  if (tag.IsEmpty()) tag = GetPreferredLanguages().front();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag.ToUtf8(), status);
  if (U_FAILURE(status)) locale = icu::Locale::getRoot();
  if (format_template == String(u"shortdate")) {
    impl_->format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  } else if (format_template == String(u"shorttime")) {
    impl_->format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  } else if (format_template == String(u"day month.abbreviated year")) {
    // Day, abbreviated month and year in the language's own order.
    UErrorCode skeleton_status = U_ZERO_ERROR;
    impl_->format.reset(icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"dMMMy"), locale,
                                                                    skeleton_status));
    if (U_FAILURE(skeleton_status)) impl_->format.reset();
  } else {
    // Any template not named above gets the medium date and time.
    impl_->format.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
  }
}

DateTimeFormatter::~DateTimeFormatter() = default;

String DateTimeFormatter::Format(std::int64_t ticks) const {
  if (!impl_->format) return {};
  // The zone is read afresh, as a calendar does.
  impl_->format->adoptTimeZone(LocalZone());
  icu::UnicodeString out;
  impl_->format->format(TicksToUDate(ticks), out);
  return FromIcu(out);
}

}  // namespace platform::resources

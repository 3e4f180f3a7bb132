/*
 * Converts between Unix seconds, 100-ns ticks since 1601, broken-down dates and date texts.
 * Calendar work goes through a day count: one pair of helpers maps a date to days from 1970 and
 * back, and a constant offset moves that count to 1601. An HTTP date is split into fields,
 * checked, turned into ticks, shifted by its zone and broken down again. Results narrowed to
 * 32-bit seconds keep the low bits and wrap outside 1901 to 2038. No mutable state is shared
 * between calls.
 */
#include "core/runtime/helpers/date_time.h"

#include <climits>

#include "core/runtime/text/text_functions.h"
#include "platform/clock/clock.h"
#include "platform/text/wcrt.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000LL;
constexpr std::int64_t kTicksPerMillisecond = 10000LL;
constexpr std::int64_t kSecondsPerDay = 86400LL;
// 864000000000 ticks; the int64 operands keep this and the products built on it out of 32-bit
// arithmetic.
constexpr std::int64_t kTicksPerDay = kSecondsPerDay * kTicksPerSecond;

// Three letters per name with no separators: name i starts at unit i * 3, and a found position
// divided by 3 gives the index back. Sunday and January are index 0.
const char16_t kDayNames[] = u"SunMonTueWedThuFriSat";
const char16_t kMonthNames[] = u"JanFebMarAprMayJunJulAugSepOctNovDec";

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its very end. 1970-01-01 is handled as month 10 of 1969.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 first makes the truncating division round
  // down for negative years, which keeps yoe within 0 to 399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  // (153 * mp + 2) / 5 gives the days before month mp counted from March: 0, 31, 61, 92 and so on.
  // January is mp 10, so 1532 / 5 = 306.
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01, era 4 and doe 135080
  // give 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, built on the same March-based years and 400-year eras; the two must
// change together. Day 0 gives era 4, yoe 369, doy 306 and mp 10, which is 1970-01-01.
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Takes the leap days out of doe before dividing by 365. The last term keeps day 146096, the
  // leap day that closes an era, in year 399 and not in year 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the previous March-based year, so the calendar year is
  // one higher.
  y += m <= 2;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, because it indexes the table directly.
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Rounds towards negative infinity where plain division rounds towards zero: FloorDiv(-1, 12) is
// -1, not 0. Times before 1970 and negative months depend on this.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 1601-01-01 to 1970-01-01.
const std::int64_t kDays1601To1970 = -DaysFromCivil(1601, 1, 1);

}  // namespace

// Even the smallest 32-bit time, in 1901, stays positive once the epoch is added, so the
// conversion to unsigned cannot wrap.
XOBRA_FILETIME XOBRA_UnixTimeToFileTime(std::int32_t unixTime, XOBRA_FILETIME* fileTime) {
  XOBRA_FILETIME value = static_cast<XOBRA_FILETIME>(static_cast<std::int64_t>(unixTime) * kTicksPerSecond +
                                                     XOBRA_FILETIME_UNIX_EPOCH);
  if (fileTime != nullptr) *fileTime = value;
  return value;
}

void XOBRA_TimeToFileTime(std::int32_t unixTime, XOBRA_FILETIME* fileTime) {
  XOBRA_UnixTimeToFileTime(unixTime, fileTime);
}

std::int32_t XOBRA_FileTimeValueToUnixTime(std::int32_t* unixTime, XOBRA_FILETIME fileTime) {
  // Signed 64-bit difference (modular, so no overflow for any input).
  auto difference = static_cast<std::int64_t>(fileTime - static_cast<XOBRA_FILETIME>(XOBRA_FILETIME_UNIX_EPOCH));
  // Division truncates towards zero, so a time less than one second before 1970 gives 0, not -1.
  std::int64_t seconds = difference / kTicksPerSecond;
  auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
  if (unixTime != nullptr) *unixTime = value;
  return value;
}

std::int32_t XOBRA_FileTimeToUnixTime(const XOBRA_FILETIME* fileTime, std::int32_t* unixTime) {
  // A null fileTime counts as tick 0, that is 1601-01-01. Its -11644473600 seconds do not fit 32
  // bits and come out as 1240428288.
  return XOBRA_FileTimeValueToUnixTime(unixTime, fileTime != nullptr ? *fileTime : 0);
}

// Changes its argument: out-of-range fields are folded into a real date and written back, with
// weekday and day of year recomputed. Pass a copy if the original fields are still needed. The -1
// for null is also the valid result for one second before 1970.
std::int32_t XOBRA_MakeGmTime(std::tm* tm) {
  if (tm == nullptr) return -1;
  // Normalise as the C library does: months into years, then everything into seconds.
  std::int64_t year = static_cast<std::int64_t>(tm->tm_year) + 1900;
  std::int64_t month = tm->tm_mon;
  // The year must take its carry before month is reduced. Month -1 carries -1 and leaves 11,
  // December of the previous year.
  year += FloorDiv(month, 12);
  month -= FloorDiv(month, 12) * 12;
  // Counts from the first of the month and adds the day afterwards, so day 0 or day 32 rolls into
  // the neighbouring month.
  std::int64_t days = DaysFromCivil(year, month + 1, 1) + tm->tm_mday - 1;
  std::int64_t seconds = days * kSecondsPerDay + static_cast<std::int64_t>(tm->tm_hour) * 3600 +
                         static_cast<std::int64_t>(tm->tm_min) * 60 + tm->tm_sec;
  // Write the normalised fields back when they fit.
  std::int64_t allDays = FloorDiv(seconds, kSecondsPerDay);
  // Since allDays is rounded down, rest lies within 0 to 86399 even before 1970: -1 second is day
  // -1 with rest 86399, or 23:59:59.
  std::int64_t rest = seconds - allDays * kSecondsPerDay;
  std::int64_t y;
  int m;
  int d;
  CivilFromDays(allDays, y, m, d);
  if (y - 1900 >= INT_MIN && y - 1900 <= INT_MAX) {
    tm->tm_year = static_cast<int>(y - 1900);
    tm->tm_mon = m - 1;
    tm->tm_mday = d;
    tm->tm_hour = static_cast<int>(rest / 3600);
    tm->tm_min = static_cast<int>(rest / 60 % 60);
    tm->tm_sec = static_cast<int>(rest % 60);
    // The second modulo keeps the weekday non-negative before 1970: day -5 gives -1, then 6, a
    // Saturday.
    tm->tm_wday = static_cast<int>(((allDays + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    tm->tm_yday = static_cast<int>(allDays - DaysFromCivil(y, 1, 1));
    tm->tm_isdst = 0;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// Narrows each field to 16 bits without checking it, so the caller has to check ranges first; a
// negative or large value would wrap into a plausible one.
XOBRA_SYSTEMTIME XOBRA_TmToSystemTime(const std::tm& tm) {
  XOBRA_SYSTEMTIME st;
  st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
  st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
  st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
  st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
  st.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
  st.wMilliseconds = 0;
  return st;
}

bool XOBRA_FileTimeToSystemTime(XOBRA_FILETIME fileTime, XOBRA_SYSTEMTIME* systemTime) {
  if (systemTime == nullptr) return false;
  // Tick counts with the top bit set are refused, so the signed division below sees no negative
  // value.
  if (fileTime > static_cast<XOBRA_FILETIME>(INT64_MAX)) return false;
  auto ticks = static_cast<std::int64_t>(fileTime);
  std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  std::int64_t y;
  int m;
  int d;
  // days counts from 1601-01-01, while CivilFromDays expects days from 1970, 134774 days later.
  CivilFromDays(days - kDays1601To1970, y, m, d);
  // The largest signed tick count reaches into year 30828, so this test is not redundant. On
  // failure *systemTime is left untouched.
  if (y > 30827) return false;
  systemTime->wYear = static_cast<std::uint16_t>(y);
  systemTime->wMonth = static_cast<std::uint16_t>(m);
  systemTime->wDay = static_cast<std::uint16_t>(d);
  systemTime->wDayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  systemTime->wHour = static_cast<std::uint16_t>(rest / (3600 * kTicksPerSecond));
  systemTime->wMinute = static_cast<std::uint16_t>(rest / (60 * kTicksPerSecond) % 60);
  systemTime->wSecond = static_cast<std::uint16_t>(rest / kTicksPerSecond % 60);
  systemTime->wMilliseconds = static_cast<std::uint16_t>(rest / kTicksPerMillisecond % 1000);
  return true;
}

bool XOBRA_SystemTimeToFileTime(const XOBRA_SYSTEMTIME& st, XOBRA_FILETIME* fileTime) {
  // The month is tested before DaysInMonth is called, because that function indexes its table with
  // it. wDayOfWeek is neither checked nor used.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    return false;
  }
  std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
  std::int64_t ticks = days * kTicksPerDay + static_cast<std::int64_t>(st.wHour) * 3600 * kTicksPerSecond +
                       static_cast<std::int64_t>(st.wMinute) * 60 * kTicksPerSecond +
                       static_cast<std::int64_t>(st.wSecond) * kTicksPerSecond +
                       static_cast<std::int64_t>(st.wMilliseconds) * kTicksPerMillisecond;
  if (fileTime != nullptr) *fileTime = static_cast<XOBRA_FILETIME>(ticks);
  return true;
}

void XOBRA_FileTimeToHttpDate(XOBRA_CString& out, XOBRA_FILETIME fileTime) {
  XOBRA_SYSTEMTIME st;
  // An unrepresentable time clears out, so text from an earlier use of the string does not remain.
  if (!XOBRA_FileTimeToSystemTime(fileTime, &st) || st.wMonth == 0 || st.wMonth > 12 || st.wDayOfWeek > 6) {
    out.Empty();
    return;
  }
  char16_t day[4] = {kDayNames[st.wDayOfWeek * 3], kDayNames[st.wDayOfWeek * 3 + 1],
                     kDayNames[st.wDayOfWeek * 3 + 2], 0};
  // November is month 11, so mi is 10 and the name starts at unit 30.
  int mi = st.wMonth - 1;
  char16_t month[4] = {kMonthNames[mi * 3], kMonthNames[mi * 3 + 1], kMonthNames[mi * 3 + 2], 0};
  out.Format(u"%s, %02d %s %d %02d:%02d:%02d GMT", day, static_cast<int>(st.wDay), month,
             static_cast<int>(st.wYear), static_cast<int>(st.wHour), static_cast<int>(st.wMinute),
             static_cast<int>(st.wSecond));
}

// Splits at spaces and reads fields by position. *unixTime takes the clock fields as UTC whatever
// the zone says; the offset goes only to zoneOffsetMinutes, and applying it is the caller's task.
bool XOBRA_ParseHttpDate(const XOBRA_CString& text, std::int32_t* unixTime, std::tm* tm, int* zoneOffsetMinutes) {
  const XOBRA_CString space(u" ");
  XOBRA_CString dayField = XOBRA_TrimString(XOBRA_GetToken(text, space, 0), XOBRA_CString(u","), 0);
  int dayIndex = XOBRA_CString(kDayNames).Find(dayField);
  // An unrecognised day name is not an error; it counts as Sunday.
  int dayOfWeek = dayIndex >= 0 ? dayIndex / 3 : 0;
  int day = platform::text::_wtoi(XOBRA_GetToken(text, space, 1));
  XOBRA_CString monthField = XOBRA_GetToken(text, space, 2);
  // An empty field names no month (the empty text is found at every position).
  if (monthField.IsEmpty()) return false;
  int monthIndex = XOBRA_CString(kMonthNames).Find(monthField);
  if (monthIndex < 0) return false;
  int month = monthIndex / 3;
  int year = platform::text::_wtoi(XOBRA_GetToken(text, space, 3));
  XOBRA_CString clock = XOBRA_GetToken(text, space, 4);
  const XOBRA_CString colon(u":");
  int hour = platform::text::_wtoi(XOBRA_GetToken(clock, colon, 0));
  int minute = platform::text::_wtoi(XOBRA_GetToken(clock, colon, 1));
  int second = platform::text::_wtoi(XOBRA_GetToken(clock, colon, 2));

  std::tm parsed{};
  parsed.tm_sec = second;
  parsed.tm_min = minute;
  parsed.tm_hour = hour;
  parsed.tm_mday = day;
  parsed.tm_mon = month;
  // The subtraction is done in 64 bits and clamped, since a year near INT_MIN minus 1900 would
  // overflow an int.
  parsed.tm_year = static_cast<int>(static_cast<std::int64_t>(year) - 1900 < INT_MIN ? INT_MIN : year - 1900LL);
  parsed.tm_wday = dayOfWeek;
  parsed.tm_yday = 0;
  parsed.tm_isdst = -1;
  if (unixTime != nullptr) {
    // XOBRA_MakeGmTime rewrites its argument; the copy lets *tm receive the fields as they were
    // read, with the weekday from the text.
    std::tm copy = parsed;
    *unixTime = XOBRA_MakeGmTime(&copy);
  }
  if (tm != nullptr) *tm = parsed;

  if (zoneOffsetMinutes != nullptr) {
    XOBRA_CString zone = XOBRA_GetToken(text, space, 5);
    // By now *unixTime and *tm have been written, so false here does not mean the outputs are
    // untouched.
    if (zone.IsEmpty()) return false;
    if (zone.CompareNoCase(u"GMT") == 0) {
      *zoneOffsetMinutes = 0;
    } else {
      // The sign is read from the whole number, then the digits are split in pairs: "-0530" is
      // -530, so sign -1, 5 hours and 30 minutes give -330.
      int sign = platform::text::_wtoi(zone) < 0 ? -1 : 1;
      XOBRA_CString digits = XOBRA_TrimString(zone, XOBRA_CString(u"+-"), 0);
      int hours = platform::text::_wtoi(digits.Left(2));
      int minutes = platform::text::_wtoi(digits.Mid(2, 2));
      *zoneOffsetMinutes = sign * (hours * 60 + minutes);
    }
  }
  return true;
}

XOBRA_SYSTEMTIME XOBRA_HttpDateToSystemTime(const XOBRA_CString& text) {
  std::int32_t unixTime = 0;
  std::tm tm{};
  int offset = 0;
  // Asking for the offset makes the zone field mandatory here.
  if (!XOBRA_ParseHttpDate(text, &unixTime, &tm, &offset)) return XOBRA_SYSTEMTIME();
  // Fields outside a SYSTEMTIME's range cannot be converted.
  if (tm.tm_year < 1601 - 1900 || tm.tm_year > 30827 - 1900 || tm.tm_mon < 0 || tm.tm_mon > 11 ||
      tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 ||
      tm.tm_min > 59 || tm.tm_sec < 0 || tm.tm_sec > 59) {
    return XOBRA_SYSTEMTIME();
  }
  // These fields are still in the text's own zone. A day such as 31 February passes the checks
  // above and is refused by the conversion to ticks.
  XOBRA_SYSTEMTIME local = XOBRA_TmToSystemTime(tm);
  XOBRA_FILETIME ft = 0;
  if (!XOBRA_SystemTimeToFileTime(local, &ft)) return XOBRA_SYSTEMTIME();
  // UTC = local time - bias, the bias being the zone's offset east of UTC.
  std::int64_t utc = static_cast<std::int64_t>(ft) - static_cast<std::int64_t>(offset) * 60 * kTicksPerSecond;
  XOBRA_SYSTEMTIME result;
  // An eastern zone at the very start of 1601 can push utc below zero, which an unsigned tick
  // count cannot hold.
  if (utc < 0 || !XOBRA_FileTimeToSystemTime(static_cast<XOBRA_FILETIME>(utc), &result)) return XOBRA_SYSTEMTIME();
  return result;
}

bool XOBRA_ParseIsoDate(const char16_t* text, int* year, int* month, int* day) {
  // Each number is read up to the first non-digit, so text after the day is ignored. For
  // "2013-5-7" the dashes are at 4 and 6. The outputs are written only after both dashes are
  // found, and their ranges are not checked.
  if (text == nullptr || year == nullptr || month == nullptr || day == nullptr) return false;
  XOBRA_CString s(text);
  int first = s.Find(u'-');
  if (first < 0) return false;
  int second = s.Find(u'-', first + 1);
  if (second < 0) return false;
  *year = platform::text::_wtoi(text);
  *month = platform::text::_wtoi(text + first + 1);
  *day = platform::text::_wtoi(text + second + 1);
  return true;
}

std::int32_t XOBRA_IsoDateToUnixTime(const XOBRA_CString& text) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (!XOBRA_ParseIsoDate(text, &year, &month, &day)) return 0;
  // Checked before the narrowing to 16 bits, where year 67549 would turn into 2013. The 0 for a
  // refused date is also the result for 1970-01-01.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  XOBRA_SYSTEMTIME st;
  st.wYear = static_cast<std::uint16_t>(year);
  st.wMonth = static_cast<std::uint16_t>(month);
  st.wDay = static_cast<std::uint16_t>(day);
  XOBRA_FILETIME ft = 0;
  if (!XOBRA_SystemTimeToFileTime(st, &ft)) return 0;
  return XOBRA_FileTimeValueToUnixTime(nullptr, ft);
}

int XOBRA_YearsBetween(int year1, int month1, int day1, int year2, int month2, int day2) {
  if (year2 <= year1) return 0;
  std::int64_t years = static_cast<std::int64_t>(year2) - year1;
  // The last year counts only once its anniversary is reached: 2000-06-15 to 2020-06-14 is 19. The
  // years differ by at least 1 here, so the result cannot go negative.
  if (month2 < month1 || (month2 == month1 && day2 < day1)) --years;
  return years > INT_MAX ? INT_MAX : static_cast<int>(years);
}

std::int32_t XOBRA_NowUnixTime() {
  return XOBRA_FileTimeValueToUnixTime(nullptr, static_cast<XOBRA_FILETIME>(platform::Clock::NowTicks()));
}

std::int64_t XOBRA_MillisecondsToTimeSpan(std::int64_t* ticks, std::int64_t milliseconds) {
  std::int64_t value = milliseconds * kTicksPerMillisecond;
  if (ticks != nullptr) *ticks = value;
  return value;
}

// Wraps to 0 after 2^32 ms, about 49.7 days. Measure intervals by unsigned subtraction, which
// stays right across one wrap.
std::uint32_t XOBRA_GetTickCount() {
  return static_cast<std::uint32_t>(platform::Clock::TickCount64());
}

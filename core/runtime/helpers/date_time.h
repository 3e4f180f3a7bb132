// Date and time helpers of the core: Unix time (signed 32-bit seconds since
// 1970, UTC), FILETIME (100-ns ticks since 1601, UTC), SYSTEMTIME, the C
// library's broken-down time, HTTP date texts and year-month-day texts.
// The current time always comes from platform::Clock.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/runtime/text/xobra_string.h"
#include "platform/clock/clock.h"

// 100-ns ticks since 1601-01-01 00:00:00 UTC.
using XOBRA_FILETIME = std::uint64_t;

// The platform's broken-out date: month 1-12, day of week 0-6 from Sunday.
struct XOBRA_SYSTEMTIME {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;
};

constexpr std::int64_t XOBRA_FILETIME_UNIX_EPOCH = platform::Clock::kUnixEpochTicks;

// t * 10000000 + 116444736000000000 (t signed); stored in *fileTime when given.
XOBRA_FILETIME XOBRA_UnixTimeToFileTime(std::int32_t unixTime, XOBRA_FILETIME* fileTime);
void XOBRA_TimeToFileTime(std::int32_t unixTime, XOBRA_FILETIME* fileTime);
// (ft - epoch) / 10000000 in signed 64-bit, kept as its low 32 bits.
std::int32_t XOBRA_FileTimeToUnixTime(const XOBRA_FILETIME* fileTime, std::int32_t* unixTime);
std::int32_t XOBRA_FileTimeValueToUnixTime(std::int32_t* unixTime, XOBRA_FILETIME fileTime);

// UTC conversion of a broken-down time (fields normalised as timegm does);
// the low 32 bits of the result.
std::int32_t XOBRA_MakeGmTime(std::tm* tm);
XOBRA_SYSTEMTIME XOBRA_TmToSystemTime(const std::tm& tm);

// FILETIME <-> SYSTEMTIME as the platform converts them. The conversion to
// FILETIME refuses out-of-range fields (month 13, day 40, year before 1601).
bool XOBRA_FileTimeToSystemTime(XOBRA_FILETIME fileTime, XOBRA_SYSTEMTIME* systemTime);
bool XOBRA_SystemTimeToFileTime(const XOBRA_SYSTEMTIME& systemTime, XOBRA_FILETIME* fileTime);

// "Sun, 06 Nov 1994 08:49:37 GMT"; empty for an unrepresentable time.
void XOBRA_FileTimeToHttpDate(XOBRA_CString& out, XOBRA_FILETIME fileTime);
// Reads "Day, DD Mon YYYY HH:MM:SS ZONE". Outputs are optional; asking for the
// zone offset (minutes east of UTC) requires the zone field.
bool XOBRA_ParseHttpDate(const XOBRA_CString& text, std::int32_t* unixTime, std::tm* tm,
                         int* zoneOffsetMinutes);
// The UTC time the text names; all zero when it does not parse.
XOBRA_SYSTEMTIME XOBRA_HttpDateToSystemTime(const XOBRA_CString& text);

// "YYYY-M-D"; every argument must be given.
bool XOBRA_ParseIsoDate(const char16_t* text, int* year, int* month, int* day);
// Midnight UTC of the date; 0 when it does not parse or convert.
std::int32_t XOBRA_IsoDateToUnixTime(const XOBRA_CString& text);
// Whole years from the first date to the (later) second one; 0 when the
// second year is not after the first.
int XOBRA_YearsBetween(int year1, int month1, int day1, int year2, int month2, int day2);

// Current UTC time from platform::Clock.
std::int32_t XOBRA_NowUnixTime();
// milliseconds * 10000; stored in *ticks when given.
std::int64_t XOBRA_MillisecondsToTimeSpan(std::int64_t* ticks, std::int64_t milliseconds);
// Low 32 bits of the monotonic millisecond count.
std::uint32_t XOBRA_GetTickCount();

// Date and time helpers: epoch conversions, HTTP and ISO dates, ages, now.
#include <gtest/gtest.h>

#include "core/runtime/helpers/date_time.h"
#include "platform/clock/clock.h"

namespace {

// Copies the text into a standard string, so that EXPECT_EQ compares contents and can print both
// sides.
std::u16string Str(const XOBRA_CString& s) { return std::u16string(s.View()); }

// File time counts units of 100 nanoseconds from 1601, Unix time counts seconds from 1970, so a
// conversion scales by 10000000 and shifts by 116444736000000000. The result is returned and also
// written through the pointer, which may be null.
TEST(XobraDateTimeTest, UnixAndFileTime) {
  XOBRA_FILETIME ft = 0;
  EXPECT_EQ(XOBRA_UnixTimeToFileTime(0, &ft), 116444736000000000ULL);
  EXPECT_EQ(ft, 116444736000000000ULL);
  EXPECT_EQ(XOBRA_UnixTimeToFileTime(-1, nullptr), 116444736000000000ULL - 10000000ULL);
  XOBRA_TimeToFileTime(86400, &ft);
  EXPECT_EQ(ft, 116444736000000000ULL + 864000000000ULL);
  // Starts at 7 so that the 0 expected below can only come from a write.
  std::int32_t t = 7;
  XOBRA_FILETIME zero = 116444736000000000ULL;
  EXPECT_EQ(XOBRA_FileTimeToUnixTime(&zero, &t), 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(XOBRA_FileTimeValueToUnixTime(&t, 116444736000000000ULL - 10000000ULL), -1);
  EXPECT_EQ(t, -1);
  // Before 1970 is negative; 1601 itself is far below the 32-bit range and keeps its low bits.
  EXPECT_EQ(XOBRA_FileTimeValueToUnixTime(nullptr, 116444736000000000ULL - 86400ULL * 10000000ULL), -86400);
  std::int64_t seconds1601 = -11644473600LL;
  // Only the low 32 bits survive: -11644473600 plus three times 4294967296 is 1240428288, a
  // positive value.
  EXPECT_EQ(XOBRA_FileTimeValueToUnixTime(nullptr, 0),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds1601))));
  // Both ends of the 32-bit range must survive the round trip. Even INT32_MIN lies in 1901, after
  // 1601, so its file time is still a positive count.
  for (std::int32_t v : {0, 1, -1, 784111777, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(XOBRA_FileTimeValueToUnixTime(nullptr, XOBRA_UnixTimeToFileTime(v, nullptr)), v);
  }
}

TEST(XobraDateTimeTest, MakeGmTimeAndSystemTime) {
  // std::tm counts years from 1900 and months from 0, so 94 and 10 mean November 1994.
  std::tm tm{};
  tm.tm_year = 94;
  tm.tm_mon = 10;
  tm.tm_mday = 6;
  tm.tm_hour = 8;
  tm.tm_min = 49;
  tm.tm_sec = 37;
  EXPECT_EQ(XOBRA_MakeGmTime(&tm), 784111777);
  EXPECT_EQ(tm.tm_wday, 0);
  // Filled in by the call and counted from 0: 304 days come before November, plus 6, minus 1.
  EXPECT_EQ(tm.tm_yday, 309);
  // Fields out of range are normalised.
  std::tm over{};
  over.tm_year = 70;
  over.tm_mon = 12;  // January 1971
  over.tm_mday = 0;  // = 31 December 1970
  EXPECT_EQ(XOBRA_MakeGmTime(&over), 364 * 86400);
  // The normalised date is written back into the caller's struct, not just used for the result.
  EXPECT_EQ(over.tm_mon, 11);
  EXPECT_EQ(over.tm_mday, 31);
  std::tm before{};
  before.tm_year = 69;
  before.tm_mon = 11;
  before.tm_mday = 31;
  EXPECT_EQ(XOBRA_MakeGmTime(&before), -86400);

  // Here the year gains 1900 and the month gains 1. The day of the week is taken from tm, which
  // XOBRA_MakeGmTime has already completed.
  XOBRA_SYSTEMTIME st = XOBRA_TmToSystemTime(tm);
  EXPECT_EQ(st.wYear, 1994);
  EXPECT_EQ(st.wMonth, 11);
  EXPECT_EQ(st.wDay, 6);
  EXPECT_EQ(st.wDayOfWeek, 0);
  EXPECT_EQ(st.wHour, 8);
  EXPECT_EQ(st.wMinute, 49);
  EXPECT_EQ(st.wSecond, 37);
  EXPECT_EQ(st.wMilliseconds, 0);

  XOBRA_FILETIME ft = 0;
  ASSERT_TRUE(XOBRA_SystemTimeToFileTime(st, &ft));
  EXPECT_EQ(ft, XOBRA_UnixTimeToFileTime(784111777, nullptr));
  XOBRA_SYSTEMTIME back;
  // 1234 ms at 10000 units each carry 37 s over to 38.234 s, so both the second and the
  // millisecond must change.
  ASSERT_TRUE(XOBRA_FileTimeToSystemTime(ft + 1234 * 10000ULL, &back));
  EXPECT_EQ(back.wMilliseconds, 234);
  EXPECT_EQ(back.wSecond, 38);
  EXPECT_EQ(back.wDayOfWeek, 0);
  XOBRA_SYSTEMTIME epoch1601;
  ASSERT_TRUE(XOBRA_FileTimeToSystemTime(0, &epoch1601));
  EXPECT_EQ(epoch1601.wYear, 1601);
  EXPECT_EQ(epoch1601.wDayOfWeek, 1);  // a Monday
  // Unlike XOBRA_MakeGmTime, this direction refuses a field out of range instead of carrying it
  // over.
  XOBRA_SYSTEMTIME bad = st;
  bad.wMonth = 13;
  EXPECT_FALSE(XOBRA_SystemTimeToFileTime(bad, &ft));
  bad = st;
  bad.wDay = 31;  // 31 November
  EXPECT_FALSE(XOBRA_SystemTimeToFileTime(bad, &ft));
  // The third value is the day of the week. It says Sunday although 29 February 2000 was a
  // Tuesday, and the conversion still succeeds, so that field is not checked.
  XOBRA_SYSTEMTIME leap{2000, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_TRUE(XOBRA_SystemTimeToFileTime(leap, &ft));
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and has one.
  XOBRA_SYSTEMTIME noLeap{1900, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_FALSE(XOBRA_SystemTimeToFileTime(noLeap, &ft));
}

TEST(XobraDateTimeTest, HttpDateFormat) {
  XOBRA_CString out(u"previous");
  XOBRA_FileTimeToHttpDate(out, XOBRA_UnixTimeToFileTime(784111777, nullptr));
  EXPECT_EQ(Str(out), u"Sun, 06 Nov 1994 08:49:37 GMT");
  XOBRA_FileTimeToHttpDate(out, XOBRA_UnixTimeToFileTime(0, nullptr));
  EXPECT_EQ(Str(out), u"Thu, 01 Jan 1970 00:00:00 GMT");
  // A file time too large for a date empties the output, so text from an earlier call cannot pass
  // for a result.
  XOBRA_FileTimeToHttpDate(out, 0xFFFFFFFFFFFFFFFFULL);
  EXPECT_EQ(Str(out), u"");
}

TEST(XobraDateTimeTest, HttpDateParse) {
  std::int32_t t = 0;
  std::tm tm{};
  int zone = 99;
  EXPECT_TRUE(XOBRA_ParseHttpDate(XOBRA_CString(u"Sun, 06 Nov 1994 08:49:37 GMT"), &t, &tm, &zone));
  EXPECT_EQ(t, 784111777);
  EXPECT_EQ(zone, 0);
  EXPECT_EQ(tm.tm_wday, 0);
  EXPECT_EQ(tm.tm_mon, 10);
  EXPECT_EQ(tm.tm_year, 94);
  EXPECT_EQ(tm.tm_isdst, -1);
  // The day of the year is not worked out by the parser: 6 November would be 309.
  EXPECT_EQ(tm.tm_yday, 0);

  struct ZoneCase {
    const char16_t* zone;
    int offset;
  };
  // Offsets are in minutes with the sign of the text: -0130 is -(60 + 30) = -90. Without a sign
  // the offset is positive, so 0545 is 5 * 60 + 45 = 345.
  const ZoneCase zones[] = {{u"GMT", 0}, {u"gmt", 0}, {u"+0300", 180}, {u"-0130", -90}, {u"+0000", 0},
                            {u"0545", 345}, {u"-1200", -720}};
  for (const ZoneCase& z : zones) {
    XOBRA_CString text(u"Sun, 06 Nov 1994 08:49:37 ");
    text += z.zone;
    // A value that no row expects, so an output left unwritten fails the comparison.
    int offset = 1234;
    EXPECT_TRUE(XOBRA_ParseHttpDate(text, nullptr, nullptr, &offset)) << text.GetMultiByte(CP_UTF8);
    EXPECT_EQ(offset, z.offset) << text.GetMultiByte(CP_UTF8);
  }

  // A day name that names no day gives day of week 0 and is accepted.
  ASSERT_TRUE(XOBRA_ParseHttpDate(XOBRA_CString(u"Xyz, 07 Nov 1994 08:49:37 GMT"), &t, &tm, nullptr));
  // 7 November 1994 was a Monday, so the 0 shows that the day of the week comes from the name and
  // not from the date.
  EXPECT_EQ(tm.tm_wday, 0);
  EXPECT_EQ(t, 784111777 + 86400);
  ASSERT_TRUE(XOBRA_ParseHttpDate(XOBRA_CString(u"Wed, 09 Nov 1994 08:49:37 GMT"), nullptr, &tm, nullptr));
  EXPECT_EQ(tm.tm_wday, 3);
  // A month that names no month rejects the text, and nothing is written.
  t = 55;
  EXPECT_FALSE(XOBRA_ParseHttpDate(XOBRA_CString(u"Sun, 06 Foo 1994 08:49:37 GMT"), &t, nullptr, nullptr));
  EXPECT_EQ(t, 55);
  EXPECT_FALSE(XOBRA_ParseHttpDate(XOBRA_CString(u"Sun, 06"), &t, nullptr, nullptr));
  EXPECT_FALSE(XOBRA_ParseHttpDate(XOBRA_CString(u""), &t, nullptr, nullptr));
  EXPECT_EQ(t, 55);
  // Without the zone output a text without a zone is accepted; with it, rejected.
  XOBRA_CString noZone(u"Sun, 06 Nov 1994 08:49:37");
  EXPECT_TRUE(XOBRA_ParseHttpDate(noZone, &t, nullptr, nullptr));
  EXPECT_EQ(t, 784111777);
  EXPECT_FALSE(XOBRA_ParseHttpDate(noZone, &t, nullptr, &zone));
}

// The zone offset is subtracted to reach GMT, so 08:49 at +0300 becomes 05:49. A text that cannot
// be converted gives a struct of zeros.
TEST(XobraDateTimeTest, HttpDateToSystemTime) {
  XOBRA_SYSTEMTIME gmt = XOBRA_HttpDateToSystemTime(XOBRA_CString(u"Sun, 06 Nov 1994 08:49:37 GMT"));
  EXPECT_EQ(gmt.wYear, 1994);
  EXPECT_EQ(gmt.wMonth, 11);
  EXPECT_EQ(gmt.wDay, 6);
  EXPECT_EQ(gmt.wHour, 8);
  EXPECT_EQ(gmt.wMinute, 49);
  EXPECT_EQ(gmt.wSecond, 37);
  EXPECT_EQ(gmt.wDayOfWeek, 0);
  XOBRA_SYSTEMTIME east = XOBRA_HttpDateToSystemTime(XOBRA_CString(u"Sun, 06 Nov 1994 08:49:37 +0300"));
  EXPECT_EQ(east.wHour, 5);
  EXPECT_EQ(east.wMinute, 49);
  EXPECT_EQ(east.wSecond, 37);
  // Subtracting -0230 adds two and a half hours: 22:49 becomes 01:19 on the next day, so the day
  // and the day of the week must move too.
  XOBRA_SYSTEMTIME west = XOBRA_HttpDateToSystemTime(XOBRA_CString(u"Sun, 06 Nov 1994 22:49:37 -0230"));
  EXPECT_EQ(west.wDay, 7);
  EXPECT_EQ(west.wHour, 1);
  EXPECT_EQ(west.wMinute, 19);
  EXPECT_EQ(west.wDayOfWeek, 1);
  // The zone is required here, because without it the time cannot be moved to GMT.
  XOBRA_SYSTEMTIME none = XOBRA_HttpDateToSystemTime(XOBRA_CString(u"Sun, 06 Nov 1994 08:49:37"));
  EXPECT_EQ(none.wYear, 0);
  EXPECT_EQ(none.wMonth, 0);
  XOBRA_SYSTEMTIME garbage = XOBRA_HttpDateToSystemTime(XOBRA_CString(u"Sun, 99 Nov 1994 99:49:37 GMT"));
  EXPECT_EQ(garbage.wYear, 0);
}

TEST(XobraDateTimeTest, IsoDates) {
  int y = 0, m = 0, d = 0;
  EXPECT_TRUE(XOBRA_ParseIsoDate(u"1985-7-3", &y, &m, &d));
  EXPECT_EQ(y, 1985);
  EXPECT_EQ(m, 7);
  EXPECT_EQ(d, 3);
  // Whatever follows the day is ignored.
  EXPECT_TRUE(XOBRA_ParseIsoDate(u"2001-12-31T10:00", &y, &m, &d));
  EXPECT_EQ(d, 31);
  EXPECT_FALSE(XOBRA_ParseIsoDate(u"19850703", &y, &m, &d));
  EXPECT_FALSE(XOBRA_ParseIsoDate(u"1985-07", &y, &m, &d));
  EXPECT_FALSE(XOBRA_ParseIsoDate(u"1985-7-3", nullptr, &m, &d));
  EXPECT_FALSE(XOBRA_ParseIsoDate(nullptr, &y, &m, &d));
  EXPECT_EQ(XOBRA_IsoDateToUnixTime(XOBRA_CString(u"1970-01-02")), 86400);
  // A date stands for midnight GMT, so the time of day, 31777 seconds, is taken off: 784080000.
  EXPECT_EQ(XOBRA_IsoDateToUnixTime(XOBRA_CString(u"1994-11-06")), 784111777 - (8 * 3600 + 49 * 60 + 37));
  EXPECT_EQ(XOBRA_IsoDateToUnixTime(XOBRA_CString(u"1969-12-31")), -86400);
  // A text that is no date gives 0, which is also the value of 1970-01-01.
  EXPECT_EQ(XOBRA_IsoDateToUnixTime(XOBRA_CString(u"1990-13-01")), 0);
  EXPECT_EQ(XOBRA_IsoDateToUnixTime(XOBRA_CString(u"1990-01-40")), 0);
  // 65537 cut to 16 bits would be 1 and pass for January, so the range must be checked on the full
  // number.
  EXPECT_EQ(XOBRA_IsoDateToUnixTime(XOBRA_CString(u"1990-65537-01")), 0);
  EXPECT_EQ(XOBRA_IsoDateToUnixTime(XOBRA_CString(u"nothing")), 0);
}

// Counts completed years: the year difference, less one while the month and day of the first date
// have not come round again. From 20 May 2000 to 19 May 2013 that is 13 - 1 = 12.
TEST(XobraDateTimeTest, YearsBetween) {
  EXPECT_EQ(XOBRA_YearsBetween(2000, 5, 20, 2013, 5, 19), 12);
  EXPECT_EQ(XOBRA_YearsBetween(2000, 5, 20, 2013, 5, 20), 13);
  EXPECT_EQ(XOBRA_YearsBetween(2000, 5, 20, 2013, 4, 30), 12);
  EXPECT_EQ(XOBRA_YearsBetween(2000, 5, 20, 2013, 6, 1), 13);
  EXPECT_EQ(XOBRA_YearsBetween(2000, 5, 20, 2000, 12, 31), 0);
  // An end before the start gives 0, not a negative age.
  EXPECT_EQ(XOBRA_YearsBetween(2000, 5, 20, 1999, 1, 1), 0);
  // The true difference, 4294967295, does not fit in 32 bits, so the result stops at INT32_MAX.
  EXPECT_EQ(XOBRA_YearsBetween(INT32_MIN, 1, 1, INT32_MAX, 1, 1), INT32_MAX);
}

TEST(XobraDateTimeTest, NowAndTicks) {
  // Holds the clock at a known time, so exact values can be expected; the scope ends with the
  // test.
  platform::ScopedTestClock clock(XOBRA_UnixTimeToFileTime(1700000000, nullptr));
  EXPECT_EQ(XOBRA_NowUnixTime(), 1700000000);
  std::uint32_t before = XOBRA_GetTickCount();
  platform::Clock::AdvanceForTest(25 * 10000LL);  // 25 ms
  EXPECT_EQ(XOBRA_NowUnixTime(), 1700000000);
  // Unsigned subtraction gives the right distance even if the tick count wraps between the two
  // readings.
  EXPECT_EQ(XOBRA_GetTickCount() - before, 25u);
  std::int64_t ticks = 0;
  // A time span has 10000 ticks to the millisecond, so 1500 ms are 15000000.
  EXPECT_EQ(XOBRA_MillisecondsToTimeSpan(&ticks, 1500), 15000000);
  EXPECT_EQ(ticks, 15000000);
}

}  // namespace

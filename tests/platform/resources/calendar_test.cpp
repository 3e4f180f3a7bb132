// platform::resources::Calendar: now comes from platform::Clock, ticks go in
// and out unchanged (to the millisecond), year, month and day are those of
// the zone $TZ names, and month names follow the calendar's language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock/clock.h"
#include "platform/resources/calendar.h"

namespace {

using platform::Clock;
using platform::String;
using platform::resources::Calendar;

// Sets $TZ for one test and puts the old value back.
class CalendarTest : public ::testing::Test {
 protected:
  // The value is copied into a std::string because the pointer getenv returns may go stale at the
  // next setenv. had_ tells a TZ that was set but empty from one that was not set at all; saved_
  // alone would be empty in both cases.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    had_ = std::getenv("TZ") != nullptr;
  }
  // Runs after a failed test as well, so a zone chosen by one case does not reach the next test. A
  // TZ that was absent before is removed rather than set to an empty text, which the C library
  // treats differently.
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  // Changes only the environment variable and does not call tzset, so the tests rely on the
  // calendar noticing the new zone by itself. The final 1 makes setenv overwrite an existing
  // value.
  static void Zone(const char* tz) { setenv("TZ", tz, 1); }

  std::string saved_;
  bool had_ = false;
};

TEST_F(CalendarTest, ANewCalendarHoldsTheClocksNow) {
  Zone("UTC");
  // The extra 1234567 ticks show the cut to whole milliseconds. One millisecond is 10000 ticks, so
  // 123 of them (1230000 ticks) are kept and the remaining 4567 ticks are dropped.
  platform::ScopedTestClock clock(Clock::UnixSecondsToTicks(1700000000) + 1234567);
  Calendar calendar(String(u"en-US"));
  EXPECT_EQ(calendar.GetDateTime(), Clock::UnixSecondsToTicks(1700000000) + 1230000);  // milliseconds kept
  EXPECT_EQ(calendar.Year(), 2023);
  EXPECT_EQ(calendar.Month(), 11);
  EXPECT_EQ(calendar.Day(), 14);
  // The calendar holds the moment it was given and does not run with the clock. Moving the clock
  // on by 86400 seconds shows up only after SetToNow, when day 14 becomes 15.
  Clock::AdvanceForTest(Clock::kTicksPerSecond * 86400);
  calendar.SetToNow();
  EXPECT_EQ(calendar.Day(), 15);
}

TEST_F(CalendarTest, DatesAreThoseOfTheLocalZone) {
  // 1990-03-19 20:30 UTC.
  const std::int64_t ticks = Clock::UnixSecondsToTicks(637871400);
  // One instant is read in several zones. It lies 66600 seconds into its UTC day, so Tokyo, nine
  // hours ahead, has passed midnight into the 20th, while New York is behind UTC and still on the
  // 19th. The leading colon is a form POSIX allows for TZ and must name the same zone.
  struct Case {
    const char* tz;
    int year, month, day;
  } cases[] = {
      {"UTC", 1990, 3, 19},
      {"Asia/Tokyo", 1990, 3, 20},
      {":Asia/Tokyo", 1990, 3, 20},
      {"America/New_York", 1990, 3, 19},
      {"No/Such_Zone", 1990, 3, 19},  // unknown: UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    Zone(c.tz);
    Calendar calendar(String(u"en-US"));
    calendar.SetDateTime(ticks);
    // The zone changes only the date fields; the ticks read back are the ones put in. They fall on
    // a whole second, so the cut to milliseconds takes nothing away here.
    EXPECT_EQ(calendar.GetDateTime(), ticks);
    EXPECT_EQ(calendar.Year(), c.year);
    EXPECT_EQ(calendar.Month(), c.month);
    EXPECT_EQ(calendar.Day(), c.day);
  }
}

TEST_F(CalendarTest, EarlyDatesAndPaddedTexts) {
  Zone("UTC");
  Calendar calendar(String(u"en-US"));
  calendar.SetDateTime(Clock::UnixSecondsToTicks(-30610224000LL));  // 1000-01-01 (proleptic switch aside)
  // Only the length is checked, because a calendar that switches to Julian dates puts this instant
  // in late December 999. Padding makes both "1000" and "0999" four characters long.
  EXPECT_EQ(calendar.YearAsPaddedString(4).ToUtf8().size(), 4u);
  // The part of a millisecond has to be rounded down. Rounding to the nearest millisecond would
  // land on 1970-01-01 and change year, month and day at once.
  calendar.SetDateTime(Clock::UnixSecondsToTicks(0) - 1);  // one tick before 1970
  EXPECT_EQ(calendar.Year(), 1969);
  EXPECT_EQ(calendar.Month(), 12);
  EXPECT_EQ(calendar.Day(), 31);
  EXPECT_EQ(calendar.DayAsPaddedString(2), u"31");
  calendar.SetDateTime(Clock::UnixSecondsToTicks(86400 * 4));  // 1970-01-05
  EXPECT_EQ(calendar.DayAsPaddedString(2), u"05");
  // The argument is a minimum width filled with zeros on the left: four digits at width 6 get two
  // zeros.
  EXPECT_EQ(calendar.YearAsPaddedString(6), u"001970");
}

TEST_F(CalendarTest, MonthNamesFollowTheLanguage) {
  Zone("UTC");
  const std::int64_t march = Clock::UnixSecondsToTicks(637871400);
  Calendar english(String(u"en-US"));
  english.SetDateTime(march);
  // An argument of 2 asks for the abbreviated name and 0 for the full one. The 2 is no exact
  // length: the English result has three letters and the Russian one ends in a full stop.
  EXPECT_EQ(english.MonthAsString(2), u"Mar");
  EXPECT_EQ(english.MonthAsString(0), u"March");
  Calendar russian(String(u"ru-RU"));
  russian.SetDateTime(march);
  EXPECT_EQ(russian.MonthAsString(2), u"\u043c\u0430\u0440.");
  EXPECT_EQ(russian.Language(), u"ru-RU");
}

TEST_F(CalendarTest, ClockHoursAndMinutesArePaddedInTheLocalZone) {
  // 2023-11-14 22:13:20 UTC.
  const std::int64_t ticks = Clock::UnixSecondsToTicks(1700000000);
  // From 22:13 UTC, Tokyo is nine hours ahead, giving 07:13, and St. John's is three and a half
  // hours behind, giving 18:43, so the minutes depend on the zone too. The 12-hour clock turns 22
  // into 10.
  struct Case {
    const char* tz;
    const char* clock;
    const char16_t* hour;
    const char16_t* minute;
  } cases[] = {
      {"UTC", "24HourClock", u"22", u"13"},
      {"Asia/Tokyo", "24HourClock", u"07", u"13"},  // 07:13 the next day
      {"UTC", "12HourClock", u"10", u"13"},
      {"Asia/Tokyo", "12HourClock", u"07", u"13"},
      {"America/St_Johns", "24HourClock", u"18", u"43"},  // half-hour zone
      {"UTC", "AnotherClock", u"22", u"13"},  // unknown clock: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.clock);
    Zone(c.tz);
    Calendar calendar(String(u"en-US"));
    calendar.SetDateTime(ticks);
    // Changing the clock after the time is set alters how the hour is written, not the moment
    // held. An unknown name must be ignored without throwing, leaving the 24-hour form.
    calendar.ChangeClock(String::FromUtf8(c.clock));
    EXPECT_EQ(calendar.HourAsPaddedString(2), String(c.hour));
    EXPECT_EQ(calendar.MinuteAsPaddedString(2), String(c.minute));
  }
  Zone("UTC");
  Calendar midnight(String(u"en-US"));
  midnight.SetDateTime(Clock::UnixSecondsToTicks(1699920000));  // 00:00
  EXPECT_EQ(midnight.HourAsPaddedString(2), u"00");
  midnight.ChangeClock(String(u"12HourClock"));
  // Hour 0 is written as 12 on the 12-hour clock, not as 0. A width of 1 does not cut the two
  // digits.
  EXPECT_EQ(midnight.HourAsPaddedString(1), u"12");
}

TEST_F(CalendarTest, ShortDateFollowsLanguageAndZone) {
  const std::int64_t ticks = Clock::UnixSecondsToTicks(1700000000);  // 2023-11-14 22:13 UTC
  // The same ticks give the 14th in UTC and the 15th in Tokyo, while the language decides the
  // order, the separators and whether the year has two or four digits.
  struct Case {
    const char* tz;
    const char16_t* language;
    const char16_t* expected;
  } cases[] = {
      {"UTC", u"en-US", u"11/14/23"},
      {"Asia/Tokyo", u"en-US", u"11/15/23"},
      {"UTC", u"de-DE", u"14.11.23"},
      {"UTC", u"en-GB", u"14/11/2023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    Zone(c.tz);
    platform::resources::DateTimeFormatter formatter(String(u"shortdate"), String(c.language));
    EXPECT_EQ(formatter.Template(), u"shortdate");
    EXPECT_EQ(formatter.Format(ticks), String(c.expected));
  }
}

TEST_F(CalendarTest, ShortTimeAndAbbreviatedDateFollowLanguageAndZone) {
  const std::int64_t ticks = Clock::UnixSecondsToTicks(1700000000);  // 2023-11-14 22:13 UTC
  // The expected en-US times hold U+202F, a narrow no-break space, before AM and PM, so an
  // ordinary space there would not match.
  struct Case {
    const char* tz;
    const char16_t* language;
    const char16_t* time;
    const char16_t* date;
  } cases[] = {
      {"UTC", u"en-US", u"10:13\u202fPM", u"Nov 14, 2023"},
      {"Asia/Tokyo", u"en-US", u"7:13\u202fAM", u"Nov 15, 2023"},
      {"UTC", u"de-DE", u"22:13", u"14. Nov. 2023"},
      {"UTC", u"en-GB", u"22:13", u"14 Nov 2023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + String(c.language).ToUtf8());
    Zone(c.tz);
    platform::resources::DateTimeFormatter time(String(u"shorttime"), String(c.language));
    // The template names the parts wanted, not their order: it puts the day first, yet en-US
    // yields "Nov 14, 2023" with the month in front.
    platform::resources::DateTimeFormatter date(String(u"day month.abbreviated year"), String(c.language));
    EXPECT_EQ(time.Format(ticks).ToUtf8(), String(c.time).ToUtf8());
    EXPECT_EQ(date.Format(ticks).ToUtf8(), String(c.date).ToUtf8());
  }
}

}  // namespace

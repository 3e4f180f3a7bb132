// platform::resources::Calendar: a point in time seen in the user's local
// time zone and languages (Windows.Globalization.Calendar), over ICU's
// Gregorian calendar (proleptic: no Julian dates before 1582).
//
// Contract: a new calendar holds now (platform::Clock). Its date-time is
// read and set as 100-ns ticks since 1601-01-01 UTC; Year, Month (1..12)
// and Day (1..31) are those of the local zone, which is the zone named by
// $TZ (read afresh for every calendar; a leading ':' is ignored), else the
// system's zone. MonthAsString(n) is the month's name in the calendar's
// language: the full name for n = 0, the abbreviated name otherwise. The
// language is the one given, else the UI language (the process-wide
// resource loader's, else the user's first preferred language).
// ChangeClock("24HourClock") or ("12HourClock") picks the clock of Hour
// (0..23 or 1..12; a new calendar uses the 24-hour clock; another name is
// ignored).
// DateTimeFormatter formats a date-time by a template in the UI language
// (or the one given): "shortdate" is ICU's short date of that language
// ("3/5/13" in en-US), "shorttime" its short time ("10:13 PM"), "day
// month.abbreviated year" its day, abbreviated month and year in the
// language's order ("Nov 14, 2023", "14. Nov. 2023"); any other template
// gives the medium date and time.
// Threading: one calendar per thread; no shared state. Failures: a zone or
// language ICU does not know falls back to UTC / ICU's root data; nothing
// throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/string.h"

namespace platform::resources {

class Calendar {
 public:
  Calendar();
  explicit Calendar(const String& language);
  ~Calendar();
  Calendar(const Calendar&) = delete;
  Calendar& operator=(const Calendar&) = delete;

  void SetToNow();
  std::int64_t GetDateTime() const;
  void SetDateTime(std::int64_t ticks);

  std::int32_t Year() const;
  std::int32_t Month() const;
  std::int32_t Day() const;
  String MonthAsString(std::int32_t ideal_length) const;
  // The day of the month with at least `min_digits` digits ("05").
  String DayAsPaddedString(std::int32_t min_digits) const;
  // The year with at least `min_digits` digits ("0987").
  String YearAsPaddedString(std::int32_t min_digits) const;
  // The clock Hour reads: "24HourClock" or "12HourClock".
  void ChangeClock(const String& clock);
  std::int32_t Hour() const;
  std::int32_t Minute() const;
  String HourAsPaddedString(std::int32_t min_digits) const;
  String MinuteAsPaddedString(std::int32_t min_digits) const;
  // The language tag the calendar uses ("en-US").
  const String& Language() const { return language_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  String language_;
  bool twelve_hour_ = false;
};

class DateTimeFormatter {
 public:
  explicit DateTimeFormatter(const String& format_template, const String& language = String());
  ~DateTimeFormatter();
  DateTimeFormatter(const DateTimeFormatter&) = delete;
  DateTimeFormatter& operator=(const DateTimeFormatter&) = delete;

  // `ticks` (100-ns since 1601-01-01 UTC) in the local zone ($TZ).
  String Format(std::int64_t ticks) const;
  const String& Template() const { return template_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  String template_;
};

}  // namespace platform::resources

/*
 * Reads a timestamp at fixed positions for the date and time, then an optional fraction and a
 * required zone, and checks the calendar. It converts the date to seconds since the epoch with a
 * days-from-civil formula, then subtracts the zone offset before building a Time.
 */
#include "desktoppreview/rfc3339.hpp"

#include <cstdint>

namespace desktoppreview {

namespace {

// Reads exactly n decimal digits starting at at; fails if they run past the end or any byte is not
// a digit.
bool digits_at(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls last. For 1970-01-01: y 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<Time> parse_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length check guarantees at least one byte after the seconds for a fraction or zone.
  if (!digits_at(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits_at(s, 5, 2, month) || s[7] != '-' ||
      !digits_at(s, 8, 2, day) || s[10] != 'T' || !digits_at(s, 11, 2, hour) || s[13] != ':' ||
      !digits_at(s, 14, 2, minute) || s[16] != ':' || !digits_at(s, 17, 2, second))
    return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  // A leap second of 60 is rejected.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  // A comma is accepted as the decimal mark as well as a dot.
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    const std::size_t start = i;
    std::int64_t scale = 100'000'000;
    // Once scale reaches 0 after nine digits, further digits add nothing: ".1234567891" gives
    // 123456789 ns.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[i] == 'Z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits_at(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits_at(s, i + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // The offset is subtracted from local time, so "10:00:00+02:00" is 08:00:00 UTC.
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Nothing may follow the zone, and a lower-case 'z' is rejected.
  if (i != s.size()) return std::nullopt;
  const std::int64_t secs =
      days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  // Instants beyond the clock's range are clamped: an expiry far in the
  // future stays in the future, one far in the past stays in the past.
  using Dur = Time::duration;
  // The limit is one second inside the duration's range, so adding up to a second of nanoseconds
  // cannot overflow.
  const std::int64_t max_secs = std::chrono::duration_cast<std::chrono::seconds>(Dur::max()).count() - 1;
  if (secs > max_secs) return Time::max();
  if (secs < -max_secs) return Time::min();
  return Time(std::chrono::duration_cast<Dur>(std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
}

}  // namespace desktoppreview

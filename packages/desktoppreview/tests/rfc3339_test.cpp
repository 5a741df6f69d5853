/*
 * Checks parse_rfc3339 against the Unix epoch written with Z and with positive and negative
 * offsets, fractional seconds after a dot or a comma, a leap day and the year 9999, then requires
 * every malformed text in the loop to be refused.
 */
#include "desktoppreview/rfc3339.hpp"

#include <gtest/gtest.h>

namespace desktoppreview {
namespace {

TEST(RFC3339, Parse) {
  using namespace std::chrono;
  const auto epoch = Time{};
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z"), epoch);
  EXPECT_EQ(parse_rfc3339("1970-01-01T08:00:00+08:00"), epoch);
  EXPECT_EQ(parse_rfc3339("1969-12-31T23:00:00-01:00"), epoch);
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00.5Z"), epoch + milliseconds(500));
  // 2024-01-01 is 54*365+13 = 19723 days after the epoch, plus 59 days gives 19782 days; times
  // 86400, plus 43200 for noon, is 1709208000.
  EXPECT_EQ(parse_rfc3339("2024-02-29T12:00:00Z"), Time(seconds(1709208000)));
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00,25Z"), epoch + milliseconds(250));
  EXPECT_EQ(parse_rfc3339("9999-12-31T23:59:59Z"), Time::max());
  // The refused texts cover impossible dates, hour 24, second 60, lower-case t or z, a missing or
  // colon-less offset, an empty fraction, an unpadded month and trailing space.
  for (const char* bad : {"", "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-01-01T24:00:00Z",
                          "2024-01-01t00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00z",
                          "2024-01-01T00:00:00.Z", "2024-01-01T00:00:00+0800", "2024-1-01T00:00:00Z",
                          "2024-01-01T00:00:60Z", "2024-01-01T00:00:00Z ", "2024-13-01T00:00:00Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace desktoppreview

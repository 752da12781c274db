#include "utils/utils.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <vxk/src/core/serial.hpp>

#include "support/log_capture.hpp"

namespace {

using zorvan_core::utils::kUnixEpochTicks;
using zorvan_core::utils::Utils;

// The last digit picks st, nd or rd, unless the last two digits are 11 to 13: 101 ends in 01 and
// gives 101st, 212 ends in 12 and gives 212th. The last case is the largest 32-bit value.
TEST(UtilsOrdinal, SuffixByTheLastTwoDigits) {
  struct Case {
    std::uint32_t n;
    const char* text;
  };
  for (const auto& c : {Case{0, "0th"}, Case{1, "1st"}, Case{2, "2nd"}, Case{3, "3rd"}, Case{4, "4th"},
                        Case{10, "10th"}, Case{11, "11th"}, Case{12, "12th"}, Case{13, "13th"}, Case{21, "21st"},
                        Case{22, "22nd"}, Case{23, "23rd"}, Case{100, "100th"}, Case{101, "101st"}, Case{111, "111th"},
                        Case{112, "112th"}, Case{212, "212th"}, Case{4294967295u, "4294967295th"}}) {
    EXPECT_EQ(Utils::to_ordinal(c.n), c.text);
  }
}

// `%.6f` takes the dot itself, so none is written before it. `%6f` does not, which is why the text
// with a dot fails against it further down.
constexpr const char* kUsFormat = "%m/%d/%Y %H:%M:%S%.6f";
constexpr const char* kIsoFormat = "%Y-%m-%d %H:%M:%S%.6f";

TEST(UtilsDateTime, TextToTicks) {
  struct Case {
    const char* text;
    const char* format;
    std::int64_t ticks;
  };
  // One microsecond is 10 ticks, so the last microsecond before 1601 gives -10. With eight nines
  // the text lies 10 ns before 1601, a tenth of a tick, which truncates to 0. Signed 64-bit ticks
  // reach roughly 29,000 years either way, so the years 99999 and -99999 end at the limits.
  for (const auto& c : {
           Case{"01/01/1970 00:00:00.000000", kUsFormat, kUnixEpochTicks},
           Case{"1970-01-01 00:00:00.000000", kIsoFormat, kUnixEpochTicks},
           Case{"1601-01-01 00:00:00.000000", kIsoFormat, 0},
           // Exact to the tick, where a double would be off by some ticks.
           Case{"2024-02-29 23:59:59.123456", kIsoFormat, 133537247991234560},
           Case{"12/31/2023 08:05:09.000001", kUsFormat, 133484835090000010},
           // The dot and its digits may be left out; one or two digits are read for month, day and time.
           Case{"2024-02-29 23:59:59", kIsoFormat, 133537247990000000},
           Case{"1/2/2000 3:04:05.5", kUsFormat, 125912558455000000},
           // Before 1601 the count is negative, truncated toward zero.
           Case{"1600-12-31 23:59:59.999999", kIsoFormat, -10},
           Case{"1600-12-31 23:59:59.9999999", kIsoFormat, -1},
           Case{"1600-12-31 23:59:59.99999999", kIsoFormat, 0},
           // A leap second counts as the first second of the next minute.
           Case{"1970-01-01 00:00:60.000000", kIsoFormat, kUnixEpochTicks + 60 * 10'000'000},
           Case{"2001-02-03T04:05:06", "%FT%T", 126256467060000000},
           Case{"9999-12-31 23:59:59.999999", kIsoFormat, 2650467743999999990},
           // Past the 64-bit range of ticks the count saturates.
           Case{"99999-01-01 00:00:00.000000", kIsoFormat, std::numeric_limits<std::int64_t>::max()},
           Case{"-99999-01-01 00:00:00.000000", kIsoFormat, std::numeric_limits<std::int64_t>::min()},
       }) {
    const auto ticks = Utils::parse_datetime_to_filetime(c.text, c.format);
    ASSERT_TRUE(ticks.has_value()) << c.text << ": " << ticks.error().to_string();
    EXPECT_EQ(*ticks, c.ticks) << c.text;
  }
}

TEST(UtilsDateTime, TextThatDoesNotMatchTheFormatFails) {
  struct Case {
    const char* text;
    const char* format;
    const char* error;
  };
  // The errors tell apart a field outside its own range (month 13, hour 24), fields that are valid
  // alone but name no real day (29 February 2023), and a date without a time, which is not enough
  // for a tick count. The literal `|` at the end of a format still wants a character when the text
  // has run out.
  for (const auto& c : {
           Case{"01/01/1970 00:00:00.000000", kIsoFormat, "input contains invalid characters"},
           Case{"1970-01-01 00:00:00.000000", "%Y-%m-%d %H:%M:%S%.6f|", "premature end of input"},
           Case{"1970-01-01 00:00:00.000000x", kIsoFormat, "trailing input"},
           Case{"1970-01-01 00:00", kIsoFormat, "premature end of input"},
           Case{"1970-13-01 00:00:00.000000", kIsoFormat, "input is out of range"},
           Case{"1970-01-01 24:00:00.000000", kIsoFormat, "input is out of range"},
           Case{"2023-02-29 00:00:00.000000", kIsoFormat, "no possible date and time matching input"},
           Case{"2023-02-01", "%Y-%m-%d", "input is not enough for unique date and time"},
           Case{"2023-02-01 00:00:00.1234567", "%Y-%m-%d %H:%M:%S%6f", "input contains invalid characters"},
           Case{"2023-02-01", "%Y-%m-%d %Q", "bad or unsupported format string"},
       }) {
    const auto ticks = Utils::parse_datetime_to_filetime(c.text, c.format);
    ASSERT_FALSE(ticks.has_value()) << c.text << " as " << c.format;
    EXPECT_EQ(ticks.error().message(), c.error) << c.text << " as " << c.format;
  }
}

/// Sets TZ for the lifetime of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // Copied into a string at once, since the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // A variable that was unset is removed again, not set to an empty text, which the C library
    // may read differently.
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(UtilsDateTime, NowIsTheLocalWallClock) {
  // The system clock counts from 1970, so its nanoseconds are divided by 100 and shifted by the
  // ticks between 1601 and 1970.
  const auto utc_ticks = [] {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return ns.count() / 100 + kUnixEpochTicks;
  };
  // In POSIX zone texts the sign is reversed: JST-9 is nine hours ahead of UTC and EST5 five
  // behind. None of them has a daylight rule, so the offsets hold on any date.
  for (const auto& [tz, offset_hours] : {std::pair{"UTC0", 0}, std::pair{"JST-9", 9}, std::pair{"EST5", -5}}) {
    ScopedTimeZone zone(tz);
    // The clock cannot be stopped, so the local time is read between two UTC readings and, less
    // its offset, must lie between them. For nine hours the offset is 324,000,000,000 ticks.
    const std::int64_t before = utc_ticks();
    const std::int64_t local = Utils::now_as_filetime();
    const std::int64_t after = utc_ticks();
    const std::int64_t offset = std::int64_t{offset_hours} * 3600 * 10'000'000;
    EXPECT_GE(local - offset, before) << tz;
    EXPECT_LE(local - offset, after) << tz;
  }
}

// The key alone decides whether two scores are the same; the title differs in the tests to show it
// is not looked at.
struct FakeScore {
  std::uint64_t key = 0;
  std::string title;
};

// Compared by `serial`: two nodes with the same title but different serials are different nodes.
struct FakeNode {
  vxk::Serial serial;
  std::string title;
};

template <class T>
std::shared_ptr<vxk::RwLockEx<T>> shared(T value) {
  return std::make_shared<vxk::RwLockEx<T>>(std::move(value));
}

TEST(UtilsIdentity, ScoresAreTheSameByKeyAndNodesByTheirOwnId) {
  const auto a = shared(FakeScore{42, "a"});
  // Two nulls count as the same and one null as different. The type is spelled out because it
  // cannot be deduced from nullptr.
  EXPECT_TRUE(Utils::is_same_score<FakeScore>(nullptr, nullptr));
  EXPECT_FALSE(Utils::is_same_score<FakeScore>(a, nullptr));
  EXPECT_FALSE(Utils::is_same_score<FakeScore>(nullptr, a));
  EXPECT_TRUE(Utils::is_same_score(a, a));
  EXPECT_TRUE(Utils::is_same_score(a, shared(FakeScore{42, "another object of the same chart"})));
  EXPECT_FALSE(Utils::is_same_score(a, shared(FakeScore{43, "a"})));

  const auto n = shared(FakeNode{vxk::Serial::from_parts(1, 2), "title"});
  EXPECT_TRUE(Utils::is_same_node<FakeNode>(nullptr, nullptr));
  EXPECT_FALSE(Utils::is_same_node<FakeNode>(n, nullptr));
  EXPECT_TRUE(Utils::is_same_node(n, n));
  EXPECT_FALSE(Utils::is_same_node(n, shared(FakeNode{vxk::Serial::from_parts(1, 3), "title"})));

  // Each object's lock is taken alone: a comparison while another reader holds one of them goes through.
  const auto held = a->read();
  EXPECT_TRUE(Utils::is_same_score(a, a));
}

}  // namespace

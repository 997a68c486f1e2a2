/*
 * Feeds the parse functions fixed text laid out like the /proc files, so the expected numbers do
 * not depend on the machine. Most tests pair a complete text with one that is cut short or of
 * another kind, which must give nullopt. The TCP table test checks counts instead, where an empty
 * table is simply 0.
 */
#include "proc.hpp"

#include <gtest/gtest.h>

namespace {

using namespace metrics::proc;

TEST(ParseProcessStat, CountsFieldsFromTheLastParenthesis) {
  // A command name with spaces and ")" must not shift the fields.
  std::string stat =
      "4242 (we (ird) name) S 1 4242 4242 0 -1 4194560 1000 0 0 0 "
      "150 50 0 0 20 0 9 0 123456 1000000 500 18446744073709551615";
  // After the last ")" the state S is word 0, which puts 150 at 11, 50 at 12 and 123456 at 19.
  auto times = parseProcessStat(stat);
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->userTicks, 150u);
  EXPECT_EQ(times->systemTicks, 50u);
  EXPECT_EQ(times->startTicks, 123456u);
  EXPECT_FALSE(parseProcessStat("4242 (short) S 1 2").has_value());
  EXPECT_FALSE(parseProcessStat("").has_value());
}

TEST(ParseHostStat, IdleAndIowaitAreNotBusy) {
  auto times = parseHostStat("cpu  100 10 50 800 40 5 5 0 0 0\ncpu0 1 2 3 4 5 6 7 8 9 10\n");
  ASSERT_TRUE(times.has_value());
  // The first eight columns add up to 1010; taking off 800 idle and 40 iowait leaves 170 busy. The
  // cpu0 line is not read.
  EXPECT_EQ(times->total, 1010u);
  EXPECT_EQ(times->busy, 170u);
  EXPECT_FALSE(parseHostStat("intr 1 2 3 4 5\n").has_value());
}

TEST(ParseMeminfo, ReadsTotalAndAvailableInBytes) {
  auto memory = parseMeminfo(
      "MemTotal:       16318412 kB\nMemFree:         1000000 kB\nMemAvailable:    8000000 kB\nBuffers: 1 kB\n");
  ASSERT_TRUE(memory.has_value());
  EXPECT_EQ(memory->totalBytes, 16318412ull * 1024);
  EXPECT_EQ(memory->availableBytes, 8000000ull * 1024);
  EXPECT_FALSE(parseMeminfo("MemTotal: 1 kB\n").has_value());
}

TEST(ParseLoadAvg, FirstFigureIsTheOneMinuteAverage) {
  auto load = parseLoadAvg("0.52 0.58 0.59 1/467 12345\n");
  ASSERT_TRUE(load.has_value());
  EXPECT_DOUBLE_EQ(*load, 0.52);
  EXPECT_FALSE(parseLoadAvg("").has_value());
}

TEST(CountTcpConnections, SkipsHeaderAndListeningSockets) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1\n"
      "   1: 0100007F:1F90 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 222 1\n"
      "   2: 0100007F:D2F0 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 333 1\n"
      "   3: 0100007F:D2F2 0100007F:1F90 06 00000000:00000000 03:00001000 00000000     0        0 0 3\n";
  // Row 0 is listening (0A), so rows 1, 2 and 3 remain.
  EXPECT_EQ(countTcpConnections(table, nullptr), 3u);
  std::unordered_set<std::uint64_t> own{111, 222};
  // Inode 111 belongs to the listening row, so only 222 counts.
  EXPECT_EQ(countTcpConnections(table, &own), 1u);
  std::unordered_set<std::uint64_t> none;
  EXPECT_EQ(countTcpConnections(table, &none), 0u);
  EXPECT_EQ(countTcpConnections("", nullptr), 0u);
}

}  // namespace

/*
 * Checks how a player snapshot becomes one line of status text, and how the seconds in it are
 * written. formatSeconds is tested alone first, with values out to both ends of the 32-bit
 * millisecond range; buildStatusText is then tested through snapshots made by At. Each call is
 * given its locale explicitly, so the results do not depend on the machine's settings.
 */
#include "app/StatusText.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

// Trailing zeros go, and the decimal point with them, so 5.0 gives 5. The limit on digits counts
// both sides of the point: 123456.789012345678 spends six before it and has nine left, so the rest
// rounds to .789012346.
TEST(SecondsText, GeneralNumberFormat) {
    const QLocale c(QLocale::C);
    struct Case {
        double seconds;
        const char* expected;
    } cases[] = {
        {754.2, "754.2"},
        {5.0, "5"},
        {0.001, "0.001"},
        {61.234, "61.234"},
        {0.0, "0"},
        {12345.5, "12345.5"},             // never grouped
        {2147483.647, "2147483.647"},     // the largest position
        {-2147483.648, "-2147483.648"},   // and the smallest
        {1.0 / 3.0, "0.333333333333333"}, // 15 significant digits
        {123456.789012345678, "123456.789012346"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(formatSeconds(k.seconds, c), QString::fromLatin1(k.expected)) << k.expected;
}

TEST(SecondsText, TakesOnlyTheDecimalSeparatorFromTheLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(formatSeconds(754.2, german), "754,2");
    EXPECT_EQ(formatSeconds(12345.5, german), "12345,5"); // no "12.345,5"
    EXPECT_EQ(formatSeconds(5.0, german), "5");
    EXPECT_EQ(formatSeconds(-0.001, german), "-0,001");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(formatSeconds(12345.5, english), "12345.5"); // no "12,345.5"
    // A locale with digits of its own still shows plain digits, with its separator.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    // The expected text asks the locale for its separator, so it holds whichever sign Qt's locale
    // data gives.
    EXPECT_EQ(formatSeconds(61.234, arabic), QString("61") + arabic.decimalPoint() + "234");
}

// entry counts from 0 while the text counts from 1, so entry 1 of 3 reads 2/3. The position is in
// milliseconds: 754200 reads 754.2.
PlayerSnapshot At(PlayerPhase phase, int entry, int count, std::int64_t positionMs) {
    PlayerSnapshot player;
    player.phase = phase;
    player.entry = entry;
    player.entryCount = count;
    player.positionMs = positionMs;
    return player;
}

TEST(StatusText, EveryPhase) {
    const QLocale c(QLocale::C);
    struct Case {
        PlayerPhase phase;
        const char* expected;
    } cases[] = {
        {PlayerPhase::Stopped, "Stopped"},         {PlayerPhase::Contacting, "Contacting"},
        {PlayerPhase::Buffering, "Buffering"},     {PlayerPhase::Playing, "Playing 2/3 754.2"},
        {PlayerPhase::Paused, "Paused 2/3 754.2"}, {PlayerPhase::Seeking, "Seeking 2/3 754.2"},
    };
    // Each phase gets the same entry and position, so where the text is the word alone, the phase
    // has left them out.
    for (const Case& k : cases)
        EXPECT_EQ(buildStatusText(At(k.phase, 1, 3, 754200), c), QString::fromLatin1(k.expected))
            << k.expected;
}

TEST(StatusText, ASingleEntryClipFiveSecondsIn) {
    EXPECT_EQ(buildStatusText(At(PlayerPhase::Playing, 0, 1, 5000), QLocale::c()), "Playing 1/1 5");
    EXPECT_EQ(buildStatusText(At(PlayerPhase::Paused, 0, 1, 1), QLocale::c()), "Paused 1/1 0.001");
    EXPECT_EQ(buildStatusText(At(PlayerPhase::Seeking, 0, 1, 61234), QLocale::c()),
              "Seeking 1/1 61.234");
}

TEST(StatusText, ACommaLocale) {
    EXPECT_EQ(buildStatusText(At(PlayerPhase::Playing, 1, 3, 754200), QLocale(QLocale::German)),
              "Playing 2/3 754,2");
}

} // namespace
} // namespace tundrex::testing

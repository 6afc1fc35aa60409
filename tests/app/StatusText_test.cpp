#include "app/StatusText.h"
#include "tests/support/FakePlayer.h"

#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

using Op = FakeCall;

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
    EXPECT_EQ(formatSeconds(61.234, arabic), QString("61") + arabic.decimalPoint() + "234");
}

TEST(StatusText, EveryPlayState) {
    FakePlayer player;
    player.entryIndex = 1;
    player.entries = 3;
    player.positionMs = 754200;
    const QLocale c(QLocale::C);
    struct Case {
        PlayState state;
        const char* expected;
    } cases[] = {
        {RawState(0), "Stopped"},
        {RawState(1), "Contacting"},
        {RawState(2), "Buffering"},
        {RawState(3), "Playing 2/3 754.2"},
        {RawState(4), "Paused 2/3 754.2"},
        {RawState(5), "Seeking 2/3 754.2"},
        {RawState(7), ""},
        {RawState(-1), ""},
        {RawState(6), ""},
    };
    for (const Case& k : cases) {
        player.clear();
        const auto text = buildStatusText(player, k.state, c);
        ASSERT_TRUE(text.has_value()) << k.state;
        EXPECT_EQ(*text, QString::fromLatin1(k.expected)) << k.state;
        // Only the three states with numbers read the player, in the order entry, count, ms.
        const std::vector<std::string> numberReads{"CurrentEntryIndex", "EntryCount",
                                                   "CurrentPositionMs"};
        const bool withNumbers = k.state >= PlayState::Playing && k.state <= PlayState::Seeking;
        EXPECT_EQ(player.log(), withNumbers ? numberReads : std::vector<std::string>()) << k.state;
    }
}

TEST(StatusText, ASingleEntryClipFiveSecondsIn) {
    FakePlayer player;
    player.entryIndex = 0;
    player.entries = 1;
    player.positionMs = 5000;
    EXPECT_EQ(buildStatusText(player, PlayState::Playing, QLocale::c()), "Playing 1/1 5");
    player.positionMs = 1;
    EXPECT_EQ(buildStatusText(player, PlayState::Paused, QLocale::c()), "Paused 1/1 0.001");
    player.positionMs = 61234;
    EXPECT_EQ(buildStatusText(player, PlayState::Seeking, QLocale::c()), "Seeking 1/1 61.234");
}

TEST(StatusText, ACommaLocale) {
    FakePlayer player;
    player.entryIndex = 1;
    player.entries = 3;
    player.positionMs = 754200;
    EXPECT_EQ(buildStatusText(player, PlayState::Playing, QLocale(QLocale::German)),
              "Playing 2/3 754,2");
}

TEST(StatusText, AFailedReadLeavesTheTextAsItWas) {
    for (Op failing : {Op::CurrentEntryIndex, Op::EntryCount, Op::CurrentPositionMs}) {
        FakePlayer player;
        player.fail(failing);
        EXPECT_FALSE(buildStatusText(player, PlayState::Playing, QLocale::c()).has_value())
            << FakePlayer::Name(failing);
        // The rest of the procedure is abandoned at the failing read.
        EXPECT_EQ(player.calls.back().op, failing);
    }
}

} // namespace
} // namespace tundrex::testing

#include "platform/mpv/MpvLibrary.h"
#include "platform/mpv/MpvPlayer.h"
#include "tests/platform/MpvEngineFixture.h"
#include "tests/support/TempFolder.h"

#include <QProcess>
#include <clocale>
#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tundrex::testing {
namespace {

[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// glibc keeps the search path of a locale loaded from LOCPATH until the process ends; that
// is not a leak of ours.
const char* setNumericLocale(const char* name) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    const char* result = std::setlocale(LC_NUMERIC, name);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return result;
}

// Makes a German numeric locale (decimal comma) available in `folder`, without touching the
// system's locales. Returns its name, or "" when none can be had.
std::string makeCommaLocale(const std::string& folder) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if (setNumericLocale(name)) {
            std::setlocale(LC_NUMERIC, "C");
            return name;
        }
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8",
                                  QString::fromStdString(folder + "/de_DE.UTF-8")});
    if (!localedef.waitForFinished(120000) || localedef.exitCode() != 0) return {};
    setenv("LOCPATH", folder.c_str(), 1);
    return "de_DE.UTF-8";
}

TEST_F(EngineTest, TheEngineStartsUnderANumericLocaleWithADecimalComma) {
    player.reset();
    TempFolder folder;
    const std::string locale = makeCommaLocale(folder.path());
    if (locale.empty())
        GTEST_SKIP() << "no de_DE numeric locale: neither installed nor made with localedef";
    // As QApplication would leave it for a German user.
    ASSERT_NE(setNumericLocale(locale.c_str()), nullptr);
    unsetenv("LOCPATH"); // loaded now; later setlocale calls need it no more
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    const MpvLibrary* mpv = loadMpvLibrary(kMpvLibraryName).library;
    ASSERT_NE(mpv, nullptr);
    mpv_handle* raw = mpv->create();
    if (raw) {
        std::cout << "note: this libmpv starts under a comma locale too\n";
        mpv->terminate_destroy(raw);
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    makePlayer(kTestEngineOptions);
    ASSERT_TRUE(player->isValid());
    ASSERT_TRUE(player->open(clips().single));
    ASSERT_TRUE(waitForPhase(PlayerPhase::Playing));
    const std::size_t mark = landings();
    ASSERT_TRUE(player->seek(2750));
    ASSERT_TRUE(waitFor([&] { return landings() > mark; }));
    EXPECT_GE(positionMs(), 2745) << "fractional seconds reach the engine intact";
}

} // namespace
} // namespace tundrex::testing

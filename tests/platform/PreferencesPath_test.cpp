// Where the preferences file lives: the XDG configuration home, as the XDG rules name it.

#include "platform/PreferencesPath.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

TEST(PreferencesPath, TheConfigurationHomeOrTheHomesConfigFolder) {
    struct Case {
        const char* configHome; // nullptr: unset
        const char* home;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/Mirabont/Tundrex.preferences"},
        {"/cfg/", "/home/u", "/cfg/Mirabont/Tundrex.preferences"},
        // A relative configuration home is ignored, as the XDG rules ask.
        {"cfg", "/home/u", "/home/u/.config/Mirabont/Tundrex.preferences"},
        {"", "/home/u/", "/home/u/.config/Mirabont/Tundrex.preferences"},
        {nullptr, "/home/u", "/home/u/.config/Mirabont/Tundrex.preferences"},
        {nullptr, "home", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configHome ? c.configHome : "(unset)") + " " +
                     (c.home ? c.home : "(unset)"));
        if (c.configHome)
            setenv("XDG_CONFIG_HOME", c.configHome, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(preferencesFilePath(), c.path);
    }
}

} // namespace
} // namespace tundrex::testing

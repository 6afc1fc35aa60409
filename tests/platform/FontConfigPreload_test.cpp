// The font configuration read ahead on a thread of its own: the configuration it makes is the
// process's, the one Qt's read gets. A process of its own: fontconfig reads its configuration
// once per process, so the configuration file named below must come before any other read.
#include "platform/FontConfigPreload.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <fstream>
#include <gtest/gtest.h>

namespace tundrex::testing {
namespace {

std::vector<std::string> familiesIn(FcConfig* config) {
    std::vector<std::string> families;
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
            families.emplace_back(reinterpret_cast<const char*>(family));
    }
    return families;
}

TEST(FontConfigPreload, MakesTheProcesssConfigurationThatLaterReadsFind) {
    // A configuration of one font folder and a cache folder that nothing has filled: the
    // preload's read of the folder writes its cache there.
    TempFolder folder;
    const std::filesystem::path fonts = folder.path() + "/fonts";
    const std::filesystem::path cache = folder.path() + "/cache";
    std::filesystem::create_directories(fonts);
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               fonts / "DejaVuSans.ttf");
    const std::string configFile = folder.path() + "/fonts.conf";
    std::ofstream(configFile) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                                 "\"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n<dir>"
                              << fonts.string() << "</dir>\n<cachedir>" << cache.string()
                              << "</cachedir>\n</fontconfig>\n";
    ASSERT_EQ(setenv("FONTCONFIG_FILE", configFile.c_str(), 1), 0);

    { const FontConfigPreload preload; } // made and waited for

    ASSERT_TRUE(std::filesystem::exists(cache));
    EXPECT_FALSE(std::filesystem::is_empty(cache)) << "the font folder was not read";
    FcConfig* const current = FcConfigGetCurrent();
    EXPECT_EQ(familiesIn(current), std::vector<std::string>{"DejaVu Sans"});
    // Qt's own read at the first text finds it made.
    ASSERT_TRUE(FcInit());
    EXPECT_EQ(FcConfigGetCurrent(), current);
}

} // namespace
} // namespace tundrex::testing

// The startup schedule of automatic cleaning: when it cleans, what LastAutoCleanDate holds
// afterwards, and that it touches no other setting and never creates the settings file.
#include "platform/IniSettings.h"
#include "platform/QtShortDate.h"
#include "store/AutoCleanSchedule.h"
#include "store/Cleaning.h"
#include "store/PositionStore.h"
#include "tests/support/FakeSettings.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace tundrex::testing {
namespace {

namespace fs = std::filesystem;

const SettingsGroup kGroup{SettingsScope::User, "Mirabont", "Tundrex", {}};
const std::string kValue = "LastAutoCleanDate";
using namespace std::chrono;
constexpr ShortDate::Date kToday = 2026y / 12 / 30;
const std::string kWriteFailed = "Failed to set the date value with current date";
const std::string kOpenFailed = "Failed to open the original file!";

// A store folder whose store file holds one record of a clip that exists and one of a clip
// that is gone: a cleaning shows as the second record missing.
struct World {
    World() {
        fs::create_directories(root.file("data/Mirabont"));
        fs::create_directories(root.file("clips"));
        std::ofstream(root.file("clips/Here.ogg")) << "x";
        store.openFolder(root.file("data"));
        WriteWholeFile(store.storeFilePath(), StoreFileBytes({{root.file("clips/Here"), 1, 1.0},
                                                              {root.file("clips/Gone"), 1, 2.0}}));
    }
    // The user's short date format, with today fixed.
    void useLocale(const char* name) { shortDate = QtShortDate(QLocale(name), kToday); }
    bool Cleaned() const {
        return ParseStoreFile(ReadWholeFile(store.storeFilePath())).size() == 1;
    }

    TempFolder root;
    FaultyFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    Cleaning cleaning{store, files, messages};
    FakeSettings settings;
    QtShortDate shortDate{QLocale("en_US"), kToday};
    AutoCleanSchedule schedule{store, cleaning, settings, shortDate, messages};
};

TEST(AutoCleanSchedule, DecidesFromTheRecordedDate) {
    using Value = SettingsValue;
    auto text = [](std::string t) { return Value{Value::Type::Text, t, 0}; };
    using Arrange = std::function<void(World&)>;
    // The settings file, with the value when one is given, read in the given locale; then more.
    auto key = [](std::optional<Value> value, const char* locale = "en_US",
                  Arrange more = {}) -> Arrange {
        return [=](World& w) {
            w.settings.addGroup(kGroup);
            if (value) w.settings.put(kGroup, kValue, *value);
            w.useLocale(locale);
            if (more) more(w);
        };
    };
    const std::optional<Value> none;
    struct Case {
        const char* what;
        Arrange arrange;
        bool cleaned;
        std::optional<std::string> after; // the text the value holds afterwards; none: no value
        std::vector<std::string> messages;
        bool reads; // the schedule looked at the settings
    };
    const std::vector<Case> cases = {
        {"no settings file", [](World&) {}, false, {}, {}, true},
        {"no value: first start", key(none), false, "12/30/26", {}, true},
        {"29 days ago", key(text("12/1/26")), false, "12/1/26", {}, true},
        {"exactly 30 days ago", key(text("11/30/26")), true, "12/30/26", {}, true},
        {"years ago", key(text("1/1/20")), true, "12/30/26", {}, true},
        {"today", key(text("12/30/26")), false, "12/30/26", {}, true},
        {"one day in the future", key(text("12/31/26")), false, "12/30/26", {}, true},
        {"a number", key(Value{Value::Type::Number, {}, 30}), false, "12/30/26", {}, true},
        {"another type",
         key(Value{Value::Type::Other, "11/30/26", 0}),
         false,
         "12/30/26",
         {},
         true},
        {"a 20-character text", key(text("11/30/26            ")), false, "12/30/26", {}, true},
        {"a 19-character text that is no date",
         key(text("1234567890123456789")),
         false,
         "1234567890123456789",
         {},
         true},
        {"text that is no date", key(text("soon")), false, "soon", {}, true},
        {"the text ends at its first NUL",
         key(Value{Value::Type::Text, std::string("11/30/26\0garbage!!!", 19), 0}),
         true,
         "12/30/26",
         {},
         true},
        {"a four-digit year", key(text("30 Nov 2026"), "C"), true, "30 Dec 2026", {}, true},
        {"a date of 14 bytes", key(text("२६/१/५"), "ne_NP"), true, "२६/१२/३०", {}, true},
        // Nepali digits take three bytes: a two-digit day and month make 20 bytes, more than
        // the value may hold, so such a date is rewritten at every start and never cleans.
        {"a date of 20 bytes", key(text("२६/११/३०"), "ne_NP"), false, "२६/१२/३०", {}, true},
        {"a failing write after cleaning",
         key(text("11/30/26"), "en_US", [](World& w) { w.settings.failSet = true; }),
         true,
         "11/30/26",
         {kWriteFailed},
         true},
        {"a failing write on the first start",
         key(none, "en_US", [](World& w) { w.settings.failSet = true; }),
         false,
         {},
         {kWriteFailed},
         true},
        {"a failing cleaning still moves the date",
         key(text("11/30/26"), "en_US", [](World& w) { w.files.failOn(FaultyFiles::Op::Open, 1); }),
         false,
         "12/30/26",
         {kOpenFailed},
         true},
        {"a failing query",
         key(text("11/30/26"), "en_US", [](World& w) { w.settings.failValue = true; }),
         false,
         "12/30/26",
         {},
         true},
        {"a settings file that cannot be written",
         key(text("11/30/26"), "en_US",
             [](World& w) { w.settings.addGroup(kGroup).readOnly = true; }),
         false,
         "11/30/26",
         {},
         true},
        {"a shorter interval, reached",
         key(text("12/25/26"), "en_US", [](World& w) { w.schedule.setIntervalDays(5); }),
         true,
         "12/30/26",
         {},
         true},
        {"a shorter interval, not reached",
         key(text("12/26/26"), "en_US", [](World& w) { w.schedule.setIntervalDays(5); }),
         false,
         "12/26/26",
         {},
         true},
        {"disabled",
         key(text("11/30/26"), "en_US", [](World& w) { w.schedule.setEnabled(false); }),
         false,
         "11/30/26",
         {},
         false},
        {"no application-data folder",
         key(text("11/30/26"), "en_US", [](World& w) { w.store.openFolder(std::nullopt); }),
         false,
         "11/30/26",
         {},
         false},
        {"no usable store",
         key(text("11/30/26"), "en_US",
             [](World& w) {
                 // The folder steps found no usable store folder.
                 w.files.failOn(FaultyFiles::Op::Lookup, 1);
                 w.store.openFolder(w.root.file("data"));
             }),
         false,
         "11/30/26",
         {},
         false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        c.arrange(w);
        const std::size_t groups = w.settings.groupCount();

        w.schedule.run();

        EXPECT_EQ(w.Cleaned(), c.cleaned);
        EXPECT_EQ(w.settings.text(kGroup, kValue).has_value(), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(w.settings.text(kGroup, kValue), c.after);
        }
        std::vector<std::string> shown;
        for (const auto& m : w.messages.shown)
            shown.push_back(m.text);
        EXPECT_EQ(shown, c.messages);
        for (const auto& m : w.messages.shown) {
            EXPECT_EQ(m.icon, MessageIcon::Error);
            if (m.text == kWriteFailed) {
                EXPECT_EQ(m.title, "Error Initializing Position Parameters");
            }
        }

        // First whether the file can be written, then only LastAutoCleanDate in it; nothing
        // created.
        EXPECT_EQ(!w.settings.calls.empty(), c.reads);
        if (!w.settings.calls.empty()) {
            EXPECT_EQ(w.settings.calls.front().operation, FakeSettings::Operation::IsWritable);
        }
        for (const auto& call : w.settings.calls) {
            EXPECT_EQ(call.group, kGroup);
            if (call.operation != FakeSettings::Operation::IsWritable) {
                EXPECT_EQ(call.name, kValue);
            }
        }
        EXPECT_EQ(w.settings.groupCount(), groups);
    }
}

// The same schedule over the real INI files that stand for the settings key.
TEST(AutoCleanSchedule, WorksOnTheUsersConfigurationFileAndNeverCreatesIt) {
    World w;
    IniSettings settings;
    AutoCleanSchedule schedule{w.store, w.cleaning, settings, w.shortDate, w.messages};
    TempFolder config;
    ScopedEnv home("XDG_CONFIG_HOME", config.path().c_str());
    const std::string conf = config.file("Mirabont/Tundrex.conf");

    schedule.run();
    EXPECT_FALSE(w.Cleaned());
    EXPECT_TRUE(fs::is_empty(config.path()));

    fs::create_directories(config.file("Mirabont"));
    WriteWholeFile(conf, "");
    schedule.run(); // first start with the key: today, no cleaning
    EXPECT_FALSE(w.Cleaned());
    EXPECT_EQ(ReadWholeFile(conf), "[General]\nLastAutoCleanDate=12/30/26\n");

    WriteWholeFile(conf, "[General]\nLastAutoCleanDate=11/30/26\nother=kept\n");
    schedule.run();
    EXPECT_TRUE(w.Cleaned());
    EXPECT_EQ(ReadWholeFile(conf), "[General]\nLastAutoCleanDate=12/30/26\nother=kept\n");
    EXPECT_TRUE(w.messages.shown.empty());
}

} // namespace
} // namespace tundrex::testing

// The order of the record table, the binary search and the placing of a new record.
#include "platform/AppDataFolder.h"
#include "platform/PosixFiles.h"
#include "store/KeyCompare.h"
#include "store/PositionStore.h"
#include "store/RecordTable.h"
#include "store/StoreFileFormat.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>

namespace tundrex::testing {
namespace {

using namespace std::string_literals;

std::string trimBlanks(const std::string& key) {
    std::size_t start = key.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    return key.substr(start, key.find_last_not_of(' ') - start + 1);
}

class Ordering : public ::testing::Test {
protected:
    // Each record's entryNum is its index in the keys given, so that moves can be traced.
    void fill(const std::vector<std::string>& keys) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_TRUE(store.append(keys[i], static_cast<std::int16_t>(i), 0.5 * i));
    }
    std::vector<int> order() const {
        std::vector<int> ids;
        for (int k = 1; k <= store.count(); ++k)
            ids.push_back(store.at(k).entryNum);
        return ids;
    }

    PosixFiles files;
    MessageRecorder messages;
    RecordTable store;
};

struct SortCase {
    const char* name;
    std::vector<std::string> keys;
    std::vector<int> expected; // indexes of keys, in sorted order
};

TEST_F(Ordering, SortCases) {
    const SortCase cases[] = {
        {"no records", {}, {}},
        {"one record", {"/a"}, {0}},
        {"two reversed", {"b", "a"}, {1, 0}},
        {"leading blanks do not count, ties keep their order", {"  a", "a", " a"}, {0, 1, 2}},
        {"trailing blanks do not count", {"a  ", "a"}, {0, 1}},
        {"uppercase before lowercase", {"a", "b", "Z", "B"}, {3, 2, 0, 1}},
        {"a prefix sorts first", {"C:\\Music\\Talk 2", "C:\\Music\\Talk"}, {1, 0}},
        {"a tab is not trimmed", {"a\t", "a"}, {1, 0}},
        {"bytes compare unsigned", {"\xC3\xA9", "z", "\x7F"}, {1, 2, 0}},
        {"a NUL is an ordinary byte", {"a\0b"s, "a", "a\0a"s}, {1, 2, 0}},
        {"empty keys first", {"x", "   ", ""}, {1, 2, 0}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordTable fresh;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            ASSERT_TRUE(fresh.append(c.keys[i], static_cast<std::int16_t>(i), 0.0));
        fresh.sort();
        std::vector<int> ids;
        for (int k = 1; k <= fresh.count(); ++k)
            ids.push_back(fresh.at(k).entryNum);
        EXPECT_EQ(ids, c.expected);
    }
}

TEST_F(Ordering, SortingLeavesEveryRecordAsItWas) {
    fill({"  /b", "/a  ", "/c"});
    store.setPlace(1, 7, 1.25);
    store.sort();
    ASSERT_EQ(order(), (std::vector<int>{1, 7, 2})); // "/a", then "  /b" (entry 7), "/c"
    EXPECT_EQ(std::string(store.at(1).pathName, 260), "/a" + std::string(258, ' '));
    EXPECT_EQ(std::string(store.at(2).pathName, 4), "  /b");
    EXPECT_EQ(store.at(2).entryNum, 7);
    EXPECT_EQ(store.at(2).posSec, 1.25);
    EXPECT_EQ(store.trimmedKey(2), "/b");
}

// Random arrays with many equal keys (some with padding blanks) against std::stable_sort.
TEST_F(Ordering, SortEqualsAStableSortOfTheTrimmedKeys) {
    std::mt19937 random(42);
    for (int n : {2, 3, 5, 16, 17, 1000, 4097, kMaxRecords}) {
        SCOPED_TRACE(n);
        std::vector<std::string> keys;
        for (int i = 0; i < n; ++i) {
            std::string key = MusicKey(static_cast<int>(random() % (n / 2 + 1)));
            if (random() % 4 == 0) key = std::string(random() % 3 + 1, ' ') + key;
            if (random() % 8 == 0) key.back() = 'A' + static_cast<char>(random() % 58);
            keys.push_back(key);
        }
        std::vector<int> expected(keys.size());
        for (int i = 0; i < n; ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return trimBlanks(keys[a]) < trimBlanks(keys[b]); });

        RecordTable fresh;
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(fresh.append(keys[i], static_cast<std::int16_t>(i), 0.0));
        fresh.sort();
        std::vector<int> ids;
        for (int k = 1; k <= fresh.count(); ++k)
            ids.push_back(fresh.at(k).entryNum);
        EXPECT_EQ(ids, expected);
    }
}

// Short keys of NUL, "a" and "b" bytes: prefixes of each other, equal but for a NUL at the
// end, and shorter than the sort's eight-byte heads, against std::stable_sort.
TEST_F(Ordering, ShortKeysWithNulBytesSortAsBytes) {
    std::mt19937 random(9);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::string> keys;
        const std::string prefix(random() % 2 ? "/same/prefix/" : "");
        for (int i = 0; i < 300; ++i) {
            std::string key = prefix;
            for (std::size_t length = random() % 13; length > 0; --length)
                key += "\0ab"[random() % 3];
            keys.push_back(key);
        }
        std::vector<int> expected(keys.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return keys[a] < keys[b]; });
        RecordTable fresh;
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_TRUE(fresh.append(keys[i], static_cast<std::int16_t>(i), 0.0));
        fresh.sort();
        std::vector<int> ids;
        for (int k = 1; k <= fresh.count(); ++k)
            ids.push_back(fresh.at(k).entryNum);
        ASSERT_EQ(ids, expected) << "round " << round;
    }
}

TEST_F(Ordering, FindCases) {
    fill({"  /music/lead", "/music/Talk", "/music/Talk 2", "/music/talk", "/z"});
    store.sort();
    struct FindCase {
        const char* key;
        bool found;
        int position;
    };
    const FindCase cases[] = {
        {"/music/Talk", true, 1},
        {"/music/Talk 2", true, 2},
        {"/music/lead", true, 3}, // stored with leading blanks
        {"/music/talk", true, 4},
        {"/z", true, 5},
        {"/music/TALK", false, 0},
        {" /music/Talk", true, 1}, // the search key is trimmed as the stored keys are
        {"/music/Talk ", true, 1},
        {"/music/Tal", false, 0},
        {"", false, 0},
        {"/zz", false, 0},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.key);
        const std::optional<int> position = findClip(store, c.key);
        EXPECT_EQ(position.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(position, c.position);
        }
    }
}

// A clip named "Song .ogg" has the key "/music/Song "; its record loses the blank to the
// padding, and the next save must find that record rather than add another.
TEST_F(Ordering, AKeyEndingInABlankFindsTheRecordItWasStoredAs) {
    ASSERT_TRUE(store.append("/music/Song ", 1, 5.0));
    store.placeLast();
    EXPECT_EQ(findClip(store, "/music/Song "), 1);
    EXPECT_EQ(store.trimmedKey(1), "/music/Song");
}

TEST_F(Ordering, FindInNoRecordsOrOne) {
    EXPECT_EQ(findClip(store, ""), std::nullopt);
    fill({"/only"});
    EXPECT_EQ(findClip(store, "/only"), 1);
    EXPECT_EQ(findClip(store, "/other"), std::nullopt);
}

TEST_F(Ordering, EveryRecordOfAFullStoreIsFoundAtItsPosition) {
    std::vector<std::string> keys;
    for (int i = 0; i < kMaxRecords; ++i)
        keys.push_back(MusicKey(i));
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    fill(keys);
    store.sort();
    for (int k = 1; k <= store.count(); ++k) {
        std::string key(store.trimmedKey(k));
        ASSERT_EQ(findClip(store, key), k) << key;
        ASSERT_EQ(findClip(store, key + "x"), std::nullopt);
    }
}

// The search as written: lo, hi and mid over whole trimmed keys, compared byte by byte.
std::pair<bool, int> referenceFind(const RecordTable& store, const std::string& key) {
    int lo = 1;
    int hi = store.count() + 1;
    int position = 0;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        position = mid;
        const std::string_view stored = store.trimmedKey(mid);
        if (stored == key) return {true, position};
        if (stored < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return {false, 0};
}

// Stores whose keys share beginnings of every length, with NUL and high bytes, duplicates,
// keys that end where others go on, searched for every key, its neighbours and its prefixes.
TEST_F(Ordering, EverySearchDecidesAsTheWholeKeyComparisonDoes) {
    std::mt19937 random(7);
    const std::string alphabet("a\0b\xff/ .", 7);
    for (int round = 0; round < 60; ++round) {
        RecordTable sorted;
        const std::string shared(static_cast<std::size_t>(random() % 20), 'p');
        std::vector<std::string> keys;
        const int n = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < n; ++i) {
            std::string key = "/" + shared;
            const int length = static_cast<int>(random() % 14);
            for (int c = 0; c < length; ++c)
                key += alphabet[random() % alphabet.size()];
            keys.push_back(trimBlanks(key));
            ASSERT_TRUE(sorted.append(key, 0, 0));
        }
        sorted.sort();
        std::vector<std::string> searches = {"", "/", "/" + shared, "/" + shared + "q", "0"};
        for (const std::string& key : keys) {
            searches.push_back(key);
            searches.push_back(key + "a");
            searches.push_back(key.substr(0, key.size() / 2));
            if (!key.empty()) searches.push_back(key.substr(0, key.size() - 1) + "\xff");
        }
        for (const std::string& key : searches) {
            if (key != trimBlanks(key)) continue; // searches trim; the reference does not
            const std::optional<int> position = findClip(sorted, key);
            const auto [expectedFound, expectedPosition] = referenceFind(sorted, key);
            ASSERT_EQ(position.has_value(), expectedFound) << "round " << round << " key " << key;
            if (position) {
                ASSERT_EQ(*position, expectedPosition) << "round " << round << " key " << key;
            }
        }
        // A key added later is found at once, and the others stay found.
        ASSERT_TRUE(sorted.append("/", 1, 0));
        sorted.placeLast();
        ASSERT_TRUE(findClip(sorted, "/"));
        const std::optional<int> position = findClip(sorted, keys.front());
        ASSERT_TRUE(position);
        EXPECT_EQ(sorted.trimmedKey(*position), keys.front());
    }
}

// Keys of up to 260 bytes are stored as they are; a longer one keeps its first bytes, cut on a
// character boundary, and gains the mark and its digest. The former form (the first 260 bytes)
// is cut on a character boundary too.
TEST_F(Ordering, TheStoredFormsOfAKeyAreCutOnACharacterBoundary) {
    const std::string a259(259, 'a');
    struct CutCase {
        const char* name;
        std::string key;
        std::size_t headLength; // the stored form's first bytes; the whole key up to 260 bytes
        std::size_t formerLength;
    };
    const CutCase cases[] = {
        {"short", "/music/a", 8, 8},
        {"exactly 260", std::string(260, 'a'), 260, 260},
        {"261 ASCII", std::string(261, 'a'), 243, 260},
        {"2-byte character across the end", a259 + "\xC3\xA9", 243, 259},
        {"3-byte character across the end", std::string(258, 'a') + "\xE2\x82\xAC", 243, 258},
        {"4-byte character across the end", std::string(257, 'a') + "\xF0\x9F\x8E\xB5", 243, 257},
        {"2-byte character just after the end", std::string(260, 'a') + "\xC3\xA9", 243, 260},
        {"not UTF-8: cut where it stands", std::string(255, 'a') + std::string(6, '\x80'), 243,
         260},
        {"2-byte character across the head", std::string(242, 'a') + "\xC3\xA9" + a259, 242, 260},
        {"3-byte character across the head", std::string(241, 'a') + "\xE2\x82\xAC" + a259, 241,
         260},
        {"4-byte character across the head", std::string(240, 'a') + "\xF0\x9F\x8E\xB5" + a259, 240,
         260},
        {"not UTF-8 at the head", std::string(240, 'a') + std::string(30, '\x80'), 243, 260},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string form = storedKeyForm(c.key);
        EXPECT_EQ(formerStoredKeyForm(c.key), c.key.substr(0, c.formerLength));
        if (c.key.size() <= 260) {
            EXPECT_EQ(form, c.key);
            continue;
        }
        ASSERT_EQ(form.size(), c.headLength + 17);
        EXPECT_EQ(form.substr(0, c.headLength), c.key.substr(0, c.headLength));
        EXPECT_EQ(form[c.headLength], '\x1F');
        EXPECT_EQ(form.find_first_not_of("0123456789abcdef", c.headLength + 1), std::string::npos);
    }
    // The digest is part of the file format: 64-bit FNV-1a of the whole key.
    EXPECT_EQ(storedKeyForm(std::string(261, 'a')),
              std::string(243, 'a') + "\x1F" + "e984af13e0982428");
}

// Episodes of one series in a deep folder: keys over 260 bytes that share far more than their
// first 260 bytes. Each keeps its own record, in the file too, and is found by its whole key.
TEST(LongKeys, KeysSharingTheirFirst260BytesKeepTheirOwnPlaces) {
    TempFolder root;
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(root.path());
    store.load();
    const std::string folder = "/media/Series/" + std::string(280, 'S') + "/";
    std::vector<std::string> keys;
    for (const char* name : {"Episode 01", "Episode 02", "Episode 10", "Épisode 01"})
        keys.push_back(folder + name);
    keys.push_back(folder.substr(0, 250) + "\xC3\xA9" + std::string(40, 'x')); // é at the cut
    keys.push_back(std::string(300, ' ') + "/lead");                           // blanks first
    for (std::size_t i = 0; i < keys.size(); ++i)
        store.record(keys[i], {std::int16_t(i + 1), 10.5 * double(i + 1)});
    store.record("/a", {1, 1});
    EXPECT_TRUE(messages.shown.empty());

    PositionStore reloaded(files, messages);
    reloaded.openFolder(root.path());
    reloaded.load();
    EXPECT_EQ(reloaded.records().count(), int(keys.size()) + 1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reloaded.find(keys[i]), (StoredPlace{std::int16_t(i + 1), 10.5 * double(i + 1)}));
    }
    EXPECT_EQ(reloaded.find(folder + "Episode 03"), std::nullopt); // never played
    std::string differentEarly = keys[0];
    differentEarly[100] = 'w';
    EXPECT_EQ(reloaded.find(differentEarly), std::nullopt);
    for (const StoreRecord& record : ParseStoreFile(ReadWholeFile(reloaded.storeFilePath())))
        EXPECT_LE(record.key.size(), 260u);

    // A later save of one of them changes only its own record.
    reloaded.record(keys[1], {7, 77});
    EXPECT_EQ(reloaded.records().count(), int(keys.size()) + 1);
    EXPECT_EQ(reloaded.find(keys[1]), (StoredPlace{7, 77}));
    EXPECT_EQ(reloaded.find(keys[0]), (StoredPlace{1, 10.5}));
}

// A store written before long keys carried a digest holds their first 260 bytes. Such a record
// is still found by the whole key (and by every key that shared it), and the next save of the
// clip rewrites it in the new form instead of adding a second record.
TEST(LongKeys, ARecordOfTheFormerFormIsFoundAndItsNextSaveRewritesIt) {
    TempFolder root;
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder(root.path());
    const std::string head = "/media/Series/" + std::string(245, 'S') + "\xC3\xA9";
    const std::string episode1 = head + "/Episode 01"; // é at bytes 259-260: cut before it
    const std::string episode2 = head + "/Episode 02";
    ASSERT_EQ(formerStoredKeyForm(episode1).size(), 259u);
    const std::vector<StoreRecord> before = {
        {"/a", 1, 1.0}, {formerStoredKeyForm(episode1), 3, 333.5}, {"/z", 2, 2.0}};
    WriteWholeFile(store.storeFilePath(), StoreFileBytes(before));
    store.load();

    EXPECT_EQ(store.find(episode1), (StoredPlace{3, 333.5}));
    EXPECT_EQ(store.find(episode2), (StoredPlace{3, 333.5})); // it shared the record

    store.record(episode1, {4, 44.25});

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(store.records().count(), 3);
    const std::vector<StoreRecord> after = ParseStoreFile(ReadWholeFile(store.storeFilePath()));
    ASSERT_EQ(after.size(), 3u);
    std::vector<std::string> keys;
    for (const StoreRecord& record : after)
        keys.push_back(record.key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), storedKeyForm(episode1)), 1);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), formerStoredKeyForm(episode1)), 0);
    EXPECT_EQ(store.find(episode1), (StoredPlace{4, 44.25}));
    EXPECT_EQ(store.find(episode2), std::nullopt); // the old shared place is gone with its record

    // A key of its own form found at once is not rewritten again.
    store.record(episode1, {5, 5.0});
    EXPECT_EQ(store.records().count(), 3);
    EXPECT_EQ(store.find(episode1), (StoredPlace{5, 5.0}));
}

// Records of long keys in both forms side by side: the new form wins over the former one.
TEST_F(Ordering, ALongKeyPrefersItsNewFormToTheFormerOne) {
    const std::string key = "/" + std::string(300, 'k');
    fill({formerStoredKeyForm(key), "/b"});
    store.sort();
    ASSERT_TRUE(store.append(storedKeyForm(key), 9, 9.0));
    store.placeLast();
    const std::optional<int> position = findClip(store, key);
    ASSERT_TRUE(position);
    EXPECT_EQ(store.at(*position).entryNum, 9);
    std::string formerKey;
    EXPECT_EQ(findClipForSaving(store, key, formerKey), position);
    EXPECT_EQ(formerKey, "");
    EXPECT_EQ(store.count(), 3);
}

// The exchange pass exactly as written: pairs from the end, never stopping early.
std::vector<int> referencePass(std::vector<std::pair<std::string, int>> records) {
    for (std::size_t i = records.size(); i >= 2; --i)
        if (trimBlanks(records[i - 1].first) < trimBlanks(records[i - 2].first))
            std::swap(records[i - 1], records[i - 2]);
    std::vector<int> ids;
    for (const auto& r : records)
        ids.push_back(r.second);
    return ids;
}

TEST_F(Ordering, PlacingANewRecord) {
    struct AdjustCase {
        const char* name;
        std::vector<std::string> keys; // sorted, then the new one
        std::vector<int> expected;
    };
    const AdjustCase cases[] = {
        {"no records", {}, {}},
        {"one record", {"/b"}, {0}},
        {"smallest goes first", {"/b", "/c", "/d", "/a"}, {3, 0, 1, 2}},
        {"largest stays last", {"/b", "/c", "/d", "/e"}, {0, 1, 2, 3}},
        {"after every equal key", {"/a", "/b", " /b", "/c", "/b"}, {0, 1, 2, 4, 3}},
        {"in the middle", {"/a", "/c", "/e", "/d"}, {0, 1, 3, 2}},
    };
    for (const AdjustCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordTable fresh;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            ASSERT_TRUE(fresh.append(c.keys[i], static_cast<std::int16_t>(i), 0.0));
        fresh.placeLast();
        std::vector<int> ids;
        for (int k = 1; k <= fresh.count(); ++k)
            ids.push_back(fresh.at(k).entryNum);
        EXPECT_EQ(ids, c.expected);
    }
}

TEST_F(Ordering, ANewSmallestRecordMovesFromTheEndOfAThousandToTheStart) {
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i)
        keys.push_back(MusicKey(i + 1));
    std::sort(keys.begin(), keys.end());
    keys.push_back("/a");
    fill(keys);
    store.placeLast();
    EXPECT_EQ(store.trimmedKey(1), "/a");
    EXPECT_EQ(store.at(1).entryNum, 1000);
    for (int k = 2; k <= store.count(); ++k)
        ASSERT_EQ(store.at(k).entryNum, k - 2);
}

// The pass on arrays in no order at all gives what the pairwise exchanges give.
TEST_F(Ordering, PlacingEqualsThePairwiseExchangePassOnAnyArray) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        int n = static_cast<int>(random() % 40);
        std::vector<std::pair<std::string, int>> records;
        for (int i = 0; i < n; ++i)
            records.emplace_back(std::string(random() % 2, ' ') + char('a' + random() % 5), i);
        RecordTable fresh;
        for (const auto& r : records)
            ASSERT_TRUE(fresh.append(r.first, static_cast<std::int16_t>(r.second), 0.0));
        fresh.placeLast();
        std::vector<int> ids;
        for (int k = 1; k <= fresh.count(); ++k) {
            ids.push_back(fresh.at(k).entryNum);
            // The key spans travel with their records.
            ASSERT_EQ(std::string(fresh.trimmedKey(k)),
                      trimBlanks(records[static_cast<std::size_t>(ids.back())].first));
        }
        ASSERT_EQ(ids, referencePass(records)) << "round " << round;
    }
}

// The usual case: a new record appended to an ordered array (after the startup sort, a load
// of an ordered file, or an earlier placing) lands where the pairwise pass puts it.
TEST_F(Ordering, PlacingAfterAnOrderedArrayEqualsThePairwiseExchangePass) {
    std::mt19937 random(13);
    for (int round = 0; round < 300; ++round) {
        const int n = static_cast<int>(random() % 40);
        std::vector<std::pair<std::string, int>> records;
        RecordTable fresh;
        for (int i = 0; i < n; ++i) {
            std::string key = std::string(random() % 2, ' ') + char('a' + random() % 5);
            records.emplace_back(key, i);
            ASSERT_TRUE(fresh.append(key, static_cast<std::int16_t>(i), 0.0));
        }
        fresh.sort();
        std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return trimBlanks(a.first) < trimBlanks(b.first);
        });
        // Several new clips in turn, each placed before the next is appended.
        for (int added = 0; added < 3; ++added) {
            std::string key = std::string(random() % 2, ' ') + char('a' + random() % 6);
            const int id = n + added;
            ASSERT_TRUE(fresh.append(key, static_cast<std::int16_t>(id), 0.0));
            records.emplace_back(key, id);
            fresh.placeLast();
            const std::vector<int> expected = referencePass(records);
            std::vector<int> ids;
            for (int k = 1; k <= fresh.count(); ++k)
                ids.push_back(fresh.at(k).entryNum);
            ASSERT_EQ(ids, expected) << "round " << round << " added " << added;
            std::vector<std::pair<std::string, int>> placed;
            for (int placedId : expected)
                for (const auto& r : records)
                    if (r.second == placedId) placed.push_back(r);
            records = placed;
            for (int k = 1; k <= fresh.count(); ++k)
                ASSERT_EQ(std::string(fresh.trimmedKey(k)),
                          trimBlanks(records[static_cast<std::size_t>(k - 1)].first));
        }
    }
}

// The load notes whether the file is already in order; any pair out of place, wherever it
// falls in the file (its first pair, its last, or between), must still be sorted.
TEST_F(Ordering, ALoadedFileOutOfOrderAnywhereIsSorted) {
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    std::vector<std::string> sorted;
    for (int i = 0; i < 1000; ++i)
        sorted.push_back(MusicKey(i));
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t swapAt : {std::size_t{0}, std::size_t{239}, std::size_t{240}, std::size_t{998},
                               std::size_t{1000}}) {
        SCOPED_TRACE(swapAt);
        std::vector<StoreRecord> records;
        for (std::size_t i = 0; i < sorted.size(); ++i)
            records.push_back({sorted[i], static_cast<std::int16_t>(i), 0.0});
        if (swapAt < sorted.size() - 1) std::swap(records[swapAt], records[swapAt + 1]);
        PositionStore loaded(files, messages);
        loaded.openFolder(findAppDataFolder());
        WriteWholeFile(loaded.storeFilePath(), StoreFileBytes(records));
        loaded.load();
        loaded.sort();
        ASSERT_EQ(loaded.records().count(), 1000);
        for (int k = 1; k <= loaded.records().count(); ++k) {
            ASSERT_EQ(loaded.records().trimmedKey(k), sorted[static_cast<std::size_t>(k - 1)]);
            ASSERT_EQ(loaded.records().at(k).entryNum, k - 1);
        }
    }
}

// A load decodes the records where one read put them and notes their order on the way: it
// gives exactly the table that appending the same records one by one and sorting gives, down
// to which record a search finds among equal trimmed keys.
TEST_F(Ordering, ALoadGivesTheTableThatAppendingAndSortingGives) {
    struct LoadCase {
        const char* name;
        std::vector<std::string> keys;
    };
    const std::vector<LoadCase> cases = {
        {"in order", {"/a", "/b", "/c"}},
        {"out of order", {"/c", "/a", "/b"}},
        {"equal trimmed keys in order", {"/a", " /a", "/a ", "  /a", "/b"}},
        {"equal trimmed keys out of order", {"/b", " /a", "/a", "  /a", "/0", "/a  "}},
        {"bytes that are no text", {"/\xff"s, "/\x00z"s, "/\x01"s, "/"s}},
        {"one record", {"/only"}},
        {"keys of all 260 bytes", {std::string(260, 'k'), std::string(259, 'k') + 'a'}},
    };
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("share").c_str());
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StoreRecord> records;
        RecordTable expected;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            records.push_back({c.keys[i], static_cast<std::int16_t>(i), 0.25 * i});
            ASSERT_TRUE(expected.append(c.keys[i], static_cast<std::int16_t>(i), 0.25 * i));
        }
        expected.sort();
        PositionStore loaded(files, messages);
        loaded.openFolder(findAppDataFolder());
        WriteWholeFile(loaded.storeFilePath(), StoreFileBytes(records));
        loaded.load();
        loaded.sort();
        const RecordTable& table = loaded.records();
        ASSERT_EQ(table.count(), expected.count());
        for (int k = 1; k <= table.count(); ++k) {
            EXPECT_EQ(std::string(table.at(k).pathName, kPathNameBytes),
                      std::string(expected.at(k).pathName, kPathNameBytes));
            EXPECT_EQ(table.at(k).entryNum, expected.at(k).entryNum);
            EXPECT_EQ(table.at(k).posSec, expected.at(k).posSec);
            EXPECT_EQ(table.trimmedKey(k), expected.trimmedKey(k));
        }
        for (const std::string& key : c.keys)
            EXPECT_EQ(table.find(key), expected.find(key)) << key;
    }
}

TEST_F(Ordering, AnAppendedSmallerKeyIsSortedAfterAnOrderedLoad) {
    fill({"/a", "/c", "/d"});
    store.sort();
    ASSERT_TRUE(store.append("/b", 3, 0.0));
    store.sort();
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 1, 2}));
}

// The word-at-a-time comparison agrees with a plain byte comparison on keys that differ at
// any place, in any byte (high bytes and NUL included), or are prefixes of each other.
TEST(KeyComparison, AgreesWithAnUnsignedByteComparison) {
    std::mt19937 random(5);
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (int round = 0; round < 20000; ++round) {
        std::string a(random() % 40, 'x');
        for (char& c : a)
            c = static_cast<char>(random() % 4 == 0 ? random() % 256 : 'm');
        std::string b = a.substr(0, random() % (a.size() + 1));
        if (random() % 2 && !b.empty()) b[random() % b.size()] = static_cast<char>(random() % 256);
        if (random() % 3 == 0) b += static_cast<char>(random() % 256);
        ASSERT_EQ(sign(compareKeys(a, b)), sign(std::string_view(a).compare(b)))
            << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
        ASSERT_EQ(sign(compareKeys(b, a)), sign(std::string_view(b).compare(a)));
    }
}

// The trim that skips blanks by blocks agrees with the plain reading on fields of every length
// up to past a record's, whose blanks stand anywhere: around the key, inside it, or everywhere.
TEST(KeyComparison, TrimmingAgreesWithThePlainReading) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 300; ++length) {
        for (int round = 0; round < 40; ++round) {
            std::string field(length, ' ');
            const std::size_t marks = random() % 4; // 0: all blanks
            for (std::size_t k = 0; k < marks && length > 0; ++k)
                field[random() % length] = static_cast<char>('!' + random() % 90);
            const std::size_t first = field.find_first_not_of(' ');
            const std::string_view plain =
                first == std::string::npos
                    ? std::string_view()
                    : std::string_view(field).substr(first, field.find_last_not_of(' ') + 1 - first);
            ASSERT_EQ(trimBlanks(field), plain) << ::testing::PrintToString(field);
        }
    }
}

} // namespace
} // namespace tundrex::testing

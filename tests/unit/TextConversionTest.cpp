/*
 * Tests WideToNarrow and NarrowToWide, which follow the current thread's locale code set, and the
 * platform path conversions, which must keep every byte string whatever the locale. Each
 * ScopedThreadLocale holds its locale only for its own block, and TestLocaleDirectory supplies the
 * data for the Chinese code sets. Going narrow, a character the code set lacks becomes '?'; going
 * wide, each byte it cannot read becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include <random>

#include "login/TextConversion.h"
#include "platform/Module.h"
#include "tests/support/TestSupport.h"

using testsupport::ScopedThreadLocale;
using testsupport::TestLocaleDirectory;

namespace {

// One table holds both narrow forms, so the UTF-8 and C-locale checks share their cases.
struct Case {
    const char* name;
    std::u16string wide;
    std::string utf8Narrow;   // WideToNarrow in a UTF-8 locale
    std::string asciiNarrow;  // WideToNarrow in the C locale
};

// In the C locale each non-ASCII character, a surrogate pair included, becomes one '?'. Lone
// surrogates give '?' in both locales, and the embedded NUL shows that lengths, not terminators,
// bound the text.
const Case kCases[] = {
    {"empty", u"", "", ""},
    {"ascii", u"uid=42&sign", "uid=42&sign", "uid=42&sign"},
    {"chinese", u"启动游戏", "\xE5\x90\xAF\xE5\x8A\xA8\xE6\xB8\xB8\xE6\x88\x8F", "????"},
    {"latin", u"caf\u00E9", "caf\xC3\xA9", "caf?"},
    {"surrogate pair", u"a\U0001F600b",
     "a\xF0\x9F\x98\x80"
     "b",
     "a?b"},
    {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b", "a?b"},
    {"lone low surrogate at end", std::u16string(u"a") + char16_t(0xDC00), "a?", "a?"},
    {"embedded NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
};

}  // namespace

TEST(TextConversion, WideToNarrowInUtf8AndCLocales) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        {
            ScopedThreadLocale locale("C.UTF-8");
            ASSERT_TRUE(locale.ok());
            EXPECT_EQ(WideToNarrow(c.wide), c.utf8Narrow);
        }
        {
            ScopedThreadLocale locale("C");
            EXPECT_EQ(WideToNarrow(c.wide), c.asciiNarrow);
        }
    }
}

TEST(TextConversion, NarrowToWideRoundTripsWhatTheCodeSetHolds) {
    ScopedThreadLocale locale("C.UTF-8");
    for (const Case& c : kCases) {
        if (c.wide.find(char16_t(0xD800)) != std::u16string::npos ||
            c.wide.find(char16_t(0xDC00)) != std::u16string::npos) {
            continue;  // unpaired surrogates have no narrow form
        }
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NarrowToWide(c.utf8Narrow), c.wide);
    }
}

TEST(TextConversion, InvalidNarrowBytesBecomeReplacementCharacters) {
    const std::u16string fffd(1, char16_t(0xFFFD));
    {
        ScopedThreadLocale locale("C.UTF-8");
        // Each byte of a rejected sequence becomes its own U+FFFD, so a cut two-byte start gives
        // two and an encoded surrogate gives three.
        EXPECT_EQ(NarrowToWide("a\xFF"
                               "b"),
                  u"a" + fffd + u"b");
        EXPECT_EQ(NarrowToWide("\xE5\x90"), fffd + fffd);             // cut sequence
        EXPECT_EQ(NarrowToWide("\xC0\xAF"), fffd + fffd);             // overlong '/'
        EXPECT_EQ(NarrowToWide("\xED\xA0\x80"), fffd + fffd + fffd);  // encoded surrogate
    }
    {
        ScopedThreadLocale locale("C");
        // The C locale reads only ASCII, so each high byte is one U+FFFD.
        EXPECT_EQ(NarrowToWide("a\xE5\x90\xAF"
                               "b"),
                  u"a" + fffd + fffd + fffd + u"b");
    }
}

TEST(TextConversion, LongTextConvertsWhole) {
    ScopedThreadLocale locale("C");
    // One unit that the C locale lacks, placed mid-text, narrows to '?' and keeps the length at
    // 100000, which shows that long text is converted whole.
    std::u16string wide(100000, u'x');
    wide[50000] = u'启';
    const std::string narrow = WideToNarrow(wide);
    ASSERT_EQ(narrow.size(), wide.size());
    EXPECT_EQ(narrow[50000], '?');
    EXPECT_EQ(NarrowToWide(narrow).size(), wide.size());
}

namespace {

// Byte strings that are not UTF-8, or only nearly: each must come back from the wide form exactly.
std::vector<std::string> AwkwardFileNames() {
    std::vector<std::string> names = {
        "\xFF\xFE",                  // never UTF-8
        "\xE6\xB8",                  // a character cut short
        "\xE6\xB8/x",                // ... before a slash
        "\xC0\xAF",                  // overlong '/'
        "\xED\xA0\x80\xED\xB0\x80",  // an encoded surrogate pair
        "\xED\xB3\xBF",              // an encoded low surrogate, as the escapes are
        "\xF4\x90\x80\x80",          // past U+10FFFF
        "\xF8\x88\x80\x80\x80",      // five bytes
        "\xC3\xA4\xA4",              // a valid character and a stray continuation
        "\xF0\x9F\x98\x80\x80",      // a pair and a stray continuation
        "\xD3\xCE\xCF\xB7",          // GB18030 for 游戏
        std::string("a\0b", 3),
    };
    // All 65536 two-byte strings.
    for (int byte = 0; byte < 256; ++byte)
        for (int next = 0; next < 256; ++next)
            names.push_back({static_cast<char>(byte), static_cast<char>(next)});
    // A fixed seed makes the random names the same on each run, so failures repeat.
    std::mt19937 random(20261212);
    const std::string alphabet = "a/\x80\xBF\xC2\xC3\xE0\xE6\xED\xEF\xF0\xF4\xFF";
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 1 to 8 bytes.
        std::string name(1 + random() % 8, ' ');
        for (char& c : name)
            c = alphabet[random() % alphabet.size()];
        names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(FileNames, PassUnchangedWhateverTheLocale) {
    // Big5 needs locale data from the test directory; the other two use the system's, so their
    // path is empty.
    const std::filesystem::path big5 = TestLocaleDirectory("zh_TW.BIG5");
    const struct {
        const char* name;
        std::filesystem::path locpath;
    } locales[] = {{"C", {}}, {"C.UTF-8", {}}, {"zh_TW.BIG5", big5}};
    const std::vector<std::string> awkward = AwkwardFileNames();
    for (const auto& l : locales) {
        SCOPED_TRACE(l.name);
        ScopedThreadLocale locale(l.name, l.locpath);
        ASSERT_TRUE(locale.ok());
        // UTF-8 names are their characters.
        EXPECT_EQ(platform::PathFromNative("/home/p q/\xE6\xB8\xB8\xE6\x88\x8F/caf\xC3\xA9"),
                  u"/home/p q/游戏/café");
        // The same UTF-8 bytes are expected under Big5 too: paths ignore the locale code set,
        // unlike WideToNarrow.
        EXPECT_EQ(platform::PathToNative(u"/home/p q/游戏/café/\U0001F600"),
                  "/home/p q/\xE6\xB8\xB8\xE6\x88\x8F/caf\xC3\xA9/\xF0\x9F\x98\x80");
        // Any other byte string comes back as it was (so no two share a wide form).
        for (const std::string& name : awkward)
            ASSERT_EQ(platform::PathToNative(platform::PathFromNative(name)), name);
    }
}

TEST(TextConversion, ChineseCodeSets) {
    const std::u16string lone(1, char16_t(0xDC00));
    const std::u16string fffd(1, char16_t(0xFFFD));
    const struct {
        const char* locale;
        std::u16string wide;
        std::string narrow;
        bool roundTrips;  // false: the code set lacks something, which became '?'
    } cases[] = {
        {"zh_CN.GB18030", u"启动游戏 許淺", "\xC6\xF4\xB6\xAF\xD3\xCE\xCF\xB7 \xD4\x53\x9C\x5C",
         true},
        {"zh_CN.GB18030", u"啟動 a\U0001F600b",
         "\x86\xA2\x84\xD3 a\x94\x39\xFC\x36"
         "b",
         true},
        {"zh_CN.GB18030", u"a" + lone + u"b", "a?b", false},
        {"zh_TW.BIG5", u"啟動遊戲 許功", "\xB1\xD2\xB0\xCA\xB9\x43\xC0\xB8 \xB3\x5C\xA5\x5C", true},
        {"zh_TW.BIG5", u"启动游戏", "??\xB4\xE5?", false},
        {"zh_TW.BIG5", u"a\U0001F600b" + lone, "a?b?", false},
    };
    // Several cases share a locale, so the narrow bytes label each one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrow);
        ScopedThreadLocale locale(c.locale, TestLocaleDirectory(c.locale));
        ASSERT_TRUE(locale.ok());
        EXPECT_EQ(WideToNarrow(c.wide), c.narrow);
        // A '?' cannot read back as the character it replaced, so those cases skip the reverse
        // check.
        if (c.roundTrips) {
            EXPECT_EQ(NarrowToWide(c.narrow), c.wide);
        }
    }
    {
        ScopedThreadLocale locale("zh_CN.GB18030", TestLocaleDirectory("zh_CN.GB18030"));
        // An unreadable byte, and a last byte left without its partner, each become one U+FFFD.
        EXPECT_EQ(NarrowToWide("a\xFF"
                               "b\xC6"),
                  u"a" + fffd + u"b" + fffd);
    }
    {
        ScopedThreadLocale locale("zh_TW.BIG5", TestLocaleDirectory("zh_TW.BIG5"));
        // The second byte of the leading pair is ASCII backslash, yet the pair reads as one
        // character; the stray high byte and the final cut-off byte each give one U+FFFD.
        EXPECT_EQ(NarrowToWide("\xA5\x5C\xFF"
                               "a\xB3"),
                  u"功" + fffd + u"a" + fffd);
    }
}

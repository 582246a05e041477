/*
 * Feeds tables of texts to the number parsers, the cleaner for outside text and the capped list
 * joiner, and compares each result with the expected one. A row pairs an input with its output,
 * and for the parsers an empty optional stands for a rejected text. The tests share no state
 * beyond the constants, so they can run in any order. Failure messages name the row by its text or
 * its label, so a new case needs only a new row.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/Text.h"
#include "sources/Utf8.h"

namespace orvel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// This is 2^-1074, about 4.94e-324. A text just above half of it, such as 2.4703282292062328e-324,
// still rounds up to it, while 2e-324 lies below half, would round to zero and is expected to be
// rejected.
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

// The parser's results down to the last bit (and the sign of zero), since tool outputs feed
// sums and comparisons; texts out of the double range give no number.
TEST(TextParseDouble, ExactValuesAndRejects) {
    struct Case {
        std::string_view text;
        // Empty means that the text must be refused. A zero written with a huge exponent, such as
        // 0e-400, is still a value, because its digits are all zero and nothing underflows.
        std::optional<double> value;
    } cases[] = {
        {"2.5", 2.5},
        {"-1e3", -1000.0},
        {"+0.1", 0.1},
        {"0.1e-2", 0.001},
        {"1E5", 100000.0},
        {"00012", 12.0},
        {"1.", 1.0},
        {".5", 0.5},
        {"-0", -0.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"9007199254740993", 9007199254740992.0},  // halfway: rounds to even
        {"inf", kInf},
        {"-inf", -kInf},
        {"+inf", kInf},
        {"INF", kInf},
        {"Infinity", kInf},
        // Edges of the range: the largest double, and the smallest subnormal from either side.
        {"1.7976931348623157e308", kMax},
        {"1.7976931348623159e308", std::nullopt},
        {"5e-324", kMinSubnormal},
        {"4.9406564584124654e-324", kMinSubnormal},
        {"2.4703282292062328e-324", kMinSubnormal},
        {"1e-320", 1e-320},
        {"2e-324", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1e-400", std::nullopt},
        {"0e-400", 0.0},
        {"0.000e999", 0.0},
        // Not whole numbers.
        {"", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1,5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5W", std::nullopt},
        {"in", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = Text::parseDouble(c.text);
        // Both sides must agree on having a value before either is dereferenced below, so a
        // mismatch ends the test here.
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << "'" << c.text << "'";
        if (parsed) {
            // Comparing bits tells -0.0 from 0.0, which == treats as equal, and leaves no
            // tolerance for a result that is off by one unit in the last place.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*parsed), std::bit_cast<std::uint64_t>(*c.value))
                << "'" << c.text << "' gave " << *parsed;
        }
    }
}

// NaN compares unequal even to itself and may carry different payload bits, so these texts are
// kept out of the table above and checked by class and sign alone.
TEST(TextParseDouble, NotANumberKeepsItsSign) {
    for (std::string_view text : {"nan", "NaN", "+nan", "nan(123)"}) {
        const auto parsed = Text::parseDouble(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_TRUE(std::isnan(*parsed) && !std::signbit(*parsed)) << text;
    }
    const auto negative = Text::parseDouble("-nan");
    ASSERT_TRUE(negative);
    EXPECT_TRUE(std::isnan(*negative) && std::signbit(*negative));
}

// The two limits of the 64-bit range are accepted, and one past the upper limit is refused instead
// of wrapping or being clamped.
TEST(TextParseInt, WholeTextInRange) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"+42", 42},
        {"-42", -42},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"+-1", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"12 ", std::nullopt},
    };
    // Comparing the optionals covers both outcomes: two empty ones are equal, and an empty one
    // never equals a number, not even 0.
    for (const auto& c : cases) EXPECT_EQ(Text::parseInt(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

using namespace std::string_literals;

// The one rule for text from other programs: nothing that steers a terminal or the text's
// direction survives, lines stay one line, and the length is bounded however long the input.
TEST(OutsideText, ControlsEscapesAndOverridesAreRemovedAndTheLengthCapped) {
    // The replacement character is expected once for the stray byte \xff and once for the cut-off
    // pair \xe2\x82, not once for each byte of the pair.
    const std::string r = "\uFFFD";
    // Each "я" takes two bytes in UTF-8, so ya80 is 160 bytes long yet must pass uncut: the limit
    // counts characters, not bytes.
    std::string ya80, ya81;
    for (int i = 0; i < 80; ++i) ya80 += "я";
    ya81 = ya80 + "я";
    // Some inputs are split into adjacent literals because a hex escape takes every hex digit that
    // follows: "\x07" joined to "b" in one literal would be read as \x07b.
    struct Case {
        const char* what;
        // These are std::string so that the row with a NUL keeps its full length; its s suffix
        // takes the size from the literal instead of stopping at the zero byte.
        std::string in, out;
    } cases[] = {
        {"plain", "LNV-45N1", "LNV-45N1"},
        {"Cyrillic and emoji", "Батарея 🔋", "Батарея 🔋"},
        {"colour (CSI)", "a\x1b[1;31mb\x1b[0m", "ab"},
        {"window title (OSC to BEL)",
         "a\x1b]0;pwned\x07"
         "b",
         "ab"},
        {"hyperlink (OSC to ST)",
         "a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\"
         "b",
         "alinkb"},
        {"device control string",
         "a\x1bPq#0;2\x1b\\"
         "b",
         "ab"},
        {"charset designation", "a\x1b(0b", "ab"},
        {"C1 CSI",
         "a\xc2\x9b"
         "31mb",
         "ab"},
        {"C1 OSC to C1 ST",
         "a\xc2\x9d"
         "0;x\xc2\x9c"
         "b",
         "ab"},
        {"bell, backspace, NUL, DEL",
         "a\x07\x08\x00\x7f"
         "b"s,
         "ab"},
        {"lines, tabs and runs of spaces", "  first\nsecond\r\n\tthird  \x0b",
         "first second third"},
        {"next line and separators",
         "a\xc2\x85"
         "b\u2028c\u2029d",
         "a b c d"},
        {"direction overrides and isolates", "abc\u202Edcba\u202C\u2066x\u2069\u200Fy\u061C",
         "abcdcbaxy"},
        {"zero-width and byte-order marks", "\uFEFFa\u200Bb\u2060", "ab"},
        {"invalid UTF-8", "ok \xff \xc3\xa9 \xe2\x82", "ok " + r + " é " + r},
        {"an escape cut short", "ab\x1b", "ab"},
        {"a control sequence cut short", "ab\x1b[12", "ab"},
        {"eighty characters", ya80, ya80},
        {"eighty-one characters", ya81, ya80 + "…"},
        {"a megabyte", std::string(1 << 20, 'x'), std::string(80, 'x') + "…"},
    };
    // The second check matters most for cut texts: 80 characters plus "…" make 81, and cutting
    // that again after 80 must give the same string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8::outsideText(c.in), c.out);
        // Applied twice, it changes nothing more.
        EXPECT_EQ(Utf8::outsideText(c.out), c.out);
    }
    // The limit leaves out the ellipsis: three characters are kept and "…" comes on top.
    EXPECT_EQ(Utf8::outsideText("abcdef", 3), "abc…");
}

TEST(OutsideText, ListsShowTheirFirstItemsAndCountTheRest) {
    const std::vector<std::string> three{"a", "b", "c"};
    // An empty list gives an empty string, with no separator and no count.
    EXPECT_EQ(Text::joinedCapped({}, " · ", 2), "");
    EXPECT_EQ(Text::joinedCapped(three, " · ", 3), "a · b · c");
    // With three items and a cap of two, the remainder is 3 - 2 = 1. At a cap of three, as above,
    // nothing is left over and no count is added.
    EXPECT_EQ(Text::joinedCapped(three, " · ", 2), "a · b и ещё 1");
}

}  // namespace
}  // namespace orvel

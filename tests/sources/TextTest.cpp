#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "sources/Text.h"

namespace orvel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

// The parser's results down to the last bit (and the sign of zero), since tool outputs feed
// sums and comparisons; texts out of the double range give no number.
TEST(TextParseDouble, ExactValuesAndRejects) {
    struct Case {
        std::string_view text;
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
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << "'" << c.text << "'";
        if (parsed) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*parsed), std::bit_cast<std::uint64_t>(*c.value))
                << "'" << c.text << "' gave " << *parsed;
        }
    }
}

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
    for (const auto& c : cases) EXPECT_EQ(Text::parseInt(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace orvel

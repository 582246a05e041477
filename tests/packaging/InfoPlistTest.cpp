/*
 * Checks the Info.plist left in the build directory by parsing it with libplist and comparing its
 * entries with values fixed at compile time. The fixture loads the file anew for each test and
 * keeps the parsed tree in root_, which text() and flag() read and TearDown frees. Both readers
 * give an empty optional for a missing key or a value of another type, so neither can pass for an
 * empty string or false.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The generated property list, parsed as the system will parse it.
class InfoPlist : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string xml = slurp(std::string(ORVEL_BINARY_DIR) + "/Info.plist");
        // A file that cannot be opened also comes back from slurp() as an empty string, so a
        // missing list stops here.
        ASSERT_FALSE(xml.empty());
        plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root_);
        ASSERT_NE(root_, nullptr) << "not a property list";
        ASSERT_EQ(plist_get_node_type(root_), PLIST_DICT);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at a failed assertion, and root_ is then possibly
        // still null.
        if (root_) plist_free(root_);
    }

    std::optional<std::string> text(const char* key) const {
        plist_t node = plist_dict_get_item(root_, key);
        if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
        char* value = nullptr;
        plist_get_string_val(node, &value);
        std::string out = value ? value : "";
        // libplist hands out a malloc'd copy of the string, so it is freed once out holds the
        // text.
        free(value);
        return out;
    }
    std::optional<bool> flag(const char* key) const {
        plist_t node = plist_dict_get_item(root_, key);
        if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }

    plist_t root_ = nullptr;
};

TEST_F(InfoPlist, MenuBarAppWithTheBundleKeys) {
    const struct {
        const char* key;
        std::string value;
    } texts[] = {
        {"CFBundleExecutable", "Orvel"},       {"CFBundleName", "Orvel"},
        {"CFBundlePackageType", "APPL"},       {"CFBundleShortVersionString", ORVEL_VERSION},
        {"CFBundleVersion", ORVEL_VERSION},    {"LSMinimumSystemVersion", ORVEL_MACOS_MINIMUM},
        {"NSPrincipalClass", "NSApplication"},
    };
    for (const auto& t : texts) EXPECT_EQ(text(t.key), t.value) << t.key;
    // No Dock icon and no menu of its own; sharp on Retina screens.
    EXPECT_EQ(flag("LSUIElement"), true);
    EXPECT_EQ(flag("NSHighResolutionCapable"), true);
}

// One name for the application everywhere: the bundle id is the AppStream id, and both the
// bundle and the AppStream release carry the project's version.
TEST_F(InfoPlist, IdAndVersionMatchTheAppStreamMetadata) {
    const std::string metainfo =
        slurp(ORVEL_SOURCE_DIR "/packaging/app.orvel.Orvel.metainfo.xml.in");
    std::smatch id, release;
    ASSERT_TRUE(std::regex_search(metainfo, id, std::regex("<id>([^<]+)</id>")));
    ASSERT_TRUE(std::regex_search(metainfo, release, std::regex("<release version=\"([^\"]+)\"")));
    EXPECT_EQ(text("CFBundleIdentifier"), id[1].str());
    // The template is read as it stands in the source tree, before any substitution, so the
    // placeholder itself is expected and a version typed in by hand fails.
    EXPECT_EQ(release[1].str(), "@PROJECT_VERSION@");
    EXPECT_EQ(text("CFBundleShortVersionString"), ORVEL_VERSION);
}

}  // namespace

/*
 * Feeds arbitrary bytes to the preventer parser; the result itself is not checked.
 */
#include "sources/PowerSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    (void)orvel::PowerSettings::parsePreventers(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

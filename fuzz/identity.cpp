/*
 * Runs the battery identity parser on arbitrary bytes and discards the result, so only crashes,
 * hangs or sanitizer reports count.
 */
#include "sources/BatteryIdentity.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    (void)orvel::BatteryIdentity::parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                        "Mac14,2");
    return 0;
}

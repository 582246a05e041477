// The power log parser on arbitrary bytes, and the UTF-8 decoder the runner puts in front of it:
// the decoder's output must be valid UTF-8, which decoding again leaves unchanged.
#include <cstdlib>

#include "sources/PowerLog.h"
#include "sources/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)orvel::PowerLog::parse(bytes);
    const std::string text = orvel::Utf8::decode(bytes);
    if (orvel::Utf8::decode(text) != text) std::abort();
    (void)orvel::PowerLog::parse(text);
    return 0;
}

#include "sources/Utf8.h"

#include <cstddef>

namespace orvel::Utf8 {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The sequence length a lead byte announces and the range its second byte must fall in;
// the narrower ranges exclude overlong forms, surrogates and values beyond U+10FFFF.
struct Lead {
    int length;
    unsigned char low, high;
};

Lead leadOf(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::string decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::size_t copied = 0;  // start of the valid stretch not yet appended
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = leadOf(p[i]);
        std::size_t j = i + 1;
        bool valid = lead.length > 0;
        if (valid) {
            // Second byte with its own range, the rest plain continuation bytes.
            for (int k = 1; k < lead.length; ++k, ++j) {
                const unsigned char low = k == 1 ? lead.low : 0x80;
                const unsigned char high = k == 1 ? lead.high : 0xBF;
                if (j >= n || p[j] < low || p[j] > high) {
                    valid = false;
                    break;
                }
            }
        }
        if (valid) {
            i = j;
            continue;
        }
        out.append(bytes.data() + copied, i - copied);
        out.append(replacement);
        i = j;  // resume at the byte that broke the sequence
        copied = i;
    }
    out.append(bytes.data() + copied, n - copied);
    return out;
}

}  // namespace orvel::Utf8

namespace orvel::Utf8 {

std::string withoutControls(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) continue;
        // U+0080–U+009F: C2 followed by 80–9F.
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        kept.push_back(text[i]);
    }
    return kept;
}

}  // namespace orvel::Utf8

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

namespace orvel::Utf8 {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at bytes[i] and the bytes it takes; kInvalid for a maximal ill-formed
// subsequence, which then takes as many bytes as decode replaces with one U+FFFD.
char32_t next(std::string_view bytes, std::size_t i, std::size_t& length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (p[i] < 0x80) {
        length = 1;
        return p[i];
    }
    const Lead lead = leadOf(p[i]);
    std::size_t j = i + 1;
    if (lead.length == 0) {
        length = 1;
        return kInvalid;
    }
    char32_t cp = p[i] & (lead.length == 2 ? 0x1F : lead.length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < lead.length; ++k, ++j) {
        const unsigned char low = k == 1 ? lead.low : 0x80;
        const unsigned char high = k == 1 ? lead.high : 0xBF;
        if (j >= bytes.size() || p[j] < low || p[j] > high) {
            length = j - i;
            return kInvalid;
        }
        cp = (cp << 6) | (p[j] & 0x3F);
    }
    length = j - i;
    return cp;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isBreak(char32_t cp) {
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Invisible characters that steer the text's direction or hide in it.
bool isInvisible(char32_t cp) {
    return cp == 0x061C || cp == 0x200B || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF ||
           (cp >= 0xFFF9 && cp <= 0xFFFB);
}

// Where the escape sequence whose introducer ends at i ends: a control sequence at its final
// byte, a control string (OSC, DCS, SOS, PM, APC) at BEL or the string terminator.
std::size_t skipControlSequence(std::string_view bytes, std::size_t i) {
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i++]);
        if (b >= 0x40 && b <= 0x7E) return i;
        if (b < 0x20 || b > 0x3F) return i - 1;  // broken off: what follows is text again
    }
    return i;
}

std::size_t skipControlString(std::string_view bytes, std::size_t i) {
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x07) return i + 1;
        if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '\\') return i + 2;
        if (b == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0x9C)
            return i + 2;
        ++i;
    }
    return i;
}

bool introducesString(char32_t cp) {
    return cp == ']' || cp == 'P' || cp == 'X' || cp == '^' || cp == '_';
}

}  // namespace

std::string outsideText(std::string_view bytes, std::size_t maxChars) {
    std::string out;
    std::size_t chars = 0;
    bool space = false;  // a break is owed before the next character
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t length = 1;
        char32_t cp = next(bytes, i, length);
        i += length;
        if (cp == 0x1B) {
            if (i >= bytes.size()) break;
            const char32_t kind = static_cast<unsigned char>(bytes[i]);
            if (kind == '[') {
                i = skipControlSequence(bytes, i + 1);
            } else if (introducesString(kind)) {
                i = skipControlString(bytes, i + 1);
            } else {
                // Intermediate bytes, then one final byte.
                while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
                if (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x7E) ++i;
            }
            continue;
        }
        if (cp == 0x9B) {
            i = skipControlSequence(bytes, i);
            continue;
        }
        if (cp == 0x90 || cp == 0x98 || cp == 0x9D || cp == 0x9E || cp == 0x9F) {
            i = skipControlString(bytes, i);
            continue;
        }
        if (isBreak(cp)) {
            space = !out.empty();
            continue;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || isInvisible(cp)) continue;
        if (chars == maxChars) {
            out += "…";
            break;
        }
        if (space) {
            out.push_back(' ');
            space = false;
        }
        if (cp == kInvalid)
            out.append(replacement);
        else
            append(out, cp);
        ++chars;
    }
    return out;
}

}  // namespace orvel::Utf8

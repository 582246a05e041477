// Lines of a shaped text: greedy breaking at spaces and dashes, line limits and heights cut
// with "…", and the laid-out texts kept across passes.

#include "ui/TextEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/TextCaches.h"

namespace orvel::ui {

using namespace detail;

namespace {

// Advances are summed in floating point, so a line that exactly fills the width may come out a
// hair over. The slack lets it still fit.
constexpr qreal kEps = 1e-6;

bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t';
}

// Greedy line breaking of one paragraph [from, to).
void breakParagraph(const ShapedText& t, int from, int to, std::optional<qreal> width,
                    std::vector<TextLine>& out) {
    // An empty paragraph still gives one line of width 0, so blank lines take up height: "a\n\nb"
    // becomes three lines.
    if (from == to) {
        out.push_back({from, to, 0, false});
        return;
    }
    auto widthOf = [&](int a, int b) {
        qreal w = 0;
        for (int i = a; i < b; ++i) w += t.advances[i];
        return w;
    };
    auto trimmedEnd = [&](int a, int b) {
        while (b > a && isSpace(t.chars[b - 1])) --b;
        return b;
    };
    // With no width limit the paragraph stays on one line. Its range keeps the trailing spaces but
    // its width leaves them out, as for broken lines.
    if (!width || std::isinf(*width)) {
        int e = trimmedEnd(from, to);
        out.push_back({from, to, widthOf(from, e), false});
        return;
    }
    const qreal maxW = *width;
    int lineStart = from;
    while (lineStart < to) {
        qreal w = 0;
        int lastBreak = -1;  // index after a break opportunity
        int i = lineStart;
        for (; i < to; ++i) {
            char32_t c = t.chars[i];
            if (isSpace(c)) {  // spaces may hang past the edge
                w += t.advances[i];
                lastBreak = i + 1;
                continue;
            }
            // The test on i lets the first character through however wide it is, so each line
            // takes at least one character and the outer loop ends even at width 0. With advances
            // of 10 and a width of 50, "ab cde" stops at "e" (60 > 50) and falls back to the break
            // after the space. The first line is then [0, 3) with a visible width of 20.
            if (w + t.advances[i] > maxW + kEps && i > lineStart) break;
            w += t.advances[i];
            if (c == U'-' || c == U'/' || c == 0x2013 || c == 0x2014) lastBreak = i + 1;
        }
        int end;
        if (i >= to) {
            end = to;
        } else if (lastBreak > lineStart) {
            end = lastBreak;
        } else {
            end = i;  // a word longer than the line breaks between characters
        }
        int visibleEnd = trimmedEnd(lineStart, end);
        out.push_back({lineStart, end, widthOf(lineStart, visibleEnd), false});
        lineStart = end;
        while (lineStart < to && isSpace(t.chars[lineStart]) && end != to) ++lineStart;
    }
}

// The lines of every paragraph, each broken to `width`.
std::vector<TextLine> paragraphLines(const ShapedText& t, std::optional<qreal> width) {
    const int n = int(t.glyphs.size());
    std::vector<TextLine> lines;
    int p = 0;
    for (int i = 0; i <= n; ++i) {
        // The check for n comes first because chars[n] must not be read. It also closes the last
        // paragraph, so empty text gives one line and a final newline adds an empty one.
        if (i == n || t.chars[i] == U'\n') {
            breakParagraph(t, p, i, width, lines);
            p = i + 1;
        }
    }
    return lines;
}

// How many of `lines` are kept under the line limit and in the height; at least one.
int linesKept(int lines, qreal lineHeight, std::optional<qreal> height,
              std::optional<int> lineLimit) {
    int kept = lines;
    if (lineLimit && *lineLimit > 0) kept = std::min(kept, *lineLimit);
    // An infinite height must be kept away from the conversion to int. With lines of 20, a height
    // of 50 keeps 2 and a height of 10 still keeps 1.
    if (height && !std::isinf(*height) && lineHeight > 0)
        kept = std::min(kept, std::max(1, int(std::floor(*height / lineHeight + kEps))));
    return kept;
}

// The rest of the paragraph goes on the last line kept, cut to fit with "…".
void endWithEllipsis(const ShapedText& t, TextLine& last, std::optional<qreal> width) {
    const int n = int(t.glyphs.size());
    // The old end of the line is ignored: filling starts again from its first character and may
    // run into text that stood on dropped lines, but not past the newline.
    int paraEnd = last.start;
    while (paraEnd < n && t.chars[paraEnd] != U'\n') ++paraEnd;
    const qreal maxW = (width && !std::isinf(*width)) ? *width : kInfinity;
    qreal w = 0;
    int e = last.start;
    int fitEnd = last.start;
    qreal fitW = 0;
    for (; e < paraEnd; ++e) {
        // Room for "…" is reserved at each character. With advances of 10, an ellipsis of 10 and a
        // width of 60, five characters fit (50 + 10). If not even one fits, the line holds the
        // ellipsis alone.
        if (w + t.advances[e] + t.ellipsisAdvance > maxW + kEps) break;
        w += t.advances[e];
        // Only visible characters move the cut, so "…" follows the last of them without a gap.
        if (!isSpace(t.chars[e])) {
            fitEnd = e + 1;
            fitW = w;
        }
    }
    last.end = fitEnd;
    last.width = fitW + t.ellipsisAdvance;
    last.ellipsis = true;
}

}  // namespace

TextLayoutResult layoutText(const QString& s, const Font& f, std::optional<qreal> width,
                            std::optional<qreal> height, std::optional<int> lineLimit) {
    TextLayoutResult r;
    r.shaped = shapeText(s, f);
    const ShapedText& t = *r.shaped;
    r.ellipsisGlyph = t.ellipsisGlyph;
    r.ellipsisAdvance = t.ellipsisAdvance;
    std::vector<TextLine> lines = paragraphLines(t, width);
    const qreal lh = t.lineHeight();
    const int kept = linesKept(int(lines.size()), lh, height, lineLimit);
    if (kept < int(lines.size())) {
        lines.resize(kept);
        endWithEllipsis(t, lines.back(), width);
    }
    qreal maxW = 0;
    for (const auto& l : lines) maxW = std::max(maxW, l.width);
    r.lines = std::move(lines);
    // The width is that of the widest line, not the width offered, so a short text reports less
    // than its proposal.
    r.size = QSizeF(maxW, lh * qreal(r.lines.size()));
    return r;
}

namespace {

qreal encLength(const std::optional<qreal>& v) {
    return v ? *v : std::numeric_limits<qreal>::lowest();
}

}  // namespace

std::shared_ptr<const TextLayoutResult> cachedLayoutText(const QString& s, const Font& f,
                                                         std::optional<qreal> width,
                                                         std::optional<qreal> height,
                                                         std::optional<int> lineLimit) {
    auto& cache = TextCaches::instance().layouts;
    // Absent values need codes of their own, since a width of 0 differs from no width. A line
    // limit of -1 shares its key with no limit, which is harmless because linesKept ignores limits
    // that are not positive.
    LayoutKey key{s, f, encLength(width), encLength(height), lineLimit ? *lineLimit : -1};
    if (auto hit = cache.find(key)) return *hit;
    auto r = std::make_shared<const TextLayoutResult>(layoutText(s, f, width, height, lineLimit));
    cache.insert(std::move(key), r);
    return r;
}

qreal textWidth(const QString& s, const Font& f) {
    // Without a width each paragraph is one line, so this is the widest paragraph, trailing spaces
    // not counted.
    return cachedLayoutText(s, f, std::nullopt, std::nullopt, std::nullopt)->size.width();
}

}  // namespace orvel::ui

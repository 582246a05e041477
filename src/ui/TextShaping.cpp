// Shaping: a glyph and an advance for each character, from Inter or a fallback font, digits in
// cells of one width when asked. Shaped once per string and font.

#include "ui/TextEngine.h"

#include <algorithm>

#include "ui/TextCaches.h"

namespace orvel::ui {

using namespace detail;

namespace {

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// The main font's line metrics and its "…".
void measureFont(ShapedText& t) {
    t.ascent = t.font.ascent();
    t.descent = t.font.descent();
    t.leading = std::max<qreal>(0, t.font.leading());
    if (!t.font.isValid()) return;
    static const QChar ell(0x2026);
    int one = 1;
    t.font.glyphIndexesForChars(&ell, 1, &t.ellipsisGlyph, &one);
    QPointF a;
    t.font.advancesForGlyphIndexes(&t.ellipsisGlyph, &a, 1, QRawFont::UseDesignMetrics);
    t.ellipsisAdvance = a.x();
}

// The main font's glyph and advance for each character; glyph 0 where it has none.
void mainGlyphs(ShapedText& t, const QString& s) {
    int n = int(s.size());
    t.glyphs.resize(n);
    if (!t.font.glyphIndexesForChars(s.constData(), int(s.size()), t.glyphs.data(), &n)) n = 0;
    t.glyphs.resize(n);
    QVector<QPointF> adv(n);
    t.font.advancesForGlyphIndexes(t.glyphs.constData(), adv.data(), n, QRawFont::UseDesignMetrics);
    t.advances.resize(n);
    t.offsets.assign(n, 0);
    for (int i = 0; i < n; ++i) t.advances[i] = adv[i].x();
    if (n != int(t.chars.size())) t.chars.resize(n, U' ');
    t.fontOf.assign(n, 0);
}

// Each character the main font lacks from the first fallback font that has it.
void fallbackGlyphs(ShapedText& t, const Font& f) {
    for (int i = 0; i < int(t.glyphs.size()); ++i) {
        if (t.glyphs[i] != 0 || t.chars[i] < 0x20) continue;
        const char32_t cp = t.chars[i];
        const QString one = QString::fromUcs4(&cp, 1);
        for (const QRawFont& fb : fallbackFonts(f.size, f.weight)) {
            if (!fb.supportsCharacter(uint(cp))) continue;
            quint32 g = 0;
            int gn = 1;
            if (!fb.glyphIndexesForChars(one.constData(), int(one.size()), &g, &gn) || g == 0)
                continue;
            size_t k = 0;
            while (k < t.fallbacks.size() && !(t.fallbacks[k] == fb)) ++k;
            if (k == t.fallbacks.size()) t.fallbacks.push_back(fb);
            QPointF a;
            fb.advancesForGlyphIndexes(&g, &a, 1, QRawFont::UseDesignMetrics);
            t.glyphs[i] = g;
            t.advances[i] = a.x();
            t.fontOf[i] = std::uint8_t(k + 1);
            break;
        }
    }
}

// The cell is the widest digit's advance; each digit is centred in it.
void monospaceDigits(ShapedText& t) {
    static const QString digits = QStringLiteral("0123456789");
    quint32 dg[10];
    int dn = 10;
    t.font.glyphIndexesForChars(digits.constData(), 10, dg, &dn);
    QPointF da[10];
    t.font.advancesForGlyphIndexes(dg, da, dn, QRawFont::UseDesignMetrics);
    qreal cell = 0;
    for (int i = 0; i < dn; ++i) cell = std::max(cell, da[i].x());
    for (int i = 0; i < int(t.glyphs.size()); ++i)
        if (isDigit(t.chars[i])) {
            t.offsets[i] = (cell - t.advances[i]) / 2;
            t.advances[i] = cell;
        }
}

}  // namespace

std::shared_ptr<const ShapedText> shapeText(const QString& s, const Font& fin) {
    Font f = fin;
    f.design = FontDesign::standard;
    auto& cache = TextCaches::instance().shapes;
    ShapeKey key{s, f};
    if (auto hit = cache.find(key)) return *hit;

    auto t = std::make_shared<ShapedText>();
    t->font = rawFont(f);
    measureFont(*t);
    const QList<uint> ucs = s.toUcs4();
    t->chars.assign(ucs.begin(), ucs.end());
    if (!t->chars.empty() && t->font.isValid()) {
        mainGlyphs(*t, s);
        fallbackGlyphs(*t, f);
        if (f.monospacedDigits) monospaceDigits(*t);
    }
    auto shared = std::shared_ptr<const ShapedText>(std::move(t));
    cache.insert(std::move(key), shared);
    return shared;
}

}  // namespace orvel::ui

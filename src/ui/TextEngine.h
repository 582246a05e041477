// Our own text layout on raw fonts: glyphs by code point, monospaced digits,
// greedy wrapping, line limits with "…", baselines. Deterministic: the same
// string, font and width always give the same lines and sizes.
#pragma once

#include "ui/Font.h"
#include "ui/Geometry.h"

#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QColor;

namespace orvel::ui {

QRawFont rawFont(const Font& f);       // Inter at the font's size and weight
QRawFont symbolFont(qreal pixelSize);  // Material Icons

struct ShapedText {
    std::vector<char32_t> chars;
    QVector<quint32> glyphs;
    std::vector<qreal> advances;  // per glyph (digit cells when monospaced)
    std::vector<qreal> offsets;   // x offset of the glyph inside its advance
    QRawFont font;
    // Characters Inter lacks come from fallback fonts: fontOf[i] is 0 for the
    // main font, k for fallbacks[k - 1].
    std::vector<QRawFont> fallbacks;
    std::vector<std::uint8_t> fontOf;
    qreal ascent = 0, descent = 0, leading = 0;
    quint32 ellipsisGlyph = 0;  // "…" of the main font
    qreal ellipsisAdvance = 0;
    qreal lineHeight() const { return ascent + descent + leading; }
};

// Shaped once per (font, string) and cached.
std::shared_ptr<const ShapedText> shapeText(const QString& s, const Font& f);

struct TextLine {
    int start = 0, end = 0;  // glyph range
    qreal width = 0;
    bool ellipsis = false;  // "…" drawn after the range
};

struct TextLayoutResult {
    std::shared_ptr<const ShapedText> shaped;
    std::vector<TextLine> lines;
    QSizeF size;
    qreal ellipsisAdvance = 0;
    quint32 ellipsisGlyph = 0;
    // Glyphs of the lines, made on first draw and kept with the result.
    struct Run {
        int line = 0;
        QRawFont font;
        int fontId = 0;  // the same for the same family, style and size
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
    };
    mutable std::shared_ptr<const std::vector<Run>> runs{};
};

// Lays `s` out for a proposed width (nullopt: no wrapping) and height
// (nullopt or infinite: no limit), keeping at most `lineLimit` lines.
TextLayoutResult layoutText(const QString& s, const Font& f, std::optional<qreal> width,
                            std::optional<qreal> height, std::optional<int> lineLimit);

// The same, shared from a cache that lives across passes: every pass and every
// candidate of a fitting choice that asks for the same text at the same
// proposal gets the lines broken once.
std::shared_ptr<const TextLayoutResult> cachedLayoutText(const QString& s, const Font& f,
                                                         std::optional<qreal> width,
                                                         std::optional<qreal> height,
                                                         std::optional<int> lineLimit);

// Drops every shaped and laid-out text kept across passes (a closed panel
// needs none of them); texts still in use stay alive with their users.
void releaseTextCaches();

// Draws a laid-out text in `r` (lines aligned by `a` within r's width).
void drawText(QPainter& p, const TextLayoutResult& t, const QRectF& r, TextAlignment a,
              const QColor& c);

// Width of a single line of text without wrapping.
qreal textWidth(const QString& s, const Font& f);

}  // namespace orvel::ui

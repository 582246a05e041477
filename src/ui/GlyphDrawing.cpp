// Drawing laid-out text: runs of glyphs per line and font, each glyph blitted from an image
// filled once per scale, phase and colour.

#include "ui/TextEngine.h"

#include <QPainter>

#include <cmath>
#include <utility>

#include "ui/Pictures.h"
#include "ui/TextCaches.h"

namespace orvel::ui {

using namespace detail;

namespace {

// Glyph runs of every line at x = 0 on its baseline: one per stretch of glyphs
// from the same font.
std::vector<TextLayoutResult::Run> makeRuns(const TextLayoutResult& r) {
    const ShapedText& t = *r.shaped;
    std::vector<TextLayoutResult::Run> runs;
    QVector<quint32> g;
    QVector<QPointF> pos;
    for (size_t li = 0; li < r.lines.size(); ++li) {
        const TextLine& line = r.lines[li];
        int runFont = 0;
        auto flush = [&] {
            if (g.isEmpty()) return;
            const QRawFont& font = runFont == 0 ? t.font : t.fallbacks[size_t(runFont - 1)];
            runs.push_back({int(li), font, TextCaches::instance().fontId(font), g, pos});
            g.clear();
            pos.clear();
        };
        qreal cx = 0;
        for (int i = line.start; i < line.end; ++i) {
            const int fi = i < int(t.fontOf.size()) ? t.fontOf[size_t(i)] : 0;
            if (fi != runFont) {
                flush();
                runFont = fi;
            }
            g.push_back(t.glyphs[i]);
            pos.push_back(QPointF(cx + t.offsets[i], 0));
            cx += t.advances[i];
        }
        if (line.ellipsis) {
            if (runFont != 0) {
                flush();
                runFont = 0;
            }
            g.push_back(r.ellipsisGlyph);
            pos.push_back(QPointF(cx, 0));
        }
        flush();
    }
    return runs;
}

}  // namespace

// Glyphs are drawn from their outlines, not through the toolkit's glyph blending: that
// applies a text gamma which thins dark-on-light text and thickens light-on-dark, so the two
// themes would differ in weight. Each glyph is filled once per scale, sub-pixel phase and
// colour into an image, which later draws are blits of.
namespace {

constexpr int kPhases = 4;
constexpr qsizetype kMaxGlyphBytes = 4 << 20;

const GlyphImage& glyphImage(const GlyphKey& key, const QRawFont& font) {
    TextCaches& caches = TextCaches::instance();
    auto& cache = caches.glyphs;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (caches.glyphBytes >= kMaxGlyphBytes) {
        cache.clear();
        caches.glyphBytes = 0;
    }
    const QTransform toDevice(key.scaleX / 1000.0, 0, 0, key.scaleY / 1000.0,
                              qreal(key.phaseX) / kPhases, qreal(key.phaseY) / kPhases);
    const QPainterPath outline = toDevice.map(font.pathForGlyph(key.glyph));
    GlyphImage made;
    if (!outline.isEmpty()) {
        const QRectF box = outline.boundingRect();
        const int left = int(std::floor(box.left())) - 1, top = int(std::floor(box.top())) - 1;
        const int width = int(std::ceil(box.right())) - left + 1;
        const int height = int(std::ceil(box.bottom())) - top + 1;
        made.offset = QPoint(left, top);
        made.image = caches.fillGlyph(outline.translated(-left, -top), QSize(width, height),
                                      QColor::fromRgba(key.color));
    }
    caches.glyphBytes +=
        made.image.sizeInBytes() + qsizetype(sizeof(GlyphKey) + sizeof(GlyphImage));
    return cache.emplace(key, std::move(made)).first->second;
}

// Splits a device coordinate into a whole pixel and a phase in quarters.
std::pair<int, qint8> whole(qreal v) {
    qreal base = std::floor(v);
    int phase = int(std::lround((v - base) * kPhases));
    if (phase == kPhases) {
        base += 1;
        phase = 0;
    }
    return {int(base), qint8(phase)};
}

void drawRun(QPainter& p, const TextLayoutResult::Run& run, QPointF origin, const QColor& c,
             const QTransform& dt, const QTransform& pixels) {
    const bool blits = dt.type() <= QTransform::TxScale && dt.m11() > 0 && dt.m22() > 0;
    if (!blits) {
        QPainterPath outline;
        for (qsizetype i = 0; i < run.glyphs.size(); ++i)
            outline.addPath(
                run.font.pathForGlyph(run.glyphs[i]).translated(origin + run.positions[i]));
        const bool antialiased = p.testRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(outline, c);
        p.setRenderHint(QPainter::Antialiasing, antialiased);
        return;
    }
    GlyphKey key{run.fontId,
                 0,
                 qint32(std::lround(dt.m11() * 1000)),
                 qint32(std::lround(dt.m22() * 1000)),
                 0,
                 0,
                 c.rgba()};
    p.save();
    // Blits go to whole device pixels: the world transform undoes what the device adds (its
    // pixel ratio would place every glyph twice as far; a widget's offset in its window, twice).
    p.setWorldTransform(pixels);
    for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
        const QPointF at = dt.map(origin + run.positions[i]);
        const auto [x, phaseX] = whole(at.x());
        const auto [y, phaseY] = whole(at.y());
        key.glyph = run.glyphs[i];
        key.phaseX = phaseX;
        key.phaseY = phaseY;
        const GlyphImage& g = glyphImage(key, run.font);
        if (!g.image.isNull()) p.drawImage(QPoint(x, y) + g.offset, g.image);
    }
    p.restore();
}

}  // namespace

void drawText(QPainter& p, const TextLayoutResult& r, const QRectF& rect, TextAlignment a,
              const QColor& c) {
    const ShapedText& t = *r.shaped;
    if (!t.font.isValid() || c.alpha() == 0) return;
    if (!r.runs) r.runs = std::make_shared<const std::vector<TextLayoutResult::Run>>(makeRuns(r));

    const QTransform dt = p.deviceTransform();
    const QTransform pixels = devicePixels(p);
    const bool snap = dt.isAffine() && !dt.isRotating();
    auto run = r.runs->begin();
    qreal y = rect.top() + t.ascent;
    for (size_t li = 0; li < r.lines.size(); ++li) {
        const TextLine& line = r.lines[li];
        qreal x = rect.left();
        if (a == TextAlignment::center) x += (rect.width() - line.width) / 2;
        if (a == TextAlignment::trailing) x += rect.width() - line.width;
        qreal baseline = y;
        if (snap && dt.m22() != 0) {
            // Baselines on whole device pixels keep glyphs crisp.
            qreal dy = dt.map(QPointF(x, y)).y();
            baseline = y + (std::round(dy) - dy) / dt.m22();
        }
        for (; run != r.runs->end() && run->line == int(li); ++run)
            drawRun(p, *run, QPointF(x, baseline), c, dt, pixels);
        y += t.lineHeight();
    }
}

}  // namespace orvel::ui

#pragma once

// Everything the text engine keeps between passes: the font files, raw fonts, shaped and
// laid-out texts and glyph images, with the keys they are found by. Internal to the text
// engine.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QString>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ui/FontFiles.h"
#include "ui/TextEngine.h"

namespace orvel::ui::detail {

struct RawKey {
    int weight;
    qreal size;
    bool operator<(const RawKey& o) const {
        return weight != o.weight ? weight < o.weight : size < o.size;
    }
};

struct ShapeKey {
    QString s;
    Font f;
    bool operator==(const ShapeKey& o) const { return s == o.s && f == o.f; }
};
struct ShapeKeyHash {
    size_t operator()(const ShapeKey& k) const {
        return qHash(k.s) ^ (std::hash<double>()(k.f.size) * 31) ^ (size_t(k.f.weight) << 3) ^
               (size_t(k.f.monospacedDigits) << 7);
    }
};

// Keeps what was used lately: entries live in a current generation and, once
// it is full, one more; a hit in the older one brings the entry back. Values
// that change at every tick pass through without growing it past two
// generations, and nothing a pass still asks for is dropped.
template <class K, class V, class Hash>
class RecentCache {
  public:
    explicit RecentCache(size_t generation) : generation_(generation) {}
    std::optional<V> find(const K& k) {
        if (auto it = now_.find(k); it != now_.end()) return it->second;
        auto it = old_.find(k);
        if (it == old_.end()) return std::nullopt;
        V v = it->second;
        now_.insert(old_.extract(it));
        rotateIfFull();
        return v;
    }
    void insert(K k, V v) {
        rotateIfFull();
        now_.emplace(std::move(k), std::move(v));
    }
    void clear() {
        now_ = {};
        old_ = {};
    }

  private:
    void rotateIfFull() {
        if (now_.size() < generation_) return;
        old_ = std::move(now_);
        now_ = {};
    }
    size_t generation_;
    std::unordered_map<K, V, Hash> now_, old_;
};

struct LayoutKey {
    QString s;
    Font f;
    qreal w, h;  // lowest() = unspecified
    int limit;   // -1 = none
    bool operator==(const LayoutKey& o) const {
        return w == o.w && h == o.h && limit == o.limit && f == o.f && s == o.s;
    }
};
struct LayoutKeyHash {
    size_t operator()(const LayoutKey& k) const {
        size_t h = qHash(k.s);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<double>()(k.f.size));
        mix(size_t(k.f.weight) | size_t(k.f.design) << 4 | size_t(k.f.monospacedDigits) << 8);
        mix(std::hash<double>()(k.w));
        mix(std::hash<double>()(k.h));
        mix(std::hash<int>()(k.limit));
        return h;
    }
};

struct GlyphKey {
    int font;  // TextCaches::fontId
    quint32 glyph;
    qint32 scaleX, scaleY;  // thousandths
    qint8 phaseX, phaseY;   // quarters of a device pixel
    QRgb color;
    bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        std::size_t h = std::size_t(k.font);
        for (std::size_t v : {std::size_t(k.glyph), std::size_t(k.scaleX), std::size_t(k.scaleY),
                              std::size_t(k.phaseX * 4 + k.phaseY), std::size_t(k.color)})
            h = h * 1000003u ^ v;
        return h;
    }
};

struct GlyphImage {
    QImage image;   // empty for a glyph with no outline
    QPoint offset;  // from the glyph's whole-pixel origin to the image's top-left
};

// Everything the text engine keeps between passes: the font files, raw fonts, shaped and
// laid-out texts and glyph images. UI thread only: one instance, made on first use and
// destroyed with the application, before its font database (raw fonts must not outlive it).
class TextCaches {
    // Declared first, destroyed last: raw fonts read from these mappings.
    std::map<Weight, MappedFont> inter_;
    std::optional<MappedFont> symbols_;

  public:
    static TextCaches& instance();
    ~TextCaches() { releaseTexts(); }

    const QByteArray& interData(Weight w) {
        auto it = inter_.find(w);
        if (it == inter_.end()) it = inter_.try_emplace(w, interFile(w)).first;
        return it->second.data();
    }
    const QByteArray& symbolData() {
        if (!symbols_) symbols_.emplace(symbolFontFile());
        return symbols_->data();
    }

    std::map<Weight, QRawFont> baseFonts;  // the first size loaded of each weight
    std::map<RawKey, QRawFont> rawFonts;
    std::map<qreal, QRawFont> symbolFonts;
    std::map<RawKey, std::vector<QRawFont>> fallbackFonts;
    RecentCache<ShapeKey, std::shared_ptr<const ShapedText>, ShapeKeyHash> shapes{1024};
    // A number for each family, style and size a run was drawn in; glyphs are looked up by it.
    int fontId(const QRawFont& font) {
        auto key = std::make_tuple(font.familyName(), font.styleName(), font.pixelSize());
        return fontIds_.try_emplace(std::move(key), int(fontIds_.size()) + 1).first->second;
    }
    // Values that change every tick leave layouts nobody asks for again: two generations of
    // 2048 hold an expanded panel's passes, no more.
    RecentCache<LayoutKey, std::shared_ptr<const TextLayoutResult>, LayoutKeyHash> layouts{2048};
    // Bounded by the bytes of its images; emptied whole when full.
    std::unordered_map<GlyphKey, GlyphImage, GlyphKeyHash> glyphs;
    qsizetype glyphBytes = 0;

    // A glyph's outline filled into an image of its own. Filled on one reused canvas and
    // copied out: an image painted on keeps its paint engine and the engine's buffers, a few
    // kilobytes for every glyph kept.
    QImage fillGlyph(const QPainterPath& outline, QSize size, const QColor& color) {
        if (canvas_.width() < size.width() || canvas_.height() < size.height())
            canvas_ = QImage(size.expandedTo(canvas_.size()), QImage::Format_ARGB32_Premultiplied);
        const QRect area(QPoint(0, 0), size);
        {
            QPainter p(&canvas_);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(area, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillPath(outline, color);
        }
        return canvas_.copy(area);
    }

    // What a closed panel needs none of; fonts stay.
    void releaseTexts() {
        layouts.clear();
        shapes.clear();
        glyphs = {};
        glyphBytes = 0;
        canvas_ = {};
    }

  private:
    QImage canvas_;
    std::map<std::tuple<QString, QString, qreal>, int> fontIds_;
};

}  // namespace orvel::ui::detail

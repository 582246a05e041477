#include "ui/TextEngine.h"
#include "ui/Pictures.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace orvel::ui {

namespace {

const char* const kInterDirs[] = {"/usr/share/fonts/opentype/inter/",
                                  "/usr/share/fonts/truetype/inter/",
                                  "/usr/local/share/fonts/inter/"};
const char* const kSymbolFont =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
const char* const kSymbolFontName = "MaterialIcons-Regular.ttf";

// Where a Mac keeps the fonts: inside the application bundle (Contents/Resources/fonts),
// then the user's and the machine's font folders (a build run from its tree). None elsewhere.
QStringList macFontDirs() {
    QStringList dirs;
#ifdef Q_OS_MACOS
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath() + QLatin1String("/../Resources/fonts/");
    dirs << QDir::homePath() + QLatin1String("/Library/Fonts/")
         << QStringLiteral("/Library/Fonts/");
#endif
    return dirs;
}

QString symbolFontFile() {
    for (const QString& dir : macFontDirs())
        if (QFile::exists(dir + QLatin1String(kSymbolFontName)))
            return dir + QLatin1String(kSymbolFontName);
    return QString::fromLatin1(kSymbolFont);
}

QString interFile(Weight w) {
    const char* name = "Inter-Regular.otf";
    switch (w) {
        case Weight::regular:
            name = "Inter-Regular.otf";
            break;
        case Weight::medium:
            name = "Inter-Medium.otf";
            break;
        case Weight::semibold:
            name = "Inter-SemiBold.otf";
            break;
        case Weight::bold:
            name = "Inter-Bold.otf";
            break;
    }
    for (const QString& dir : macFontDirs())
        if (QFile::exists(dir + QLatin1String(name))) return dir + QLatin1String(name);
    for (const char* d : kInterDirs) {
        QString p = QString::fromLatin1(d) + QLatin1String(name);
        if (QFile::exists(p)) return p;
    }
    return {};
}

QFont::Weight qtWeight(Weight w) {
    switch (w) {
        case Weight::regular:
            return QFont::Normal;
        case Weight::medium:
            return QFont::Medium;
        case Weight::semibold:
            return QFont::DemiBold;
        case Weight::bold:
            return QFont::Bold;
    }
    return QFont::Normal;
}

// A font file mapped read-only: only the pages the rasteriser reads become resident.
class MappedFont {
  public:
    explicit MappedFont(const QString& path) : file_(path) {
        if (path.isEmpty() || !file_.open(QIODevice::ReadOnly)) return;
        if (const uchar* p = file_.map(0, file_.size()))
            data_ =
                QByteArray::fromRawData(reinterpret_cast<const char*>(p), qsizetype(file_.size()));
        else
            data_ = file_.readAll();
    }
    const QByteArray& data() const { return data_; }

  private:
    QFile file_;
    QByteArray data_;
};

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

std::unique_ptr<TextCaches>& liveCaches() {
    // An application never destroyed (tests and tools make one and keep it) still owns the
    // fonts at exit: the caches go with the process then, not before the font database.
    struct Holder {
        std::unique_ptr<TextCaches> caches;
        ~Holder() {
            if (QCoreApplication::instance()) (void)caches.release();
        }
    };
    static Holder holder;
    return holder.caches;
}

void destroyCaches() {
    liveCaches().reset();
}

TextCaches& TextCaches::instance() {
    Q_ASSERT_X(!QCoreApplication::instance() ||
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "TextCaches", "text is laid out and drawn on the UI thread only");
    std::unique_ptr<TextCaches>& live = liveCaches();
    if (!live) {
        live = std::make_unique<TextCaches>();
        // Run first thing in the application's destructor.
        qAddPostRoutine(destroyCaches);
    }
    return *live;
}

}  // namespace

void ensureFonts() {
    static bool done = false;
    if (done || !QGuiApplication::instance()) return;
    done = true;
    // Native widgets (bridged controls) use Inter by family name too.
    if (!QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        for (Weight w : {Weight::regular, Weight::medium, Weight::semibold, Weight::bold}) {
            QString p = interFile(w);
            if (!p.isEmpty()) QFontDatabase::addApplicationFont(p);
        }
    }
}

QRawFont rawFont(const Font& f) {
    TextCaches& caches = TextCaches::instance();
    const Weight w = f.weight;  // every design maps to Inter
    RawKey k{int(w), f.size};
    auto it = caches.rawFonts.find(k);
    if (it != caches.rawFonts.end()) return it->second;
    ensureFonts();
    QRawFont raw;
    // Every size of a weight from one loaded face: each load parses the font file anew.
    if (auto base = caches.baseFonts.find(w); base != caches.baseFonts.end()) {
        raw = base->second;
        raw.setPixelSize(f.size);
    } else if (const QByteArray& data = caches.interData(w); !data.isEmpty()) {
        raw.loadFromData(data, f.size, QFont::PreferNoHinting);
        if (raw.isValid()) caches.baseFonts.emplace(w, raw);
    }
    if (!raw.isValid()) {
        QFont q(QStringLiteral("Inter"));
        q.setWeight(qtWeight(w));
        q.setPixelSize(std::max(1, int(std::lround(f.size))));
        q.setHintingPreference(QFont::PreferNoHinting);
        raw = QRawFont::fromFont(q);
        if (raw.isValid()) raw.setPixelSize(f.size);
    }
    caches.rawFonts.emplace(k, raw);
    return raw;
}

QRawFont symbolFont(qreal pixelSize) {
    TextCaches& caches = TextCaches::instance();
    auto it = caches.symbolFonts.find(pixelSize);
    if (it != caches.symbolFonts.end()) return it->second;
    QRawFont raw;
    if (const QByteArray& data = caches.symbolData(); !data.isEmpty())
        raw.loadFromData(data, pixelSize, QFont::PreferNoHinting);
    caches.symbolFonts.emplace(pixelSize, raw);
    return raw;
}

namespace {

// Fonts that cover what Inter lacks (symbols, other scripts, emoji).
const std::vector<QRawFont>& fallbackFonts(qreal size, Weight w) {
    auto& cache = TextCaches::instance().fallbackFonts;
    RawKey k{int(w), size};
    auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    std::vector<QRawFont> fonts;
    for (const char* family :
         {"DejaVu Sans", "Noto Sans", "Noto Sans Symbols2", "Noto Color Emoji", ""}) {
        QFont q = *family ? QFont(QString::fromLatin1(family)) : QFont();
        q.setWeight(qtWeight(w));
        q.setPixelSize(std::max(1, int(std::lround(size))));
        q.setHintingPreference(QFont::PreferNoHinting);
        QRawFont raw = QRawFont::fromFont(q);
        if (!raw.isValid()) continue;
        raw.setPixelSize(size);
        bool dup = false;
        for (const auto& f : fonts) dup = dup || f == raw;
        if (!dup) fonts.push_back(raw);
    }
    return cache.emplace(k, std::move(fonts)).first->second;
}

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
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
    t->ascent = t->font.ascent();
    t->descent = t->font.descent();
    t->leading = std::max<qreal>(0, t->font.leading());
    if (t->font.isValid()) {
        static const QChar ell(0x2026);
        int one = 1;
        t->font.glyphIndexesForChars(&ell, 1, &t->ellipsisGlyph, &one);
        QPointF a;
        t->font.advancesForGlyphIndexes(&t->ellipsisGlyph, &a, 1, QRawFont::UseDesignMetrics);
        t->ellipsisAdvance = a.x();
    }
    const QList<uint> ucs = s.toUcs4();
    t->chars.assign(ucs.begin(), ucs.end());
    if (!t->chars.empty() && t->font.isValid()) {
        int n = int(s.size());
        t->glyphs.resize(n);
        if (!t->font.glyphIndexesForChars(s.constData(), int(s.size()), t->glyphs.data(), &n))
            n = 0;
        t->glyphs.resize(n);
        QVector<QPointF> adv(n);
        t->font.advancesForGlyphIndexes(t->glyphs.constData(), adv.data(), n,
                                        QRawFont::UseDesignMetrics);
        t->advances.resize(n);
        t->offsets.assign(n, 0);
        for (int i = 0; i < n; ++i) t->advances[i] = adv[i].x();
        if (n != int(t->chars.size())) t->chars.resize(n, U' ');
        t->fontOf.assign(n, 0);
        for (int i = 0; i < n; ++i) {
            if (t->glyphs[i] != 0 || t->chars[i] < 0x20) continue;
            const char32_t cp = t->chars[i];
            const QString one = QString::fromUcs4(&cp, 1);
            for (const QRawFont& fb : fallbackFonts(f.size, f.weight)) {
                if (!fb.supportsCharacter(uint(cp))) continue;
                quint32 g = 0;
                int gn = 1;
                if (!fb.glyphIndexesForChars(one.constData(), int(one.size()), &g, &gn) || g == 0)
                    continue;
                size_t k = 0;
                while (k < t->fallbacks.size() && !(t->fallbacks[k] == fb)) ++k;
                if (k == t->fallbacks.size()) t->fallbacks.push_back(fb);
                QPointF a;
                fb.advancesForGlyphIndexes(&g, &a, 1, QRawFont::UseDesignMetrics);
                t->glyphs[i] = g;
                t->advances[i] = a.x();
                t->fontOf[i] = std::uint8_t(k + 1);
                break;
            }
        }
        if (f.monospacedDigits) {
            // The cell is the widest digit's advance; each digit is centred in it.
            static const QString digits = QStringLiteral("0123456789");
            quint32 dg[10];
            int dn = 10;
            t->font.glyphIndexesForChars(digits.constData(), 10, dg, &dn);
            QPointF da[10];
            t->font.advancesForGlyphIndexes(dg, da, dn, QRawFont::UseDesignMetrics);
            qreal cell = 0;
            for (int i = 0; i < dn; ++i) cell = std::max(cell, da[i].x());
            for (int i = 0; i < n; ++i)
                if (isDigit(t->chars[i])) {
                    t->offsets[i] = (cell - t->advances[i]) / 2;
                    t->advances[i] = cell;
                }
        }
    }
    auto shared = std::shared_ptr<const ShapedText>(std::move(t));
    cache.insert(std::move(key), shared);
    return shared;
}

namespace {

constexpr qreal kEps = 1e-6;

bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t';
}

// Greedy line breaking of one paragraph [from, to).
void breakParagraph(const ShapedText& t, int from, int to, std::optional<qreal> width,
                    std::vector<TextLine>& out) {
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

}  // namespace

TextLayoutResult layoutText(const QString& s, const Font& f, std::optional<qreal> width,
                            std::optional<qreal> height, std::optional<int> lineLimit) {
    TextLayoutResult r;
    r.shaped = shapeText(s, f);
    const ShapedText& t = *r.shaped;
    const int n = int(t.glyphs.size());
    r.ellipsisGlyph = t.ellipsisGlyph;
    r.ellipsisAdvance = t.ellipsisAdvance;
    // Paragraphs.
    std::vector<TextLine> lines;
    int p = 0;
    for (int i = 0; i <= n; ++i) {
        if (i == n || t.chars[i] == U'\n') {
            breakParagraph(t, p, i, width, lines);
            p = i + 1;
        }
    }
    const qreal lh = t.lineHeight();
    int maxLines = int(lines.size());
    if (lineLimit && *lineLimit > 0) maxLines = std::min(maxLines, *lineLimit);
    if (height && !std::isinf(*height) && lh > 0)
        maxLines = std::min(maxLines, std::max(1, int(std::floor(*height / lh + kEps))));
    const bool truncated = maxLines < int(lines.size());
    if (truncated) {
        lines.resize(maxLines);
        TextLine& last = lines.back();
        // The rest of the paragraph goes on the last line, cut to fit with "…".
        int paraEnd = last.start;
        while (paraEnd < n && t.chars[paraEnd] != U'\n') ++paraEnd;
        const qreal maxW = (width && !std::isinf(*width)) ? *width : kInfinity;
        qreal w = 0;
        int e = last.start;
        int fitEnd = last.start;
        qreal fitW = 0;
        for (; e < paraEnd; ++e) {
            if (w + t.advances[e] + r.ellipsisAdvance > maxW + kEps) break;
            w += t.advances[e];
            if (!isSpace(t.chars[e])) {
                fitEnd = e + 1;
                fitW = w;
            }
        }
        last.end = fitEnd;
        last.width = fitW + r.ellipsisAdvance;
        last.ellipsis = true;
    }
    qreal maxW = 0;
    for (const auto& l : lines) maxW = std::max(maxW, l.width);
    r.lines = std::move(lines);
    r.size = QSizeF(maxW, lh * qreal(r.lines.size()));
    return r;
}

namespace {

qreal encLength(const std::optional<qreal>& v) {
    return v ? *v : std::numeric_limits<qreal>::lowest();
}

}  // namespace

void releaseTextCaches() {
    TextCaches::instance().releaseTexts();
}

std::shared_ptr<const TextLayoutResult> cachedLayoutText(const QString& s, const Font& f,
                                                         std::optional<qreal> width,
                                                         std::optional<qreal> height,
                                                         std::optional<int> lineLimit) {
    auto& cache = TextCaches::instance().layouts;
    LayoutKey key{s, f, encLength(width), encLength(height), lineLimit ? *lineLimit : -1};
    if (auto hit = cache.find(key)) return *hit;
    auto r = std::make_shared<const TextLayoutResult>(layoutText(s, f, width, height, lineLimit));
    cache.insert(std::move(key), r);
    return r;
}

qreal textWidth(const QString& s, const Font& f) {
    return cachedLayoutText(s, f, std::nullopt, std::nullopt, std::nullopt)->size.width();
}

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

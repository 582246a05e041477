#include "ui/Pictures.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QTransform>

#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>

#include "ui/Damage.h"
#include "ui/Geometry.h"

namespace orvel::ui {

namespace {

// One axis of the shape in device pixels: the pixels it touches and how the picture maps onto
// them. Split, the picture is `corner` pixels, one middle pixel standing for all the middle
// ones, and `corner` pixels; whole, it spans every pixel.
struct PixelSpan {
    int start = 0, span = 0, corner = 0;
    bool split = false;
    double from = 0, to = 0;  // the shape's edges in the picture's pixels
    int size() const { return split ? 2 * corner + 1 : span; }
};

// The shape's edges at a0 and a1; what it draws reaches `reach` beyond them.
PixelSpan axisOf(double a0, double a1, double reach, int corner) {
    PixelSpan a;
    a.start = int(std::floor(a0 - reach));
    a.span = int(std::ceil(a1 + reach)) - a.start;
    a.corner = corner;
    a.split = a.span >= 2 * corner + 2;
    a.from = a0 - a.start;
    a.to = a1 - a.start - (a.split ? a.span - a.size() : 0);
    return a;
}

// The pieces along an axis: where each comes from in the picture and goes to on the device.
struct Piece {
    int src, srcLength, dst, dstLength;
};
std::array<Piece, 3> piecesOf(const PixelSpan& a, int& count) {
    if (!a.split) {
        count = 1;
        return {Piece{0, a.span, a.start, a.span}};
    }
    count = 3;
    const int c = a.corner;
    return {Piece{0, c, a.start, c}, Piece{c, 1, a.start + c, a.span - 2 * c},
            Piece{c + 1, c, a.start + a.span - c, c}};
}

// A picture with, for a shape cut on both axes, how deep each side's edge runs before the
// picture is the same as its middle pixel.
struct Picture {
    QImage image;
    int top = 0, bottom = 0, left = 0, right = 0;
};

Picture withEdges(QImage image, int c) {
    Picture p{std::move(image)};
    const QImage& im = p.image;
    const QRgb middle = im.pixel(c, c);
    int y = c;
    while (y > 0 && im.pixel(c, y - 1) == middle) --y;
    p.top = y;
    y = c + 1;
    while (y < im.height() && im.pixel(c, y) == middle) ++y;
    p.bottom = im.height() - y;
    int x = c;
    while (x > 0 && im.pixel(x - 1, c) == middle) --x;
    p.left = x;
    x = c + 1;
    while (x < im.width() && im.pixel(x, c) == middle) ++x;
    p.right = im.width() - x;
    return p;
}

struct PieceKey {
    std::uint64_t look;
    double sx, sy, x0, x1, y0, y1;
    int w, h;
    bool operator==(const PieceKey&) const = default;
};
struct PieceKeyHash {
    std::size_t operator()(const PieceKey& k) const {
        return Signature()
            .add(k.look)
            .add(k.sx)
            .add(k.sy)
            .add(k.x0)
            .add(k.x1)
            .add(k.y0)
            .add(k.y1)
            .add(k.w)
            .add(k.h)
            .value();
    }
};

// The store's bound, and the largest picture it takes (larger drawings are drawn directly).
constexpr qsizetype kMaxBytes = 2 << 20;
constexpr qsizetype kMaxPictureBytes = kMaxBytes / 2;

// UI thread only, like the text caches. Bounded by bytes, emptied whole when full.
class Pictures {
  public:
    static Pictures& instance() {
        Q_ASSERT_X(!QCoreApplication::instance() ||
                       QThread::currentThread() == QCoreApplication::instance()->thread(),
                   "Pictures", "pictures are drawn on the UI thread only");
        static Pictures pictures;
        return pictures;
    }

    // `whole`: a whole drawing, which is seldom drawn again once it changes: only the latest
    // few are kept.
    const Picture& picture(const PieceKey& key, int corner, bool whole,
                           const std::function<void(QPainter&, const QRectF&)>& paint) {
        if (auto it = images_.find(key); it != images_.end()) return it->second;
        const QSize size(key.w, key.h);
        const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
        if (whole) {
            if (wholes_.size() >= kMaxWholes) {
                forget(wholes_.front());
                wholes_.pop_front();
            }
            wholes_.push_back(key);
        }
        if (bytes_ + bytes > kMaxBytes) {
            images_.clear();
            wholes_.clear();
            bytes_ = 0;
            if (whole) wholes_.push_back(key);
        }
        // Small ones are painted on one reused canvas and copied out: an image painted on keeps
        // its engine's buffers, more than a small picture's pixels.
        const bool small = size.width() * size.height() <= 64 * 64;
        if (small && (canvas_.width() < size.width() || canvas_.height() < size.height()))
            canvas_ = QImage(size.expandedTo(canvas_.size()), QImage::Format_ARGB32_Premultiplied);
        QImage own = small ? QImage() : QImage(size, QImage::Format_ARGB32_Premultiplied);
        QImage& target = small ? canvas_ : own;
        {
            QPainter q(&target);
            q.setCompositionMode(QPainter::CompositionMode_Source);
            q.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
            q.setCompositionMode(QPainter::CompositionMode_SourceOver);
            q.setRenderHint(QPainter::Antialiasing);
            q.setTransform(QTransform::fromScale(key.sx, key.sy));
            paint(q, QRectF(QPointF(key.x0 / key.sx, key.y0 / key.sy),
                            QPointF(key.x1 / key.sx, key.y1 / key.sy)));
        }
        QImage image = small ? canvas_.copy(QRect(QPoint(0, 0), size)) : std::move(own);
        bytes_ += bytes;
        Picture picture = corner ? withEdges(std::move(image), corner) : Picture{std::move(image)};
        return images_.emplace(key, std::move(picture)).first->second;
    }

    void release() {
        images_ = {};
        wholes_ = {};
        canvas_ = {};
        bytes_ = 0;
    }

  private:
    void forget(const PieceKey& key) {
        if (auto it = images_.find(key); it != images_.end()) {
            bytes_ -= it->second.image.sizeInBytes();
            images_.erase(it);
        }
    }

    static constexpr std::size_t kMaxWholes = 2;
    std::unordered_map<PieceKey, Picture, PieceKeyHash> images_;
    std::deque<PieceKey> wholes_;  // oldest first
    qsizetype bytes_ = 0;
    QImage canvas_;
};

// Where a drawing lands in device pixels, for a painter that only scales and moves.
struct OnDevice {
    double sx, sy;
    PixelSpan x, y;
};
std::optional<OnDevice> onDevice(const QPainter& p, const QRectF& r, qreal outside, qreal corner) {
    if (p.compositionMode() != QPainter::CompositionMode_SourceOver) return std::nullopt;
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0)
        return std::nullopt;
    const double sx = device.m11(), sy = device.m22();
    const QRectF d = device.mapRect(r);
    // Pixels are counted in ints; a picture is never larger than what the store holds.
    constexpr double kFar = 1 << 20;
    for (double v : {d.left(), d.right(), d.top(), d.bottom()})
        if (!(std::abs(v) < kFar)) return std::nullopt;
    // A pixel more each way for antialiasing.
    const double reach = outside * std::max(sx, sy) + 1;
    const int c = int(std::min(std::ceil(corner * std::max(sx, sy) + reach) + 1, 1e6));
    OnDevice at{sx, sy, axisOf(d.left(), d.right(), reach, c),
                axisOf(d.top(), d.bottom(), reach, c)};
    if (qint64(at.x.size()) * at.y.size() * 4 > kMaxPictureBytes) return std::nullopt;
    return at;
}

// Device pixels while it lives.
class DevicePixels {
  public:
    explicit DevicePixels(QPainter& p) : p_(p) {
        p.save();
        p.setWorldTransform(devicePixels(p));
    }
    ~DevicePixels() { p_.restore(); }
    DevicePixels(const DevicePixels&) = delete;
    DevicePixels& operator=(const DevicePixels&) = delete;

  private:
    QPainter& p_;
};

}  // namespace

QTransform devicePixels(const QPainter& p) {
    const QTransform combined = p.combinedTransform();
    const QTransform view = p.worldTransform().inverted() * combined;
    return (view * (combined.inverted() * p.deviceTransform())).inverted();
}

bool drawFromPieces(QPainter& p, const QRectF& r, qreal corner, qreal outside, std::uint64_t look,
                    const std::function<void(QPainter&, const QRectF&)>& paint,
                    const QRegion* only) {
    const auto at = onDevice(p, r, outside, corner);
    if (!at || (!at->x.split && !at->y.split)) return false;
    const PixelSpan& x = at->x;
    const PixelSpan& y = at->y;
    const int c = x.corner;
    const bool both = x.split && y.split;
    const Picture& picture = Pictures::instance().picture(
        PieceKey{look, at->sx, at->sy, x.from, x.to, y.from, y.to, x.size(), y.size()},
        both ? c : 0, false, paint);
    const QImage& image = picture.image;

    DevicePixels pixels(p);
    // A piece wholly outside what is repainted is not drawn (a pixel more for rounding).
    auto wanted = [&](const QRect& dst) {
        return !dst.isEmpty() && (!only || only->intersects(dst.adjusted(-1, -1, 1, 1)));
    };
    auto put = [&](const QRect& src, const QRect& dst) {
        if (wanted(dst)) p.drawImage(dst, image, src);
    };
    if (both) {
        // The middle pixel stretched: a clear one is nothing, an opaque one a plain fill.
        const QRgb middle = image.pixel(c, c);
        auto fillMiddle = [&](const QRect& dst) {
            if (!wanted(dst) || qAlpha(middle) == 0) return;
            if (qAlpha(middle) == 255)
                p.fillRect(dst, QColor::fromRgb(middle));
            else
                p.drawImage(dst, image, QRect(c, c, 1, 1));
        };
        // Corners as they are, the edges only as deep as they differ from the middle, which
        // fills the rest.
        const int x0 = x.start, x1 = x.start + x.span, y0 = y.start, y1 = y.start + y.span;
        const int w = x.size(), h = y.size(), inner = x.span - 2 * c, tall = y.span - 2 * c;
        put(QRect(0, 0, c, c), QRect(x0, y0, c, c));
        put(QRect(w - c, 0, c, c), QRect(x1 - c, y0, c, c));
        put(QRect(0, h - c, c, c), QRect(x0, y1 - c, c, c));
        put(QRect(w - c, h - c, c, c), QRect(x1 - c, y1 - c, c, c));
        put(QRect(c, 0, 1, picture.top), QRect(x0 + c, y0, inner, picture.top));
        put(QRect(c, h - picture.bottom, 1, picture.bottom),
            QRect(x0 + c, y1 - picture.bottom, inner, picture.bottom));
        put(QRect(0, c, picture.left, 1), QRect(x0, y0 + c, picture.left, tall));
        put(QRect(w - picture.right, c, picture.right, 1),
            QRect(x1 - picture.right, y0 + c, picture.right, tall));
        fillMiddle(QRect(x0 + picture.left, y0 + c, x.span - picture.left - picture.right, tall));
        fillMiddle(QRect(x0 + c, y0 + picture.top, inner, c - picture.top));
        fillMiddle(QRect(x0 + c, y1 - c, inner, c - picture.bottom));
    } else {
        int nx = 0, ny = 0;
        const auto xs = piecesOf(x, nx);
        const auto ys = piecesOf(y, ny);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                put(QRect(xs[i].src, ys[j].src, xs[i].srcLength, ys[j].srcLength),
                    QRect(xs[i].dst, ys[j].dst, xs[i].dstLength, ys[j].dstLength));
    }
    return true;
}

bool drawThroughPicture(QPainter& p, const QRectF& r, qreal outside, std::uint64_t look,
                        const std::function<void(QPainter&, const QRectF&)>& paint) {
    const auto at = onDevice(p, r, outside, kInfinity);
    if (!at) return false;
    const PixelSpan& x = at->x;
    const PixelSpan& y = at->y;
    const QImage& image =
        Pictures::instance()
            .picture(PieceKey{look, at->sx, at->sy, x.from, x.to, y.from, y.to, x.span, y.span}, 0,
                     true, paint)
            .image;
    DevicePixels pixels(p);
    p.drawImage(QPoint(x.start, y.start), image);
    return true;
}

void releasePictures() {
    Pictures::instance().release();
}

}  // namespace orvel::ui

#include "ui/Chart.h"
#include "ui/Damage.h"

#include "ui/Nodes.h"
#include "ui/Pictures.h"
#include "ui/TextEngine.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvel::ui {

std::vector<double> niceTicks(double lo, double hi, int desired) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
    if (hi < lo) std::swap(lo, hi);
    if (hi - lo < 1e-12) hi = lo + 1;
    desired = std::max(1, desired);
    const double raw = (hi - lo) / desired;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * mag;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * mag >= raw * (1 - 1e-9)) {
            step = m * mag;
            break;
        }
    const double first = std::floor(lo / step + 1e-9);
    const double last = std::ceil(hi / step - 1e-9);
    std::vector<double> out;
    for (double i = first; i <= last + 1e-9; i += 1) {
        double v = i * step;
        if (std::abs(v) < step * 1e-9) v = 0;  // no "-0"
        out.push_back(v);
    }
    return out;
}

namespace {

qreal lineHeight(const Font& f) {
    return shapeText(QStringLiteral("0"), f)->lineHeight();
}

QString valueText(const ChartSpec& s, double v) {
    return s.valueLabel ? s.valueLabel(v) : QString::number(v);
}

// Clock times; dates once the ticks are a day or more apart.
QString timeText(double secs, double step) {
    return QDateTime::fromSecsSinceEpoch(qint64(std::llround(secs)))
        .toString(step >= 86400 ? QStringLiteral("dd.MM") : QStringLiteral("HH:mm"));
}

// Time ticks at whole local minutes, a step that gives at most `maxCount` labels.
std::vector<double> timeTicks(double lo, double hi, int maxCount) {
    std::vector<double> out;
    if (!(hi > lo)) return out;
    const double offset = QDateTime::fromSecsSinceEpoch(qint64(lo)).offsetFromUtc();
    for (double step : {60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0,
                        43200.0, 86400.0, 172800.0}) {
        out.clear();
        const double first = std::ceil((lo + offset) / step - 1e-9) * step - offset;
        for (double t = first; t <= hi + 1e-6; t += step) out.push_back(t);
        if (int(out.size()) <= maxCount) return out;
    }
    return out;
}

// One piece of a series: a cubic from p0 to p3 (a line has its controls on it).
struct Segment {
    QPointF p0, c1, c2, p3;
};

// The series as cubic segments, with the chosen interpolation.
std::vector<Segment> seriesSegments(const std::vector<QPointF>& p, Interpolation m) {
    std::vector<Segment> out;
    const size_t n = p.size();
    if (n < 2) return out;
    out.reserve(n - 1);
    if (n < 3 || m == Interpolation::linear) {
        for (size_t i = 0; i + 1 < n; ++i)
            out.push_back(
                {p[i], p[i] + (p[i + 1] - p[i]) / 3, p[i + 1] - (p[i + 1] - p[i]) / 3, p[i + 1]});
        return out;
    }
    if (m == Interpolation::catmullRom) {
        for (size_t i = 0; i + 1 < n; ++i) {
            const QPointF p0 = p[i ? i - 1 : 0], p1 = p[i], p2 = p[i + 1],
                          p3 = p[i + 2 < n ? i + 2 : n - 1];
            out.push_back({p1, p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2});
        }
        return out;
    }
    // Monotone cubic (Fritsch-Carlson): never overshoots between samples.
    std::vector<double> d(n - 1), t(n);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double dx = p[i + 1].x() - p[i].x();
        d[i] = dx != 0 ? (p[i + 1].y() - p[i].y()) / dx : 0;
    }
    t[0] = d[0];
    t[n - 1] = d[n - 2];
    for (size_t i = 1; i + 1 < n; ++i) t[i] = (d[i - 1] * d[i] <= 0) ? 0 : (d[i - 1] + d[i]) / 2;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (d[i] == 0) {
            t[i] = t[i + 1] = 0;
            continue;
        }
        const double a = t[i] / d[i], b = t[i + 1] / d[i];
        const double s = a * a + b * b;
        if (s > 9) {
            const double k = 3 / std::sqrt(s);
            t[i] = k * a * d[i];
            t[i + 1] = k * b * d[i];
        }
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        const double h = (p[i + 1].x() - p[i].x()) / 3;
        out.push_back({p[i], QPointF(p[i].x() + h, p[i].y() + t[i] * h),
                       QPointF(p[i + 1].x() - h, p[i + 1].y() - t[i + 1] * h), p[i + 1]});
    }
    return out;
}

// The raster engine re-walks a whole outline for every band of scanlines it
// renders, so a long series costs far more in one path than in a few short ones.
constexpr size_t kPieceSegments = 16;

// The line stroked in pieces: round caps where pieces meet cover exactly what
// the round join would.
void strokeSeries(QPainter& p, const std::vector<Segment>& segs, const QPen& pen) {
    for (size_t s = 0; s < segs.size(); s += kPieceSegments) {
        QPainterPath path;
        path.moveTo(segs[s].p0);
        for (size_t i = s; i < std::min(segs.size(), s + kPieceSegments); ++i)
            path.cubicTo(segs[i].c1, segs[i].c2, segs[i].p3);
        p.strokePath(path, pen);
    }
}

// De Casteljau split of a cubic at t.
std::pair<Segment, Segment> split(const Segment& s, qreal t) {
    auto lerp = [t](QPointF a, QPointF b) { return a + (b - a) * t; };
    const QPointF a = lerp(s.p0, s.c1), b = lerp(s.c1, s.c2), c = lerp(s.c2, s.p3);
    const QPointF ab = lerp(a, b), bc = lerp(b, c);
    const QPointF m = lerp(ab, bc);
    return {{s.p0, a, ab, m}, {m, bc, c, s.p3}};
}

// Whether x runs linearly along the segment (controls at its thirds), so a
// vertical cut is at a known parameter.
bool linearInX(const Segment& s) {
    const qreal dx = s.p3.x() - s.p0.x();
    auto near = [](qreal a, qreal b) { return std::abs(a - b) <= 1e-9 * (1 + std::abs(a)); };
    return dx > 0 && near(s.c1.x(), s.p0.x() + dx / 3) && near(s.c2.x(), s.p3.x() - dx / 3);
}

// The area under the line down to `base`, filled in pieces cut at whole device
// pixels, so the cuts leave no seam. One path when it cannot be cut that way.
void fillArea(QPainter& p, const std::vector<Segment>& segs, qreal base, const QBrush& brush) {
    const QTransform dt = p.deviceTransform();
    bool cuttable = dt.type() <= QTransform::TxScale && dt.m11() > 0;
    for (size_t i = 0; cuttable && i < segs.size(); ++i) cuttable = linearInX(segs[i]);
    std::vector<Segment> pieceSegs;
    auto fillPiece = [&] {
        if (pieceSegs.empty()) return;
        QPainterPath area;
        area.moveTo(pieceSegs.front().p0);
        for (const auto& s : pieceSegs) area.cubicTo(s.c1, s.c2, s.p3);
        area.lineTo(pieceSegs.back().p3.x(), base);
        area.lineTo(pieceSegs.front().p0.x(), base);
        area.closeSubpath();
        p.fillPath(area, brush);
        pieceSegs.clear();
    };
    if (!cuttable) {
        pieceSegs = segs;
        fillPiece();
        return;
    }
    size_t count = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
        Segment s = segs[i];
        if (++count >= kPieceSegments && i + 1 < segs.size()) {
            // Cut inside this segment at the whole device column nearest its middle.
            const qreal mid = dt.m11() * (s.p0.x() + s.p3.x()) / 2 + dt.dx();
            const qreal x = (std::round(mid) - dt.dx()) / dt.m11();
            const qreal t = (x - s.p0.x()) / (s.p3.x() - s.p0.x());
            if (t > 0 && t < 1) {
                auto [a, b] = split(s, t);
                a.p3.setX(x);
                b.p0 = a.p3;
                pieceSegs.push_back(a);
                fillPiece();
                s = b;
                count = 0;
            }
        }
        pieceSegs.push_back(s);
    }
    fillPiece();
}

}  // namespace

QPointF ChartGeometry::map(double x, double y) const {
    const double fx = xMax > xMin ? (x - xMin) / (xMax - xMin) : 0;
    const double fy = yMax > yMin ? (y - yMin) / (yMax - yMin) : 0;
    return {plot.left() + fx * plot.width(), plot.bottom() - fy * plot.height()};
}

ChartGeometry chartGeometry(const ChartSpec& s, const QRectF& b) {
    ChartGeometry g;
    double lo = 0, hi = 0;  // areas start at zero
    bool any = false;
    double xlo = 0, xhi = 0;
    for (const auto& pt : s.points) {
        if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) continue;
        if (!any) {
            xlo = xhi = pt.x;
            if (!s.fromZero) lo = hi = pt.y;
            any = true;
        }
        lo = std::min(lo, pt.y);
        hi = std::max(hi, pt.y);
        xlo = std::min(xlo, pt.x);
        xhi = std::max(xhi, pt.x);
    }
    if (s.rule && std::isfinite(s.rule->y)) {
        lo = std::min(lo, s.rule->y);
        hi = std::max(hi, s.rule->y);
    }
    if (s.xDomain && s.xDomain->second > s.xDomain->first) {
        xlo = s.xDomain->first;
        xhi = s.xDomain->second;
    }
    g.xMin = xlo;
    g.xMax = xhi > xlo ? xhi : xlo + 60;

    const qreal lh = lineHeight(s.axisFont);
    const qreal bottom = s.timeAxis ? lh + 4 : lh / 2;
    const qreal plotHeight = std::max<qreal>(0, b.height() - bottom - lh / 2);
    // Fewer ticks when their labels would run into each other.
    for (int d = std::max(1, s.desiredValueTicks); d >= 1; --d) {
        g.yTicks = niceTicks(lo, hi, d);
        if (g.yTicks.size() < 2 || plotHeight / qreal(g.yTicks.size() - 1) >= lh * 1.05) break;
    }
    if (!g.yTicks.empty()) {
        g.yMin = g.yTicks.front();
        g.yMax = g.yTicks.back();
    }
    qreal labelW = 0;
    for (double v : g.yTicks) labelW = std::max(labelW, textWidth(valueText(s, v), s.axisFont));
    const qreal right = labelW > 0 ? labelW + 6 : 0;
    g.plot = QRectF(b.left(), b.top() + lh / 2, std::max<qreal>(0, b.width() - right), plotHeight);
    if (s.timeAxis) {
        // Labels are centred on their tick; keep only those that fit the plot.
        const qreal sample = textWidth(QStringLiteral("00:00"), s.axisFont);
        const int maxCount = std::max(1, int(g.plot.width() / (sample * 2.2)));
        g.xTicks = timeTicks(g.xMin, g.xMax, maxCount);
    }
    if (s.rule && std::isfinite(s.rule->y)) {
        g.ruleY = g.map(g.xMin, s.rule->y).y();
        const auto t = cachedLayoutText(s.rule->annotation, s.rule->annotationFont, std::nullopt,
                                        std::nullopt, 1);
        const qreal top = std::max(b.top(), *g.ruleY - 2 - t->size.height());
        g.ruleLabel = QRectF(g.plot.left(), top, t->size.width(), t->size.height());
    }
    return g;
}

namespace {

void drawGrid(QPainter& p, const ChartGeometry& g, ColorScheme scheme) {
    p.setPen(QPen(Color::primary.opacity(0.1).resolve(scheme), 0.5));
    for (double v : g.yTicks) {
        const qreal y = g.map(0, v).y();
        p.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.right(), y));
    }
    for (double t : g.xTicks) {
        const qreal x = g.map(t, 0).x();
        p.drawLine(QPointF(x, g.plot.top()), QPointF(x, g.plot.bottom()));
    }
}

// The points in plot coordinates, one run per stretch without a break.
std::vector<std::vector<QPointF>> markRuns(const ChartSpec& s, const ChartGeometry& g) {
    std::vector<std::vector<QPointF>> runs(1);
    double lastX = 0;
    for (const auto& pt : s.points) {
        if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) continue;
        if (s.breakAfter > 0 && !runs.back().empty() && pt.x - lastX > s.breakAfter)
            runs.emplace_back();
        runs.back().push_back(g.map(pt.x, pt.y));
        lastX = pt.x;
    }
    return runs;
}

// One run's area and line; a lone point is a dot. `top` is where the highest run reaches.
void drawRun(QPainter& p, const ChartSpec& s, const ChartGeometry& g,
             const std::vector<QPointF>& pts, bool only, qreal base, qreal top,
             ColorScheme scheme) {
    if (pts.size() >= 2) {
        const std::vector<Segment> segs = seriesSegments(pts, s.interpolation);
        // The gradient runs over the area's own height, top to bottom.
        QPainterPath line;
        line.moveTo(segs.front().p0);
        for (const auto& sg : segs) line.cubicTo(sg.c1, sg.c2, sg.p3);
        const qreal runTop = only ? std::min(base, line.boundingRect().top()) : top;
        const QRectF areaBounds(g.plot.left(), runTop, g.plot.width(), base - runTop);
        fillArea(p, segs, base, s.areaFill.brush(areaBounds, scheme));
        QPen lp(s.lineColor.resolve(scheme), s.lineWidth, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin);
        strokeSeries(p, segs, lp);
    } else if (pts.size() == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(s.lineColor.resolve(scheme));
        p.drawEllipse(pts[0], s.lineWidth, s.lineWidth);
    }
}

// Marks: one run of area and line per stretch without a break.
void drawMarks(QPainter& p, const ChartSpec& s, const ChartGeometry& g, ColorScheme scheme) {
    const std::vector<std::vector<QPointF>> runs = markRuns(s, g);
    const qreal base = g.map(0, std::clamp(0.0, g.yMin, g.yMax)).y();
    qreal top = base;
    for (const auto& run : runs)
        for (const QPointF& q : run) top = std::min(top, q.y());
    for (const auto& pts : runs) drawRun(p, s, g, pts, runs.size() == 1, base, top, scheme);
}

// The rule and its annotation.
void drawRule(QPainter& p, const ChartSpec& s, const ChartGeometry& g, ColorScheme scheme) {
    if (!s.rule || !g.ruleY) return;
    const ChartRule& rule = *s.rule;
    QPen rp(rule.color.resolve(scheme), rule.stroke.lineWidth);
    rp.setCapStyle(Qt::FlatCap);
    if (!rule.stroke.dash.empty() && rule.stroke.lineWidth > 0) {
        QVector<qreal> d;
        for (qreal x : rule.stroke.dash) d.push_back(x / rule.stroke.lineWidth);
        if (d.size() % 2) d.push_back(d.back());
        rp.setDashPattern(d);
        rp.setDashOffset(rule.stroke.dashPhase / rule.stroke.lineWidth);
    }
    p.setPen(rp);
    p.drawLine(QPointF(g.plot.left(), *g.ruleY), QPointF(g.plot.right(), *g.ruleY));
    const auto t =
        cachedLayoutText(rule.annotation, rule.annotationFont, std::nullopt, std::nullopt, 1);
    drawText(p, *t, *g.ruleLabel, TextAlignment::leading, rule.annotationColor.resolve(scheme));
}

// The value labels beside the plot and the times under it.
void drawAxes(QPainter& p, const ChartSpec& s, const ChartGeometry& g, const QRectF& rect,
              ColorScheme scheme) {
    const QColor axisText = Color::secondary.resolve(scheme);
    const qreal lh = lineHeight(s.axisFont);
    for (double v : g.yTicks) {
        const auto t = cachedLayoutText(valueText(s, v), s.axisFont, std::nullopt, std::nullopt, 1);
        const qreal y = g.map(0, v).y() - lh / 2;
        drawText(p, *t, QRectF(g.plot.right() + 6, y, t->size.width(), lh), TextAlignment::leading,
                 axisText);
    }
    const double step = g.xTicks.size() >= 2 ? g.xTicks[1] - g.xTicks[0] : 0;
    for (double x : g.xTicks) {
        const auto t =
            cachedLayoutText(timeText(x, step), s.axisFont, std::nullopt, std::nullopt, 1);
        qreal cx = g.map(x, 0).x() - t->size.width() / 2;
        cx = std::clamp(cx, rect.left(), std::max(rect.left(), g.plot.right() - t->size.width()));
        drawText(p, *t, QRectF(cx, g.plot.bottom() + 4, t->size.width(), lh),
                 TextAlignment::leading, axisText);
    }
}

class ChartNode final : public Node {
  public:
    explicit ChartNode(ChartSpec s) : s_(std::move(s)), specSignature_(signatureOf(s_)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
        return p.replacingUnspecified({200, 110});
    }
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override {
        // Kept as a picture: a chart comes back unchanged between its new samples.
        const DrawSignature look = drawSignature(self, dc.state, dc.paintNativeWidgets);
        auto paint = [&](QPainter& q, const QRectF& r) {
            paintChart(q, r, self.env.colorScheme());
        };
        if (!drawThroughPicture(p, self.rect, look.outset, look.own, paint)) paint(p, self.rect);
    }

  private:
    void paintChart(QPainter& p, const QRectF& rect, ColorScheme scheme) const {
        const ChartGeometry g = chartGeometry(s_, rect);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        drawGrid(p, g, scheme);
        drawMarks(p, s_, g, scheme);
        drawRule(p, s_, g, scheme);
        drawAxes(p, s_, g, rect, scheme);
        p.restore();
    }

  public:
    DrawSignature drawSignature(const Placed& self, const InteractionState&, bool) const override {
        Signature s;
        s.add(0xC4u).add(int(self.env.colorScheme())).add(specSignature_);
        // The axis labels come from a function: what it says is what counts.
        for (double v : chartGeometry(s_, self.rect).yTicks) s.add(valueText(s_, v));
        return {s.value(), 0, s_.lineWidth + 1};
    }

  private:
    // What the chart draws but for its place and colours: told once, a chart has many points.
    static std::uint64_t signatureOf(const ChartSpec& c) {
        Signature s;
        s.add(int(c.interpolation)).add(std::uint64_t(c.points.size()));
        for (const auto& pt : c.points) s.add(pt.x).add(pt.y);
        s.add(c.areaFill).add(c.lineColor).add(c.lineWidth).add(c.desiredValueTicks);
        s.add(c.timeAxis).add(c.axisFont).add(c.breakAfter).add(c.fromZero);
        if (c.xDomain) s.add(c.xDomain->first).add(c.xDomain->second);
        if (c.rule) {
            const ChartRule& r = *c.rule;
            s.add(r.y).add(r.annotation).add(r.color).add(r.annotationFont).add(r.annotationColor);
            s.add(r.stroke.lineWidth).add(r.stroke.dashPhase);
            for (qreal d : r.stroke.dash) s.add(d);
        }
        return s.value();
    }
    ChartSpec s_;
    std::uint64_t specSignature_;
};

}  // namespace

View chart(ChartSpec config) {
    return View(std::make_shared<ChartNode>(std::move(config)));
}

}  // namespace orvel::ui

#include "ui/Chart.h"

#include "ui/Nodes.h"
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

qreal lineHeight(const Font& f) { return shapeText(QStringLiteral("0"), f)->lineHeight(); }

QString valueText(const ChartSpec& s, double v) {
  return s.valueLabel ? s.valueLabel(v) : QString::number(v);
}

QString timeText(double secs) {
  return QDateTime::fromSecsSinceEpoch(qint64(std::llround(secs))).toString(QStringLiteral("HH:mm"));
}

// Time ticks at whole local minutes, a step that gives at most `maxCount` labels.
std::vector<double> timeTicks(double lo, double hi, int maxCount) {
  std::vector<double> out;
  if (!(hi > lo)) return out;
  const double offset = QDateTime::fromSecsSinceEpoch(qint64(lo)).offsetFromUtc();
  for (double step : {60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0,
                      43200.0, 86400.0}) {
    out.clear();
    const double first = std::ceil((lo + offset) / step - 1e-9) * step - offset;
    for (double t = first; t <= hi + 1e-6; t += step) out.push_back(t);
    if (int(out.size()) <= maxCount) return out;
  }
  return out;
}

// Points of one series as a path, with the chosen interpolation.
QPainterPath seriesPath(const std::vector<QPointF>& p, Interpolation m) {
  QPainterPath path;
  if (p.empty()) return path;
  path.moveTo(p[0]);
  const size_t n = p.size();
  if (n < 3 || m == Interpolation::linear) {
    for (size_t i = 1; i < n; ++i) path.lineTo(p[i]);
    return path;
  }
  if (m == Interpolation::catmullRom) {
    for (size_t i = 0; i + 1 < n; ++i) {
      const QPointF p0 = p[i ? i - 1 : 0], p1 = p[i], p2 = p[i + 1], p3 = p[i + 2 < n ? i + 2 : n - 1];
      path.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
    }
    return path;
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
    path.cubicTo(QPointF(p[i].x() + h, p[i].y() + t[i] * h),
                 QPointF(p[i + 1].x() - h, p[i + 1].y() - t[i + 1] * h), p[i + 1]);
  }
  return path;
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
    const auto t = layoutText(s.rule->annotation, s.rule->annotationFont, std::nullopt,
                              std::nullopt, 1);
    const qreal top = std::max(b.top(), *g.ruleY - 2 - t.size.height());
    g.ruleLabel = QRectF(g.plot.left(), top, t.size.width(), t.size.height());
  }
  return g;
}

namespace {

class ChartNode final : public Node {
 public:
  explicit ChartNode(ChartSpec s) : s_(std::move(s)) {}
  QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
    return p.replacingUnspecified({200, 110});
  }
  void draw(QPainter& p, const Placed& self, DrawContext&) const override {
    const ColorScheme scheme = self.env.colorScheme();
    const ChartGeometry g = chartGeometry(s_, self.rect);
    const QColor axisText = Color::secondary.resolve(scheme);
    const QColor gridColor = Color::primary.opacity(0.1).resolve(scheme);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Grid.
    p.setPen(QPen(gridColor, 0.5));
    for (double v : g.yTicks) {
      const qreal y = g.map(0, v).y();
      p.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.right(), y));
    }
    for (double t : g.xTicks) {
      const qreal x = g.map(t, 0).x();
      p.drawLine(QPointF(x, g.plot.top()), QPointF(x, g.plot.bottom()));
    }
    // Marks.
    std::vector<QPointF> pts;
    for (const auto& pt : s_.points)
      if (std::isfinite(pt.x) && std::isfinite(pt.y)) pts.push_back(g.map(pt.x, pt.y));
    if (pts.size() >= 2) {
      QPainterPath line = seriesPath(pts, s_.interpolation);
      const qreal base = g.map(0, std::clamp(0.0, g.yMin, g.yMax)).y();
      QPainterPath area = line;
      area.lineTo(pts.back().x(), base);
      area.lineTo(pts.front().x(), base);
      area.closeSubpath();
      QRectF areaBounds(g.plot.left(), g.plot.top(), g.plot.width(), base - g.plot.top());
      // The gradient runs over the area's own height, top to bottom.
      QRectF ab = area.boundingRect();
      areaBounds.setTop(ab.top());
      p.fillPath(area, s_.areaFill.brush(areaBounds, scheme));
      QPen lp(s_.lineColor.resolve(scheme), s_.lineWidth, Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
      p.strokePath(line, lp);
    } else if (pts.size() == 1) {
      p.setPen(Qt::NoPen);
      p.setBrush(s_.lineColor.resolve(scheme));
      p.drawEllipse(pts[0], s_.lineWidth, s_.lineWidth);
    }
    // Rule and its annotation.
    if (s_.rule && g.ruleY) {
      QPen rp(s_.rule->color.resolve(scheme), s_.rule->stroke.lineWidth);
      rp.setCapStyle(Qt::FlatCap);
      if (!s_.rule->stroke.dash.empty() && s_.rule->stroke.lineWidth > 0) {
        QVector<qreal> d;
        for (qreal x : s_.rule->stroke.dash) d.push_back(x / s_.rule->stroke.lineWidth);
        if (d.size() % 2) d.push_back(d.back());
        rp.setDashPattern(d);
        rp.setDashOffset(s_.rule->stroke.dashPhase / s_.rule->stroke.lineWidth);
      }
      p.setPen(rp);
      p.drawLine(QPointF(g.plot.left(), *g.ruleY), QPointF(g.plot.right(), *g.ruleY));
      const auto t = layoutText(s_.rule->annotation, s_.rule->annotationFont, std::nullopt,
                                std::nullopt, 1);
      drawText(p, t, *g.ruleLabel, TextAlignment::leading,
               s_.rule->annotationColor.resolve(scheme));
    }
    // Axes.
    const qreal lh = lineHeight(s_.axisFont);
    for (double v : g.yTicks) {
      const auto t = layoutText(valueText(s_, v), s_.axisFont, std::nullopt, std::nullopt, 1);
      const qreal y = g.map(0, v).y() - lh / 2;
      drawText(p, t, QRectF(g.plot.right() + 6, y, t.size.width(), lh), TextAlignment::leading,
               axisText);
    }
    for (double x : g.xTicks) {
      const auto t = layoutText(timeText(x), s_.axisFont, std::nullopt, std::nullopt, 1);
      qreal cx = g.map(x, 0).x() - t.size.width() / 2;
      cx = std::clamp(cx, self.rect.left(), std::max(self.rect.left(), g.plot.right() - t.size.width()));
      drawText(p, t, QRectF(cx, g.plot.bottom() + 4, t.size.width(), lh), TextAlignment::leading,
               axisText);
    }
    p.restore();
  }

 private:
  ChartSpec s_;
};

}  // namespace

View chart(ChartSpec spec) { return View(std::make_shared<ChartNode>(std::move(spec))); }

}  // namespace orvel::ui

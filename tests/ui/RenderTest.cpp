// Pictures: renders samples to PNG (look at them after a change) and checks
// that the basics of drawing land where the layout put them.
#include "Sample.h"
#include "ui/Pictures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <limits>

namespace orvel::ui {
namespace {

class RenderTest : public ::testing::Test {
  protected:
    static QString out(const QString& name) {
        QDir().mkpath(QStringLiteral(ORVEL_BINARY_DIR "/ui-pictures"));
        return QStringLiteral(ORVEL_BINARY_DIR "/ui-pictures/") + name;
    }
};

TEST_F(RenderTest, DashboardSampleInBothSchemes) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        View v = sample::dashboard(1000)
                     .fixedSize(false, true)
                     .padding(14)
                     .frame(FlexFrame{.maxWidth = kInfinity,
                                      .maxHeight = kInfinity,
                                      .alignment = Alignment::topLeading()})
                     .background(Color::windowBackground);
        QImage img = render(v, QSizeF(1028, 560), 2.0, scheme);
        ASSERT_EQ(img.size(), QSize(2056, 1120));
        const QString name =
            scheme == ColorScheme::dark ? "dashboard-dark.png" : "dashboard-light.png";
        EXPECT_TRUE(img.save(out(name)));
        // The window background shows at the bottom-right corner.
        QColor corner = img.pixelColor(img.width() - 2, img.height() - 2);
        EXPECT_EQ(corner, Color::windowBackground.resolve(scheme));
    }
}

TEST_F(RenderTest, ColourSchemeReplacedForASubtree) {
    View v = hstack(VAlign::center, 0,
                    {View(Color::windowBackground).frame(50, 20),
                     View(Color::windowBackground).frame(50, 20).colorScheme(ColorScheme::dark),
                     View(Color::red.opacity(0.5)).frame(50, 20)});
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        QImage img = render(v, QSizeF(150, 20), 1.0, scheme);
        EXPECT_EQ(img.pixelColor(25, 10), Color::windowBackground.resolve(scheme));
        EXPECT_EQ(img.pixelColor(75, 10), Color::windowBackground.resolve(ColorScheme::dark));
        EXPECT_NEAR(img.pixelColor(125, 10).alphaF(), 0.5, 0.01);
    }
    // Named colours differ between the schemes; opacity multiplies alpha.
    EXPECT_NE(Color::blue.resolve(ColorScheme::light), Color::blue.resolve(ColorScheme::dark));
    EXPECT_EQ(Color::accent, Color::blue);
    EXPECT_NEAR(Color::secondary.opacity(0.5).resolve(ColorScheme::light).alphaF(), 0.25, 1e-3);
    EXPECT_EQ(Color::gray(0.155).resolve(ColorScheme::dark).red(), 40);
}

// Large shapes are drawn from pieces of a small picture of themselves; what lands on the
// device must be what drawing the outline gives, wherever the edges fall within their pixels.
TEST_F(RenderTest, ShapesDrawnFromPiecesMatchTheirOutlines) {
    struct Case {
        const char* name;
        Shape shape;
        int mode;  // 0 fill, 1 stroke, 2 stroke inside the edge
        qreal line;
    };
    const Case cases[] = {
        {"smooth card", roundedRectangle(12), 0, 0},
        {"smooth border", roundedRectangle(12), 2, 1},
        {"circular corners", roundedRectangle(7, CornerStyle::circular), 0, 0},
        {"centred stroke", roundedRectangle(13), 1, 2},
        {"capsule bar", capsule(), 0, 0},
        {"rectangle", rectangle(), 0, 0},
        {"rectangle border", rectangle(), 2, 1.5},
    };
    struct Placement {
        QRectF rect;
        qreal dpr, scale;
    };
    const Placement placements[] = {
        {{10, 12, 300, 170}, 1, 1},
        {{10.3, 12.7, 301.45, 173.6}, 1, 1},
        {{10.3, 12.7, 301.45, 9.5}, 2, 1},
        {{7.25, 3.5, 280.2, 150.9}, 2, 1},
        {{10.3, 12.7, 301.45, 173.6}, 1, 0.9},
    };
    const QSizeF canvas(330, 200);
    const QColor color = QColor::fromRgbF(0.2f, 0.5f, 0.9f, 0.6f);
    for (const Case& c : cases)
        for (const Placement& at : placements) {
            const Paint paint{Color(color)};
            const View shape = c.mode == 0 ? c.shape.fill(paint)
                               : c.mode == 1
                                   ? c.shape.stroke(paint, StrokeStyle{c.line, {}, 0})
                                   : c.shape.strokeBorder(paint, StrokeStyle{c.line, {}, 0});
            const View placed = shape.frame(at.rect.width(), at.rect.height())
                                    .padding(EdgeInsets{at.rect.top(), at.rect.left(), 0, 0})
                                    .scaleEffect(at.scale, UnitPoint::topLeading())
                                    .frame(FlexFrame{.maxWidth = kInfinity,
                                                     .maxHeight = kInfinity,
                                                     .alignment = Alignment::topLeading()});
            const QImage drawn = render(placed, canvas, at.dpr, ColorScheme::light);

            QImage outline(drawn.size(), QImage::Format_ARGB32_Premultiplied);
            outline.setDevicePixelRatio(at.dpr);
            outline.fill(Qt::transparent);
            {
                QPainter p(&outline);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(at.scale, at.scale);
                QRectF r = at.rect;
                if (c.mode == 2) r.adjust(c.line / 2, c.line / 2, -c.line / 2, -c.line / 2);
                if (c.mode == 0) {
                    p.fillPath(c.shape.path(r), color);
                } else {
                    QPen pen(color, c.line);
                    pen.setCapStyle(Qt::FlatCap);
                    pen.setJoinStyle(Qt::MiterJoin);
                    p.setPen(pen);
                    p.drawPath(c.shape.path(r));
                }
            }
            int off = 0, worst = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb a = drawn.pixel(x, y), b = outline.pixel(x, y);
                    const int d =
                        std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    off += d > 0;
                    worst = std::max(worst, d);
                }
            // Rounding where a curve meets a side may move a level or a few, never more.
            EXPECT_LE(worst, 6) << c.name << " at " << at.rect.x() << "," << at.rect.y() << " dpr "
                                << at.dpr << " scale " << at.scale << ", " << off << " differ";
        }
}

// A drawing kept as a picture lands as it would have been drawn, wherever it falls within its
// pixels, and a changed drawing (another look) is not mistaken for the kept one.
// Drawn for a part of the window only (a repaint), a shape from pieces leaves out the pieces
// that miss it, and shows there exactly what the whole drawing shows: in the middle, on a
// side, across a corner, at 1× and 2× pixels.
TEST_F(RenderTest, ShapesFromPiecesRepaintWhatTheAreaShows) {
    const QRectF r(10.3, 12.7, 301.45, 173.6);
    const QColor color = QColor::fromRgbF(0.2f, 0.5f, 0.9f, 0.6f);
    const std::uint64_t look = 0x5eed;
    auto paint = [&](QPainter& q, const QRectF& at) {
        q.setRenderHint(QPainter::Antialiasing);
        q.fillPath(roundedRectangle(12).path(at), color);
    };
    for (const qreal dpr : {1.0, 2.0})
        for (const QRect logical :
             {QRect(140, 80, 30, 12), QRect(100, 8, 40, 10), QRect(4, 6, 24, 22)}) {
            SCOPED_TRACE(testing::Message() << dpr << " " << logical.x() << "," << logical.y());
            auto canvas = [&] {
                QImage image(QSize(330, 200) * dpr, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(Qt::transparent);
                return image;
            };
            QImage whole = canvas(), part = canvas();
            {
                QPainter p(&whole);
                ASSERT_TRUE(drawFromPieces(p, r, 12 * 1.53, 0, look, paint));
            }
            const QRegion area(QRect(logical.topLeft() * dpr, logical.size() * dpr));
            {
                QPainter p(&part);
                p.setClipRect(logical);
                ASSERT_TRUE(drawFromPieces(p, r, 12 * 1.53, 0, look, paint, &area));
            }
            int differ = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x) {
                    const QRgb expected = area.contains(QPoint(x, y)) ? whole.pixel(x, y) : QRgb(0);
                    differ += part.pixel(x, y) != expected;
                }
            EXPECT_EQ(differ, 0);
        }
}

TEST_F(RenderTest, DrawingsThroughPicturesMatchDrawingDirectly) {
    auto paint = [](qreal bend) {
        return [bend](QPainter& p, const QRectF& r) {
            QPainterPath curve(r.bottomLeft());
            curve.cubicTo(r.center() + QPointF(0, bend), r.center(), r.topRight());
            QLinearGradient fill(r.topLeft(), r.bottomLeft());
            fill.setColorAt(0, QColor(60, 160, 80, 150));
            fill.setColorAt(1, Qt::transparent);
            p.fillPath(curve, fill);
            p.setPen(QPen(QColor(60, 160, 80), 1.5));
            p.drawPath(curve);
            p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
            p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        };
    };
    struct Placement {
        QRectF rect;
        qreal dpr, scale;
    };
    for (const Placement& at :
         {Placement{{10, 12, 200, 80}, 1, 1}, Placement{{10.3, 12.7, 201.45, 80.6}, 1, 1},
          Placement{{7.25, 3.5, 180.2, 70.9}, 2, 1},
          Placement{{10.3, 12.7, 201.45, 80.6}, 1, 0.9}}) {
        for (qreal bend : {20.0, -15.0}) {
            auto onto = [&](bool throughPicture) {
                QImage img(QSize(240, 110) * at.dpr, QImage::Format_ARGB32_Premultiplied);
                img.setDevicePixelRatio(at.dpr);
                img.fill(Qt::white);
                QPainter p(&img);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(at.scale, at.scale);
                if (!throughPicture)
                    paint(bend)(p, at.rect);
                else
                    EXPECT_TRUE(
                        drawThroughPicture(p, at.rect, 1, std::uint64_t(bend + 100), paint(bend)));
                return img;
            };
            const QImage direct = onto(false), kept = onto(true);
            int worst = 0;
            for (int y = 0; y < direct.height(); ++y)
                for (int x = 0; x < direct.width(); ++x) {
                    const QRgb a = direct.pixel(x, y), b = kept.pixel(x, y);
                    worst =
                        std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                }
            // Blending in two steps rounds twice: a level or two.
            EXPECT_LE(worst, 3) << at.rect.x() << " dpr " << at.dpr << " scale " << at.scale
                                << " bend " << bend;
        }
    }
}

// What a picture cannot stand for is left to direct drawing: too large, not finite, rotated.
TEST_F(RenderTest, DrawingsNoPictureCanHoldAreLeftToDrawing) {
    QImage img(QSize(50, 50), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    int painted = 0;
    auto paint = [&](QPainter&, const QRectF&) { ++painted; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(drawThroughPicture(p, QRectF(0, 0, 20000, 20000), 0, 1, paint));
    EXPECT_FALSE(drawThroughPicture(p, QRectF(0, 0, kInfinity, 10), 0, 2, paint));
    EXPECT_FALSE(drawThroughPicture(p, QRectF(nan, 0, 10, 10), 0, 3, paint));
    EXPECT_FALSE(drawFromPieces(p, QRectF(0, 0, 1e12, 1e12), 12, 0, 4, paint));
    p.rotate(10);
    EXPECT_FALSE(drawThroughPicture(p, QRectF(0, 0, 20, 20), 0, 5, paint));
    EXPECT_EQ(painted, 0);
}

// A rounded clip over a tracked tree is drawn in bands clipped to rectangles and corners
// clipped to the outline; the picture is the one one clip to the outline gives.
TEST_F(RenderTest, RoundedClipInBandsMatchesClippingToTheOutline) {
    const View v = View(Color::blue.opacity(0.7))
                       .overlay(View(Color::red).frame(40, 40), Alignment::topLeading())
                       .overlay(text("Заряд батареи"), Alignment::bottomTrailing())
                       .clipShape(roundedRectangle(13))
                       .frame(300, 200)
                       .padding(10);
    const QSizeF size(320, 220);
    for (qreal dpr : {1.0, 2.0}) {
        const QImage bands = render(v, size, dpr, ColorScheme::light);
        QImage outline(bands.size(), QImage::Format_ARGB32_Premultiplied);
        outline.setDevicePixelRatio(dpr);
        outline.fill(Qt::transparent);
        {
            LayoutContext ctx;
            Environment env;
            const Placed root = ctx.layoutRoot(v, size, env);  // untracked: one clip
            QPainter p(&outline);
            p.setRenderHint(QPainter::Antialiasing);
            DrawContext dc;
            draw(p, root, dc);
        }
        int worst = 0;
        for (int y = 0; y < bands.height(); ++y)
            for (int x = 0; x < bands.width(); ++x) {
                const QRgb a = bands.pixel(x, y), b = outline.pixel(x, y);
                worst =
                    std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        // A fill under a rectangle clip rounds apart from one under spans: a level at most.
        EXPECT_LE(worst, 1) << dpr;
        EXPECT_EQ(qAlpha(bands.pixel(QPoint(11, 11) * dpr)), 0) << "the corner is clipped";
        EXPECT_EQ(QColor(bands.pixel(QPoint(30, 30) * dpr)),
                  Color::red.resolve(ColorScheme::light));
    }
}

TEST_F(RenderTest, StrokeBorderStaysInsideTheShape) {
    View v = roundedRectangle(12).strokeBorder(Color::black, StrokeStyle{2}).frame(100, 60);
    QImage img = render(v, QSizeF(100, 60), 1.0);
    EXPECT_GT(img.pixelColor(50, 0).alpha(), 200);  // the top edge is drawn fully inside
    EXPECT_GT(img.pixelColor(50, 1).alpha(), 200);
    EXPECT_EQ(img.pixelColor(50, 3).alpha(), 0);  // and only 2 points deep
    EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0);   // the corner is rounded off
}

TEST_F(RenderTest, CompactPanelWithBridgedButton) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        QImage img = render(sample::compactPanel(), QSizeF(394, 406), 2.0, scheme);
        if (scheme == ColorScheme::light) {
            EXPECT_TRUE(render(sample::compactPanel(), QSizeF(394, 406), 1.0, scheme)
                            .save(out("compact-light-1x.png")));
        }
        const QString name = scheme == ColorScheme::dark ? "compact-dark.png" : "compact-light.png";
        EXPECT_TRUE(img.save(out(name)));
        // Corners are clipped by the rounded panel shape.
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(img.pixelColor(img.width() / 2, 4).alpha(), 255);
    }
}

// The width of the stem of "1" as drawn: the text colour's share summed across a row in the
// lower half of the glyph. Light and dark text must come out equally heavy.
TEST_F(RenderTest, TextWeighsTheSameInBothSchemes) {
    for (const qreal dpr : {1.0, 2.0}) {
        for (const Weight weight : {Weight::regular, Weight::semibold}) {
            View v = text(QStringLiteral("1"))
                         .font(Font::system(15, weight))
                         .foreground(Color::primary)
                         .frame(30, 24)
                         .background(Color::windowBackground);
            double widths[2] = {};
            for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
                const QImage img = render(v, QSizeF(30, 24), dpr, scheme);
                const QColor bg = Color::windowBackground.resolve(scheme);
                const QColor fg = Color::primary.resolve(scheme);
                double sum = 0;
                int rows = 0;
                for (int y = int(img.height() * 0.55); y < int(img.height() * 0.7); ++y, ++rows)
                    for (int x = 0; x < img.width(); ++x)
                        sum += std::clamp(double(img.pixelColor(x, y).redF() - bg.redF()) /
                                              (fg.redF() - bg.redF()),
                                          0.0, 1.0);
                widths[scheme == ColorScheme::dark] = sum / rows;
            }
            SCOPED_TRACE(testing::Message() << "dpr " << dpr << " weight " << int(weight));
            EXPECT_GT(widths[0], 1.0 * dpr);
            EXPECT_NEAR(widths[0], widths[1], 0.05 * dpr);
        }
    }
}

}  // namespace
}  // namespace orvel::ui

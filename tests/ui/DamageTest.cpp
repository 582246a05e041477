// Repainting only what changed: the host's damage list after a change of the
// tree or of the pointer, and pictures painted piece by piece against whole ones.
#include "../support/Pictures.h"
#include "Sample.h"
#include "ui/Ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

namespace orvel::ui {
namespace {

// What the sample board shows; each test changes some of it.
struct Board {
    // The defaults are the starting state: a test changes fields and builds again, so what differs
    // from these values is what should be repainted.
    QString power = QStringLiteral("10,5 Вт");
    QString voltage = QStringLiteral("12,41 В");
    QString cycles = QStringLiteral("312");
    Color powerColor = Color::orange;
    double health = 0.914;
    // When false the row's place is taken by an empty View; when true the left card gains a third
    // row and grows, which moves what lies below it.
    bool extraRow = false;
    double chartShift = 0;
};

// Builds the whole tree anew from b. A rebuilt board therefore has to be recognised as unchanged
// by what it shows, because its views are not the same values as last time.
View board(const Board& b) {
    auto live = sample::card(
        QStringLiteral("Сейчас"), QStringLiteral("waveform.path.ecg"),
        vstack(
            HAlign::leading, 6,
            {sample::row(QStringLiteral("Напряжение"), b.voltage),
             sample::row(QStringLiteral("Мощность"), b.power, std::nullopt, b.powerColor),
             b.extraRow ? sample::row(QStringLiteral("Ток"), QStringLiteral("−0,85 А")) : View()}));
    auto health = sample::card(QStringLiteral("Здоровье"), QStringLiteral("heart"),
                               vstack(HAlign::leading, 8,
                                      {sample::bar(b.health, Color::green),
                                       sample::row(QStringLiteral("Циклы"), b.cycles)}));
    ChartSpec config;
    config.points = sample::samplePoints();
    // The same shift goes to each point, so the curve keeps its shape while its place against the
    // value axis changes.
    for (auto& p : config.points) p.y += b.chartShift;
    config.valueLabel = [](double v) { return QString::number(v, 'f', 0) + QStringLiteral(" Вт"); };
    auto chartCard = sample::card(QStringLiteral("Расход"), QStringLiteral("chart.xyaxis.line"),
                                  chart(config).frame(std::nullopt, 90));
    // The unbounded frame fills the host and pins the cards to its top-leading corner, so a card
    // that changes size does not re-centre the others. The background comes after the frame and
    // thus covers the host's full area.
    return vstack(HAlign::leading, 10, {hstack(VAlign::top, 10, {live, health}), chartCard})
        .padding(12)
        .frame(FlexFrame{
            .maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()})
        .background(Color::windowBackground);
}

// In points. At the scale of 2.0 used by the picture tests this makes images of 1120 by 660
// pixels.
constexpr QSize kSize{560, 330};

class DamageTest : public ::testing::Test {
  protected:
};

// Collects the frames of text nodes in the root's coordinates. A node's own rect lacks the
// transforms above it, so mapRect is needed before comparing it with damage, which is given in the
// host's coordinates.
std::vector<QRectF> textFrames(const Placed& root) {
    std::vector<QRectF> out;
    visit(root, [&](const Placed& n, const QTransform& t) {
        if (n.node->role() == NodeRole::text) out.push_back(t.mapRect(n.rect));
    });
    return out;
}

TEST_F(DamageTest, OneValueRepaintsOnlyItsOwnRegion) {
    struct Case {
        const char* name;
        void (*change)(Board&);
        QString shown;  // the text that changed, as shown after the change
    };
    // The colour case keeps the old string in its last field: the text is looked up by what it
    // shows after the change, and there only its colour differs.
    const Case cases[] = {
        {"value text", [](Board& b) { b.power = QStringLiteral("11,2 Вт"); }, "11,2 Вт"},
        {"value colour", [](Board& b) { b.powerColor = Color::red; }, "10,5 Вт"},
        {"value in another card", [](Board& b) { b.cycles = QStringLiteral("318"); }, "318"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        // The builder holds b by reference, so changing b and calling rebuildNow is enough to show
        // the new state.
        HostingView host([&] { return board(b); });
        host.resize(kSize);
        host.rebuildNow();
        // The first build has nothing to compare with and must report the whole host as one
        // rectangle. This also proves that the later, small damage replaces this list and is not
        // added to it.
        ASSERT_EQ(host.lastDamage(), std::vector<QRect>{QRect(QPoint(), kSize)});
        // Taken before the change, since the rebuild replaces the tree and the old positions would
        // be lost.
        const auto before = textFrames(*host.layoutTree());

        c.change(b);
        host.rebuildNow();
        const auto damage = host.lastDamage();
        // A single rectangle is expected even when the new string has another width than the old
        // one; the size check also guards damage[0] below.
        ASSERT_EQ(damage.size(), 1u);
        const auto frame = frameOf(*host.layoutTree(), c.shown);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(QRectF(damage[0]).contains(*frame)) << "the new value is painted";
        // Nothing else is touched: no other text, and only a few points of margin.
        for (const QRectF& other : textFrames(*host.layoutTree())) {
            // Texts are told apart by their frames alone. Shrinking a neighbour by 2 points on
            // each side lets the damage run up to 2 points into it, which leaves room for margins
            // and rounding outwards.
            if (other != *frame) {
                EXPECT_FALSE(QRectF(damage[0]).intersects(other.adjusted(2, 2, -2, -2)));
            }
        }
        for (const QRectF& old : before) {
            // An old frame that overlaps the new value is taken for the value's own former place
            // and skipped. The remaining old places must stay untouched.
            if (!old.intersects(*frame) && old != *frame) {
                EXPECT_FALSE(QRectF(damage[0]).intersects(old.adjusted(2, 2, -2, -2)));
            }
        }
        // The bound is 3200 square points out of 560 × 330 = 184800, less than 2 % of the board.
        EXPECT_LT(damage[0].width() * damage[0].height(), 40 * 80);
    }
}

TEST_F(DamageTest, NothingChangedNothingRepainted) {
    Board b;
    HostingView host([&] { return board(b); });
    host.resize(kSize);
    host.rebuildNow();
    // The second build makes a new tree from the same b; equal content must give an empty list,
    // not a repeat of the first full repaint.
    host.rebuildNow();
    EXPECT_TRUE(host.lastDamage().empty());
}

TEST_F(DamageTest, HoverRepaintsOnlyTheButton) {
    HostingView host([] {
        return vstack(HAlign::leading, 20,
                      {text("Заголовок"),
                       button(
                           "Выйти", [] {}, ButtonStyle::borderless),
                       text("Подвал")})
            .padding(20);
    });
    host.resize(300, 200);
    host.rebuildNow();
    const auto button = frameOf(*host.layoutTree(), "Выйти");
    ASSERT_TRUE(button);
    // A move with no button held is a plain hover. sendEvent delivers it before returning, so the
    // damage can be read without running the event loop.
    QMouseEvent move(QEvent::MouseMove, button->center(), host.mapToGlobal(button->center()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&host, &move);
    ASSERT_EQ(host.lastDamage().size(), 1u);
    const QRect d = host.lastDamage()[0];
    EXPECT_TRUE(QRectF(d).contains(*button));
    // The column's spacing of 20 points separates the button from both texts, so a margin of a few
    // points round the button still misses them.
    EXPECT_FALSE(QRectF(d).intersects(*frameOf(*host.layoutTree(), "Заголовок")));
    EXPECT_FALSE(QRectF(d).intersects(*frameOf(*host.layoutTree(), "Подвал")));
}

// Pictures painted piece by piece must equal pictures painted whole, pixel for
// pixel, whatever the sequence of changes before.
TEST_F(DamageTest, PartialUpdatesPaintWhatAWholeRenderPaints) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // One picture lives through the whole sequence, so an area that some step forgets to
        // repaint stays stale and shows up in the comparison of that step or a later one.
        RetainedPicture picture(kSize, 2.0, scheme);
        Board b;
        // Steps add up, as b is never reset: "several" starts from the power 9,8 Вт, the longer
        // voltage, the red colour and the extra row, and takes that row away again.
        const std::vector<std::pair<const char*, void (*)(Board&)>> steps = {
            {"first", [](Board&) {}},
            {"value", [](Board& b) { b.power = QStringLiteral("9,8 Вт"); }},
            {"longer value", [](Board& b) { b.voltage = QStringLiteral("12,413 В"); }},
            {"colour", [](Board& b) { b.powerColor = Color::red; }},
            {"bar", [](Board& b) { b.health = 0.52; }},
            {"chart", [](Board& b) { b.chartShift = 0.7; }},
            {"row added", [](Board& b) { b.extraRow = true; }},
            {"several",
             [](Board& b) {
                 b.cycles = QStringLiteral("313");
                 b.power = QStringLiteral("10,0 Вт");
                 b.extraRow = false;
             }},
            {"unchanged", [](Board&) {}},
        };
        for (const auto& [name, change] : steps) {
            SCOPED_TRACE(name);
            change(b);
            picture.show(board(b));
            // The reference is drawn from its own freshly built board, without any memory of
            // earlier steps.
            const QImage whole = render(board(b), kSize, 2.0, scheme);
            ASSERT_EQ(picture.image().size(), whole.size());
            EXPECT_EQ(testing::differingPixels(picture.image(), whole), 0);
        }
    }
}

// Parts that stay the same values from frame to frame keep their layout, and their drawing is
// not looked at again; what holds them may change around them all the same.
TEST_F(DamageTest, KeptPartsRepaintWhenWhatHoldsThemChanges) {
    const Board b;
    // Built once and reused in each frame below, so the very same value comes back while its
    // wrappers are made anew.
    const View kept = board(b);
    const View value = text(QStringLiteral("Значение"));
    struct Frame {
        const char* name;
        qreal opacity = 1, scale = 1;
        bool valueShown = false;
        // Set when the frame repeats the one before it; then nothing at all may be painted.
        bool unchanged = false;
    };
    // The order matters: each entry is judged against the picture the previous one left. "as
    // first" has to undo the scale and remove the value in a single step.
    const Frame frames[] = {
        {"first"},
        {"again", 1, 1, false, true},
        {"faded", 0.5},
        {"faded again", 0.5, 1, false, true},
        {"faded and a value beside", 0.5, 1, true},
        {"opaque", 1, 1, true},
        {"smaller", 1, 0.8, true},
        {"smaller again", 1, 0.8, true, true},
        {"as first"},
    };
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        RetainedPicture picture(kSize, 2.0, scheme);
        for (const Frame& f : frames) {
            SCOPED_TRACE(f.name);
            // Opacity and scale sit outside the kept part. If keeping it also skipped a look at
            // these wrappers, "faded" would leave the opaque picture standing.
            const View v =
                zstack(Alignment::bottomTrailing(),
                       {kept.opacity(f.opacity).scaleEffect(f.scale, UnitPoint::topLeading()),
                        f.valueShown ? value.padding(8) : View()});
            const std::vector<QRect> painted = picture.show(v);
            EXPECT_EQ(testing::differingPixels(picture.image(), render(v, kSize, 2.0, scheme)), 0);
            if (f.unchanged) {
                EXPECT_TRUE(painted.empty());
            }
        }
    }
}

TEST_F(DamageTest, PartialUpdatesPaintOnlyTheChangedPart) {
    RetainedPicture picture(kSize, 2.0);
    Board b;
    // Paints everything once; its result is ignored because the next call is the one measured.
    picture.show(board(b));
    b.cycles = QStringLiteral("313");
    const auto painted = picture.show(board(b));
    ASSERT_EQ(painted.size(), 1u);
    // A fiftieth of the board's area is 184800 / 50 = 3696, room for one short value but not for a
    // card.
    EXPECT_LT(painted[0].width() * painted[0].height(), kSize.width() * kSize.height() / 50);
}

}  // namespace
}  // namespace orvel::ui

// Layout results (frames) on the pinned Inter font.
#include "ui/LayoutCache.h"
#include "ui/Nodes.h"
#include "ui/TextEngine.h"
#include "ui/Ui.h"

#include <gtest/gtest.h>

#include <vector>

#include <QPainter>

namespace orvel::ui {
namespace {

// Helpers that put a view at a known origin and look frames up by name, so that the expected
// values can be written as plain distances from the corner.
class LayoutTest : public ::testing::Test {
  protected:
    // Lays `v` out pinned to the top-leading corner of a `size` canvas.
    static LayoutResult pinned(const View& v, QSizeF size = {400, 400}) {
        // The frame takes the whole canvas and holds the view in its corner. Without it the
        // position would depend on how the root places content smaller than the canvas.
        return layout(v.frame(FlexFrame{.maxWidth = kInfinity,
                                        .maxHeight = kInfinity,
                                        .alignment = Alignment::topLeading()}),
                      size);
    }
    static QRectF at(const LayoutResult& r, const char* name) {
        auto f = frameOf(r.root, QString::fromUtf8(name));
        // A missing name is reported as a failure but does not stop the test: the empty rectangle
        // returned next avoids reading an empty optional.
        EXPECT_TRUE(f.has_value()) << name;
        return f.value_or(QRectF());
    }
    // A fixed-size block, named for lookups.
    static View box(const char* name, qreal w, qreal h) {
        // An empty view given a size, so its measurements do not depend on fonts. The label goes
        // on last and therefore names the framed block.
        return emptyView().frame(w, h).accessibilityLabel(QString::fromUtf8(name));
    }
    // Ascent and line height are read from the shaped font, not written down as numbers, so the
    // expectations follow the font's metrics.
    static qreal ascent(const Font& f) { return shapeText(QStringLiteral("A"), f)->ascent; }
    static qreal lineHeight(const Font& f) {
        return shapeText(QStringLiteral("A"), f)->lineHeight();
    }
};

// A table started at a remembered size, then grown past it, then reused for another pass,
// answers every key of the current pass and none of the previous one.
TEST_F(LayoutTest, PassTableKeepsOnlyTheCurrentPassAcrossGrowth) {
    // Tables for 16 and 64 must grow while 500 entries go in; the one for 4096 has room from the
    // start.
    for (std::size_t reserve : {std::size_t(16), std::size_t(64), std::size_t(4096)}) {
        detail::PassCache<QSizeF> t(reserve);
        // The ints just provide distinct addresses for the keys; their values are never read.
        int nodes[500];
        auto key = [&](int i, qreal w) { return detail::PassKey{&nodes[i], nullptr, w, -1}; };
        for (int i = 0; i < 500; ++i) t.insert(key(i, i), QSizeF(i, 2 * i));
        for (int i = 0; i < 500; ++i) {
            const QSizeF* hit = t.find(key(i, i));
            ASSERT_NE(hit, nullptr) << reserve << " " << i;
            EXPECT_EQ(*hit, QSizeF(i, 2 * i));
            // A key differing by half a point in width must miss. No such key was stored, since
            // the widths inserted are whole numbers.
            EXPECT_EQ(t.find(key(i, i + 0.5)), nullptr);
        }
        t.clear();
        EXPECT_EQ(t.find(key(7, 7)), nullptr) << reserve;
        // The key held (7, 14) before clear, so getting (1, 1) shows that the new entry is found
        // and not a leftover.
        t.insert(key(7, 7), QSizeF(1, 1));
        ASSERT_NE(t.find(key(7, 7)), nullptr);
        EXPECT_EQ(*t.find(key(7, 7)), QSizeF(1, 1));
    }
}

// A pass finds what the pass before it stored or used, and nothing older; growing keeps both
// passes' results; a value nobody can find any more is let go.
TEST_F(LayoutTest, PassTableCarriesTheLastPassOnly) {
    for (std::size_t reserve : {std::size_t(16), std::size_t(4096)}) {
        SCOPED_TRACE(reserve);
        // Shared pointers as values make it visible, through use_count, when the table really
        // releases an entry and not merely stops finding it.
        detail::PassCache<std::shared_ptr<int>> t(reserve);
        int nodes[600];
        auto key = [&](int i) { return detail::PassKey{&nodes[i], nullptr, 1, -1}; };
        auto kept = std::make_shared<int>(1), dropped = std::make_shared<int>(2);
        t.insert(key(0), kept);
        t.insert(key(1), dropped);

        t.nextPass();  // uses 0 only, and grows
        // Looking an entry up counts as using it, and that is what carries key 0 into the next
        // pass. Key 1 is deliberately not looked up.
        ASSERT_NE(t.find(key(0)), nullptr);
        for (int i = 2; i < 600; ++i) t.insert(key(i), std::make_shared<int>(i));
        // One owner is the local variable and the other the table: an entry of the last pass has
        // to stay until the current pass ends, as it may still be asked for.
        EXPECT_EQ(dropped.use_count(), 2) << "still findable in this pass";

        // Key 0 was used and key 599 stored in the pass now ending, so both remain. Key 1 was
        // neither, and the table must give up its share.
        t.nextPass();
        ASSERT_NE(t.find(key(0)), nullptr);
        EXPECT_EQ(**t.find(key(0)), 1);
        EXPECT_EQ(t.find(key(1)), nullptr);
        EXPECT_EQ(dropped.use_count(), 1);
        ASSERT_NE(t.find(key(599)), nullptr);
        EXPECT_EQ(**t.find(key(599)), 599);

        t.clear();
        EXPECT_EQ(t.find(key(0)), nullptr);
        // clear also drops entries carried over from earlier passes, leaving the local variable as
        // the sole owner.
        EXPECT_EQ(kept.use_count(), 1);
    }
}

// After one large pass, passes that use a few of its results shrink the table back, and
// every result still in use is found through the shrinking and the growing after it.
TEST_F(LayoutTest, PassTableShrinksBackAfterALargePass) {
    detail::PassCache<QSizeF> t(256);
    // Static storage keeps 6000 ints off the stack. As before, only their addresses matter.
    static int nodes[6000];
    auto key = [&](int i) { return detail::PassKey{&nodes[i], nullptr, 1, -1}; };
    for (int i = 0; i < 6000; ++i) t.insert(key(i), QSizeF(i, i));
    const std::size_t grown = t.slotCount();
    ASSERT_GE(grown, std::size_t(8192));

    t.nextPass();
    // This pass touches the keys 0, 7, 14 up to 273, forty in all. The full 6000 stay findable
    // during it, being results of the pass before.
    for (int i = 0; i < 40; ++i) ASSERT_NE(t.find(key(i * 7)), nullptr);
    t.nextPass();  // only the forty are live now
    // With 8192 slots after growth, for example, fewer than 1024 may remain.
    EXPECT_LT(t.slotCount(), grown / 8);
    // Shrinking stops at the size the table was created with, so ordinary passes do not have to
    // grow it again from nothing.
    EXPECT_GE(t.slotCount(), std::size_t(256));
    for (int i = 0; i < 6000; ++i) {
        const QSizeF* hit = t.find(key(i));
        // Multiples of 7 below 280 are exactly the forty keys used above.
        if (i % 7 == 0 && i < 280) {
            ASSERT_NE(hit, nullptr) << i;
            EXPECT_EQ(*hit, QSizeF(i, i));
        } else {
            EXPECT_EQ(hit, nullptr) << i;
        }
    }
    // Grows the table again. Forty of these keys are still stored with (i, i), so the new value
    // must win over the carried one.
    for (int i = 0; i < 6000; ++i) t.insert(key(i), QSizeF(-i, i));
    for (int i = 0; i < 6000; ++i) ASSERT_EQ(*t.find(key(i)), QSizeF(-i, i)) << i;
}

// Passes that hand on their results lay out exactly what fresh passes do, whatever changed
// in between: the content, the environment above a kept subtree, the size.
TEST_F(LayoutTest, PassesWithMemoryLayOutWhatFreshPassesDo) {
    // Counts calls of the custom layout's place callback, which tells whether the kept part was
    // placed again or taken over from the previous tree.
    int placed = 0;
    const View counted = customLayout(
        CustomLayout{[](const Proposal&, LayoutSubviews&) { return QSizeF(20, 4); },
                     [&](const QRectF&, const Proposal&, LayoutSubviews&) { ++placed; }},
        {});
    // Made once outside the loop, so each step's new root holds the same value. Its labels and
    // fixed box give it content that reacts to fonts and content that does not.
    const View kept = vstack(HAlign::leading, 3,
                             {text("Напряжение").accessibilityLabel("label"),
                              text("12,41 В").font(Font::system(20)).accessibilityLabel("value"),
                              box("bar", 60, 5), counted});
    struct Step {
        const char* name;
        QString value;
        Font font;
        QSizeF size;
    };
    // One thing changes per step: the text beside the kept part, the font inherited from above, or
    // the width. A result reused in spite of a changed font or width would give frames other than
    // the fresh pass.
    const Step steps[] = {
        {"first", "9,8 Вт", Font::body(), {400, 300}},
        {"value", "10,25 Вт", Font::body(), {400, 300}},
        {"font above the kept part", "10,25 Вт", Font::system(17, Weight::bold), {400, 300}},
        {"back", "10,25 Вт", Font::body(), {400, 300}},
        {"narrow", "10,25 Вт", Font::body(), {90, 300}},
        {"unchanged", "10,25 Вт", Font::body(), {90, 300}},
    };
    auto frames = [](const Placed& root) {
        // Ids are compared along with the rectangles, so reuse must not alter the identity of
        // nodes either.
        std::vector<std::pair<QRectF, std::uint64_t>> out;
        visit(root, [&](const Placed& n, const QTransform& t) {
            out.emplace_back(t.mapRect(n.rect), n.id);
        });
        return out;
    };
    // Outlives the contexts: a new context is made per step, and this object is what connects
    // them.
    LayoutMemory memory;
    std::vector<View> alive;  // fresh values each step, as a host builds them
    std::optional<Placed> previous;
    int placedBefore = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const View root = vstack(HAlign::leading, 6,
                                 {text(step.value).accessibilityLabel("changing"),
                                  hstack(VAlign::top, 4, {kept, text("мА")}).font(step.font)});
        // Holding the earlier roots means that no new node can get the address of a freed one and
        // be mistaken for it.
        alive.push_back(root);
        LayoutContext withMemory(&memory);
        // As a host does: the last tree lends what stayed in place.
        Placed a =
            withMemory.layoutRoot(root, step.size, Environment(), previous ? &*previous : nullptr);
        // The reference pass gets neither the memory nor the previous tree.
        const LayoutResult fresh = layout(root, step.size);
        EXPECT_EQ(frames(a), frames(fresh.root));
        previous = std::move(a);
        // The fresh pass places it once; the pass with the last tree does not.
        if (std::string(step.name) == "unchanged") {
            // The counter is shared by both passes of a step. One extra call is the fresh pass's
            // own, so the pass with memory added none.
            EXPECT_EQ(placed, placedBefore + 1) << "the kept part is placed again";
        }
        placedBefore = placed;
    }
}

// A view that comes back as the very same value is not measured again, nor are its readers'
// children built again; readers made anew (as a rebuilt view has them) read again.
TEST_F(LayoutTest, PassesWithMemoryMeasureAKeptViewOnce) {
    int measured = 0, sized = 0, read = 0;
    const View counted =
        customLayout(CustomLayout{[&](const Proposal&, LayoutSubviews&) {
                                      ++measured;
                                      return QSizeF(30, 10);
                                  },
                                  [](const QRectF&, const Proposal&, LayoutSubviews&) {}},
                     {});
    // The child is built inside the callback, so the counter shows how often the reader really ran
    // and not how often it was asked for its size.
    const View sizedReader = geometryReader([&](QSizeF s) {
        ++sized;
        return box("inside", s.width() / 2, 10);
    });
    // Returns a new reader at each call. keptReader is one such value held for the whole test,
    // while each pass makes another beside it.
    auto envReader = [&] {
        return environmentReader([&](const Environment&) {
            ++read;
            return emptyView();
        });
    };
    const View keptReader = envReader();
    const auto model = std::make_shared<int>(1);
    LayoutMemory memory;
    // Passing an object replaces the shared model for one pass; by default the same model is put
    // in again, so the environment counts as unchanged.
    auto pass = [&](Font font, std::shared_ptr<int> object = nullptr) {
        LayoutContext c(&memory);
        // A new parent every time, as a host's rebuild makes it, and the model put into the
        // environment at the root anew, as the panel does.
        c.layoutRoot(
            vstack(HAlign::leading, 2,
                   {counted.padding(2), sizedReader.frame(80, 20), keptReader, envReader()})
                .font(font)
                .environmentObject(object ? object : model),
            {200, 200}, Environment());
    };
    pass(Font::body());
    // How often one pass measures the view is left open. Later checks compare with this number to
    // see whether anything was added.
    const int first = measured;
    EXPECT_GT(first, 0);
    EXPECT_EQ(sized, 1);
    // Two reads: the kept reader and the one made for this pass.
    EXPECT_EQ(read, 2);
    pass(Font::body());
    EXPECT_EQ(measured, first);
    EXPECT_EQ(sized, 1);
    EXPECT_EQ(read, 3) << "only the reader made anew reads";
    // The new object also holds 1, but it is another object, so what was measured under the old
    // one may not be reused.
    pass(Font::body(), std::make_shared<int>(1));  // objects count by identity
    EXPECT_GT(measured, first);
    pass(Font::headline());  // another environment: measured anew
    EXPECT_GT(measured, first);
    // Drops the remembered results, so the same pass with the same font has to measure again.
    memory.forget();
    const int before = measured;
    pass(Font::headline());
    EXPECT_GT(measured, before);
}

// Giving the spare tables back changes no result: the next pass starts afresh.
TEST_F(LayoutTest, LayoutAfterReleasingTablesIsTheSame) {
    const View v =
        vstack(HAlign::leading, 4, {box("a", 40, 10), text("Заряд батареи"), box("b", 20, 30)});
    const LayoutResult before = pinned(v);
    // Called between two layouts of the same view, when no pass is running. The second one has to
    // build its tables anew and arrive at equal frames.
    releaseLayoutTables();
    const LayoutResult after = pinned(v);
    for (const char* name : {"a", "b"}) EXPECT_EQ(at(before, name), at(after, name)) << name;
    EXPECT_EQ(before.root.rect, after.root.rect);
}

TEST_F(LayoutTest, StackSpacingAndAlignment) {
    struct Case {
        HAlign h;
        qreal smallX;
    };
    // The widths differ by 50 − 30 = 20 points, which the alignment puts after the small box,
    // halves to 10, or puts before it. Its y is 20 + 10 of spacing.
    for (const Case& c :
         {Case{HAlign::leading, 0}, Case{HAlign::center, 10}, Case{HAlign::trailing, 20}}) {
        auto r = pinned(vstack(c.h, 10, {box("wide", 50, 20), box("small", 30, 10)}));
        EXPECT_EQ(at(r, "wide"), QRectF(0, 0, 50, 20));
        EXPECT_EQ(at(r, "small"), QRectF(c.smallX, 30, 30, 10)) << int(c.h);
    }
    struct VCase {
        VAlign v;
        qreal smallY;
    };
    // Same reasoning across the row: 20 − 10 leaves 10 points of height to share out, and x is 20
    // + 4 of spacing.
    for (const VCase& c :
         {VCase{VAlign::top, 0}, VCase{VAlign::center, 5}, VCase{VAlign::bottom, 10}}) {
        auto r = pinned(hstack(c.v, 4, {box("tall", 20, 20), box("small", 10, 10)}));
        EXPECT_EQ(at(r, "tall"), QRectF(0, 0, 20, 20));
        EXPECT_EQ(at(r, "small"), QRectF(24, c.smallY, 10, 10)) << int(c.v);
    }
    // Default spacing, and empty views take no room and no spacing.
    auto r = pinned(hstack({box("a", 10, 10), emptyView(), box("b", 10, 10)}));
    // One spacing, not two: the empty view between the boxes must not separate them twice.
    EXPECT_EQ(at(r, "b").x(), 10 + kDefaultSpacing);
}

TEST_F(LayoutTest, SpacersKeepTheirMinimumAndTakeWhatIsLeft) {
    struct Case {
        qreal width;
        qreal minLength;
        qreal bx;  // where the trailing block lands
    };
    // With 200 points the spacer gets 120 and b starts at 160. With 60 it insists on 30, so b
    // starts at 40 + 30 = 70, outside the frame; the leading alignment keeps the overflow at the
    // trailing end.
    for (const Case& c : {Case{200, 12, 160}, Case{100, 12, 60}, Case{60, 30, 70}}) {
        auto r = pinned(
            hstack(VAlign::center, 0, {box("a", 40, 10), spacer(c.minLength), box("b", 40, 10)})
                .frame(c.width, std::nullopt, Alignment::leading()));
        EXPECT_EQ(at(r, "b").x(), c.bx) << c.width;
    }
    // A vertical spacer pushes the rest of a column down.
    auto r =
        pinned(vstack(HAlign::leading, 0, {box("top", 10, 10), spacer(0), box("bottom", 10, 10)})
                   .frame(std::nullopt, 300));
    // Of 300 points the bottom block needs 10, so the spacer takes 280 and the block begins at
    // 290.
    EXPECT_EQ(at(r, "bottom").y(), 290);
    // A text next to a spacer is not squeezed by the spacer's share.
    auto row = pinned(hstack({text("Модель").accessibilityLabel("t"), spacer(12),
                              text("MacBookPro18,3").accessibilityLabel("v")})
                          .frame(200, std::nullopt));
    // One line of height shows that the value was not wrapped to make room for the spacer; the
    // right edge at 200 shows that the spacer took what was left.
    EXPECT_EQ(at(row, "v").height(), lineHeight(Font::body()));
    EXPECT_EQ(at(row, "v").right(), 200);
}

TEST_F(LayoutTest, FlexibleAndFixedFrames) {
    // Never wider than 30 or taller than 10 by itself, so anything larger in the results comes
    // from the frame around it.
    const View child = box("c", 30, 10);
    struct Case {
        const char* what;
        View v;
        Proposal p;
        QSizeF size;
    };
    // An absent offer means unspecified, which is where ideal sizes apply. "min hugs" shows that a
    // minimum alone does not accept the offer: the child's 30 is raised to 50, though 100 was
    // available. With a maximum as well, the same offer of 100 lies within 50..150 and is taken.
    const Case cases[] = {
        {"max unbounded fills",
         child.frame(FlexFrame{.maxWidth = kInfinity}),
         {200.0, 50.0},
         {200, 10}},
        {"max caps", child.frame(FlexFrame{.maxWidth = 80}), {200.0, 50.0}, {80, 10}},
        {"min raises", child.frame(FlexFrame{.minWidth = 50}), {20.0, 50.0}, {50, 10}},
        {"min hugs", child.frame(FlexFrame{.minWidth = 50}), {100.0, 50.0}, {50, 10}},
        {"min..max follows the offer",
         child.frame(FlexFrame{.minWidth = 50, .maxWidth = 150}),
         {100.0, 50.0},
         {100, 10}},
        {"ideal when unspecified",
         child.frame(FlexFrame{.idealWidth = 70}),
         {std::nullopt, 50.0},
         {70, 10}},
        {"min/ideal/max height",
         child.frame(FlexFrame{.minHeight = 85, .idealHeight = 85, .maxHeight = kInfinity}),
         {100.0, std::nullopt},
         {30, 85}},
        {"min/ideal/max height grows",
         child.frame(FlexFrame{.minHeight = 85, .idealHeight = 85, .maxHeight = kInfinity}),
         {100.0, 140.0},
         {30, 140}},
        {"fixed width", child.frame(40, std::nullopt), {200.0, 50.0}, {40, 10}},
        {"fixed both", child.frame(40, 60), {std::nullopt, std::nullopt}, {40, 60}},
        {"colour fills", View(Color::red), {120.0, 30.0}, {120, 30}},
        {"colour ideal", View(Color::red), {std::nullopt, std::nullopt}, {10, 10}},
        {"fixed size asks for the ideal",
         View(Color::red).frame(FlexFrame{.idealWidth = 70, .idealHeight = 20}).fixedSize(),
         {300.0, 300.0},
         {70, 20}},
    };
    for (const auto& c : cases) {
        // A new context per case, so no result of an earlier case can be reused. Measuring does
        // not place anything.
        LayoutContext ctx;
        EXPECT_EQ(ctx.measure(c.v, c.p, Environment()), c.size) << c.what;
    }
    // Alignment inside a frame.
    struct ACase {
        Alignment a;
        QPointF origin;
    };
    // The frame leaves 70 × 40 points free around the child: none of it goes before the child,
    // half (35, 20), or all.
    for (const ACase& c :
         {ACase{Alignment::topLeading(), {0, 0}}, ACase{Alignment::center(), {35, 20}},
          ACase{Alignment::bottomTrailing(), {70, 40}}}) {
        auto r = pinned(box("c", 30, 10).frame(100, 50, c.a));
        EXPECT_EQ(at(r, "c").topLeft(), c.origin);
    }
}

TEST_F(LayoutTest, PaddingByEdge) {
    struct Case {
        View v;
        QRectF inner;
        QSizeF outer;
    };
    const View b = box("b", 20, 10);
    // Insets are given as top, leading, bottom, trailing: {11, 14, 11, 14} moves the child to x
    // 14, y 11 and makes the outside 20 + 28 by 10 + 22.
    const Case cases[] = {
        {b.padding(14), {14, 14, 20, 10}, {48, 38}},
        {b.padding(Edge::leading, 5), {5, 0, 20, 10}, {25, 10}},
        {b.padding(Edge::vertical, 3), {0, 3, 20, 10}, {20, 16}},
        {b.padding(EdgeInsets{11, 14, 11, 14}), {14, 11, 20, 10}, {48, 32}},
    };
    for (const auto& c : cases) {
        // This label names the padded view, so the inner and the outer frame can be looked up
        // separately.
        auto r = pinned(c.v.accessibilityLabel("outer"));
        EXPECT_EQ(at(r, "b"), c.inner);
        EXPECT_EQ(at(r, "outer").size(), c.outer);
    }
}

TEST_F(LayoutTest, FirstBaselineAlignsTextOfDifferentSizes) {
    const Font big = Font::system(21, Weight::semibold), small = Font::system(13, Weight::medium);
    auto r = pinned(hstack(VAlign::firstTextBaseline, 3,
                           {text("57").font(big).accessibilityLabel("n"),
                            text("Вт").font(small).accessibilityLabel("u")}));
    const QRectF n = at(r, "n"), u = at(r, "u");
    // A text's baseline is its top plus its ascent. The larger text reaches highest and stays at y
    // 0, while the smaller one is pushed down by the difference of the ascents.
    EXPECT_DOUBLE_EQ(n.y() + ascent(big), u.y() + ascent(small));
    EXPECT_EQ(n.y(), 0);
    EXPECT_EQ(u.x(), n.right() + 3);

    // A title with a hint under it: the value sits on the title's baseline, not centred.
    const Font f14 = Font::system(14), f12 = Font::system(12);
    // The column on the left has two baselines, and the row must use the first. Aligning to the
    // hint's would push the value below the title.
    auto row = pinned(
        hstack(VAlign::firstTextBaseline, std::nullopt,
               {vstack(HAlign::leading, 2,
                       {text("Заряд").font(f14).accessibilityLabel("title"),
                        text("подсказка").font(f12)}),
                spacer(12),
                text("57 %").font(Font::system(14, Weight::semibold)).accessibilityLabel("value")})
            .frame(300, std::nullopt));
    EXPECT_DOUBLE_EQ(at(row, "title").y() + ascent(f14),
                     at(row, "value").y() + ascent(Font::system(14, Weight::semibold)));
    // The value is no taller above its baseline than the title, so nothing moves the title down
    // from the top.
    EXPECT_EQ(at(row, "title").y(), 0);
}

TEST_F(LayoutTest, LazyGridColumnsAndRowSpacing) {
    Views cells;
    // Fixed height but flexible width, so the cells show how wide their columns really are.
    for (const char* n : {"a", "b", "c", "d"})
        cells.push_back(emptyView()
                            .frame(std::nullopt, 20)
                            .frame(FlexFrame{.maxWidth = kInfinity})
                            .accessibilityLabel(n));
    auto r =
        pinned(lazyVGrid({GridItem::flexible(10), GridItem::flexible(10)}, HAlign::center, 6, cells)
                   .frame(200, std::nullopt, Alignment::topLeading()));
    // One gap lies between two columns; what is left of the 200 points is split evenly.
    const qreal col = (200 - kDefaultSpacing) / 2;
    EXPECT_EQ(at(r, "a"), QRectF(0, 0, col, 20));
    EXPECT_EQ(at(r, "b"), QRectF(col + kDefaultSpacing, 0, col, 20));
    // The third cell starts a new row at 20 + 6 = 26. The default spacing applies between columns,
    // the 6 between rows.
    EXPECT_EQ(at(r, "c"), QRectF(0, 26, col, 20));
    EXPECT_EQ(at(r, "d"), QRectF(col + kDefaultSpacing, 26, col, 20));
    // Columns never shrink below their minimum.
    auto narrow = pinned(lazyVGrid({GridItem::flexible(50), GridItem::flexible(50)},
                                   HAlign::leading, 6, {box("x", 5, 5), box("y", 5, 5)})
                             .frame(60, std::nullopt, Alignment::topLeading()));
    // Two minimums of 50 do not fit into 60, so the second column starts where the first one's
    // full minimum ends, beyond the frame's proper share.
    EXPECT_EQ(at(narrow, "y").x(), 50 + kDefaultSpacing);
}

TEST_F(LayoutTest, GridColumnsSpansAndRowFilling) {
    // A cell with no size of its own: it takes what its column and row give it, and so makes their
    // sizes visible.
    auto fill = [](const char* n) {
        return emptyView()
            .frame(FlexFrame{.maxWidth = kInfinity, .maxHeight = kInfinity})
            .accessibilityLabel(n);
    };
    // The fixed boxes of the first row set the columns to 100 and 60 and the row to 50. Gaps are
    // 10 across and 8 down, so the second row starts at y 58. fixedSize asks the grid for its
    // ideal size, without extra room to hand out.
    auto r = pinned(grid({gridRow({box("r1a", 100, 30), box("r1b", 60, 50)}),
                          gridRow({fill("r2a"), fill("r2b")}),
                          gridRow({fill("span").gridCellColumns(2)}), box("bare", 20, 10)},
                         Alignment::topLeading(), 10, 8)
                        .fixedSize());
    EXPECT_EQ(at(r, "r1a"), QRectF(0, 0, 100, 30));
    EXPECT_EQ(at(r, "r1b"), QRectF(110, 0, 60, 50));
    // Later rows take their widths from the columns; offered more, flexible
    // columns share the extra.
    EXPECT_EQ(at(r, "r2a").width(), 100);
    // The cell's height is compared with itself because only its position and width are fixed by
    // this test.
    EXPECT_EQ(at(r, "r2b"), QRectF(110, 58, 60, at(r, "r2b").height()));
    // A cell over two columns also covers the gap between them: 100 + 10 + 60 = 170.
    EXPECT_EQ(at(r, "span").width(), 170);
    // A view outside a gridRow forms a row of its own and starts at the grid's edge.
    EXPECT_EQ(at(r, "bare").x(), 0);
    auto wide =
        pinned(grid({gridRow({box("a", 100, 30), fill("b")})}, Alignment::topLeading(), 10, 8)
                   .fixedSize(false, true)
                   .frame(300, std::nullopt, Alignment::topLeading()));
    // Here the width follows the offer of 300 while the height stays ideal. The fixed column keeps
    // 100, the gap takes 10, and the flexible one gets the remaining 190.
    EXPECT_EQ(at(wide, "b"), QRectF(110, 0, 190, 30));

    // A flexible cell fills the height of its row.
    auto tall =
        pinned(grid({gridRow({box("t", 50, 120), fill("f")})}, Alignment::topLeading(), 10, 10)
                   .fixedSize());
    EXPECT_EQ(at(tall, "f").height(), 120);
}

TEST_F(LayoutTest, ViewThatFitsPicksTheFirstFittingHeight) {
    struct Case {
        qreal available;
        const char* chosen;
    };
    // An exact fit counts as fitting, as 200 shows. With 50 points none fits and the last
    // candidate is taken, overflow included.
    for (const Case& c : {Case{400, "h300"}, Case{250, "h200"}, Case{200, "h200"},
                          Case{120, "h100"}, Case{50, "h100"}}) {
        auto r =
            layout(viewThatFits({box("h300", 50, 300), box("h200", 50, 200), box("h100", 50, 100)})
                       .frame(100, c.available, Alignment::topLeading()),
                   {100, c.available});
        // The candidates not chosen must be absent from the tree, not just hidden.
        for (const char* n : {"h300", "h200", "h100"})
            EXPECT_EQ(frameOf(r.root, QString::fromUtf8(n)).has_value(), std::string(n) == c.chosen)
                << c.available << " " << n;
    }
}

// Started from an earlier choice, the search over candidates ordered tallest first ends where
// a search from the first does, and where nothing changed it measures no more than two.
TEST_F(LayoutTest, ViewThatFitsFromTheLastChoiceChoosesTheSame) {
    const qreal heights[] = {300, 200, 100, 50};
    // Counts calls of each candidate's size callback; the tests below reset it whenever a new
    // search is to be observed.
    int measured[4] = {};
    auto candidates = [&] {
        Views v;
        for (int i = 0; i < 4; ++i)
            v.push_back(
                customLayout(CustomLayout{[&, i](const Proposal&, LayoutSubviews&) {
                                              ++measured[i];
                                              return QSizeF(50, heights[i]);
                                          },
                                          [](const QRectF&, const Proposal&, LayoutSubviews&) {}},
                             {})
                    .accessibilityLabel(QString::number(i)));
        return v;
    };
    auto chosen = [](const LayoutResult& r) {
        for (int i = 0; i < 4; ++i)
            if (frameOf(r.root, QString::number(i))) return i;
        return -1;
    };
    // Drawn at these scales, each candidate's height over its scale shrinks along the list,
    // as the same content laid out wider would.
    const std::vector<qreal> scales = {1.0, 0.8, 0.6, 0.4};
    // Counts candidates that were measured at all, not the number of calls, as one candidate may
    // be measured repeatedly.
    auto countMeasured = [&] {
        int n = 0;
        for (int m : measured) n += m > 0;
        return n;
    };
    // Made on demand: a candidate is made only to be measured.
    int made[4] = {};
    // Uses the form that takes a count and a function. The views are prepared in advance, but made
    // counts the calls of the function, and that is what laziness is judged by.
    auto madeOnDemand = [&](std::shared_ptr<std::size_t> last) {
        return viewThatFits(
            4,
            [&, all = candidates()](std::size_t i) {
                ++made[i];
                return all[i];
            },
            std::move(last), scales);
    };
    // Runs the same checks for a plain list and for the form made on demand with scales; both must
    // choose alike.
    for (bool scaled : {false, true}) {
        auto fitting = [&](std::shared_ptr<std::size_t> last) {
            return scaled ? madeOnDemand(std::move(last))
                          : viewThatFits(candidates(), std::move(last));
        };
        for (qreal available : {400.0, 250.0, 200.0, 120.0, 60.0, 10.0}) {
            auto box = [&](View v) { return v.frame(100, available, Alignment::topLeading()); };
            // The reference search gets no earlier choice. At 10 points nothing fits, so the last
            // index, 3, is expected.
            const int first = chosen(layout(box(viewThatFits(candidates())), {100, available}));
            // Tries each possible start, wrong ones included: with 250 points of room the search
            // must move from 0 down the list and from 3 back up to index 1.
            for (std::size_t start = 0; start < 4; ++start) {
                const auto last = std::make_shared<std::size_t>(start);
                EXPECT_EQ(chosen(layout(box(fitting(last)), {100, available})), first)
                    << available << " from " << start << (scaled ? " scaled" : "");
                // The shared index is both input and output, so the next search starts from this
                // choice.
                EXPECT_EQ(*last, std::size_t(first));
                std::fill(std::begin(measured), std::end(measured), 0);
                std::fill(std::begin(made), std::end(made), 0);
                layout(box(fitting(last)), {100, available});
                // Starting from the right answer, two candidates suffice: the chosen one, which
                // fits, and the taller one before it, which does not. For 120 points these are 100
                // and 200.
                EXPECT_LE(countMeasured(), 2) << available << " from " << start;
                // In the form made on demand a measured candidate is made exactly once and the
                // others not at all. The plain list does not use the function, so its counters
                // stay 0.
                for (int i = 0; i < 4; ++i) EXPECT_EQ(made[i], scaled ? measured[i] > 0 : 0);
            }
        }
    }
    // 100 high at 0.6 is at least 133 at 0.8: with 120 of room the one chosen last time is the
    // only one measured.
    const auto last = std::make_shared<std::size_t>(2);
    std::fill(std::begin(measured), std::end(measured), 0);
    layout(madeOnDemand(last).frame(100, 120, Alignment::topLeading()), {100, 120});
    EXPECT_EQ(*last, 2u);
    // Index 1 can be ruled out by arithmetic: 100 × 0.8 / 0.6 is about 133, more than the 120
    // available.
    EXPECT_EQ(countMeasured(), 1);
}

TEST_F(LayoutTest, ScaleAboutTopLeadingMovesDrawingAndHits) {
    bool pressed = false;
    // Padding of 50 above and 100 before puts the 100 × 50 button into the lower right quarter of
    // the 200 × 100 content.
    View content =
        zstack(Alignment::topLeading(),
               {View(Color::white).frame(200, 100),
                button(
                    emptyView().frame(100, 50), [&] { pressed = true; }, ButtonStyle::plain)
                    .accessibilityLabel("btn")
                    .padding(EdgeInsets{50, 100, 0, 0})});
    auto r = pinned(content.scaleEffect(0.5, UnitPoint::topLeading()));
    // Scaling about the top-leading corner halves the position as well as the size: (100, 50, 100,
    // 50) becomes (50, 25, 50, 25).
    EXPECT_EQ(at(r, "btn"), QRectF(50, 25, 50, 25));
    auto isButton = [](const Placed& n) { return n.node->role() == NodeRole::button; };
    EXPECT_NE(hitTest(r.root, {75, 30}, isButton).placed, nullptr);
    EXPECT_EQ(hitTest(r.root, {150, 75}, isButton).placed, nullptr);  // where it would be unscaled
    // Just left of the drawn button, whose edge is at x 50.
    EXPECT_EQ(hitTest(r.root, {45, 30}, isButton).placed, nullptr);
    // A hit test finds the node but does not run its action.
    EXPECT_FALSE(pressed);
}

TEST_F(LayoutTest, TextWrapsAndTruncatesAtTheLineLimit) {
    const QString s = QStringLiteral("Заряд аккумулятора почти закончился");
    const Font f = Font::body();
    const qreal lh = lineHeight(f);
    // The width of the whole string on one line, from which the cases derive what just fits.
    const qreal full = textWidth(s, f);
    struct Case {
        std::optional<int> limit;
        qreal width;
        int lines;
        bool ellipsis;
    };
    // The last case offers exactly the full width with a limit of one line: an exact fit must not
    // be cut. The one before has no limit and wraps to four lines instead of ending in an
    // ellipsis.
    for (const Case& c :
         {Case{std::nullopt, full + 1, 1, false}, Case{1, 100, 1, true}, Case{2, 100, 2, true},
          Case{std::nullopt, 100, 4, false}, Case{1, full, 1, false}}) {
        auto t = layoutText(s, f, c.width, std::nullopt, c.limit);
        EXPECT_EQ(int(t.lines.size()), c.lines) << c.width;
        EXPECT_EQ(t.lines.back().ellipsis, c.ellipsis) << c.width;
        EXPECT_LE(t.size.width(), c.width);
        EXPECT_DOUBLE_EQ(t.size.height(), lh * c.lines);
        LayoutContext ctx;
        // The text view has to report the size that layoutText computes, or the stack would
        // reserve the wrong room for it.
        EXPECT_EQ(ctx.measure(text(s).lineLimit(c.limit), {c.width, std::nullopt}, Environment()),
                  t.size);
    }
    // A negative offer (a stack short of room) is not mistaken for "unspecified".
    {
        LayoutContext ctx;
        const View t = text(s);
        // Both measurements use one context on purpose. If the two offers were stored under the
        // same key, the second would receive the squeezed result of the first.
        ctx.measure(t, {-1.0, std::nullopt}, Environment());
        EXPECT_DOUBLE_EQ(ctx.measure(t, {}, Environment()).width(), full);
    }
    // A height offered for two lines keeps two.
    EXPECT_EQ(layoutText(s, f, 100, lh * 2, std::nullopt).lines.size(), 2u);
    // Ideal size is one line per paragraph.
    EXPECT_EQ(layoutText(QStringLiteral("a\nb"), f, std::nullopt, std::nullopt, std::nullopt)
                  .lines.size(),
              2u);
}

TEST_F(LayoutTest, MonospacedDigitsShareOneAdvance) {
    const Font f = Font::system(21, Weight::semibold);
    // Makes sure the font really has digits of different widths; otherwise the equalities below
    // would prove nothing.
    EXPECT_NE(textWidth("1111", f), textWidth("8888", f));
    EXPECT_DOUBLE_EQ(textWidth("1111", f.monospacedDigit()),
                     textWidth("8888", f.monospacedDigit()));
    EXPECT_DOUBLE_EQ(textWidth("12:07", f.monospacedDigit()),
                     textWidth("88:88", f.monospacedDigit()));
    // Through the environment too.
    LayoutContext ctx;
    // Set as a modifier outside the font or on the font itself, the variant must give the same
    // size, even for different digits.
    EXPECT_EQ(ctx.measure(text("1111").font(f).monospacedDigit(), {}, Environment()),
              ctx.measure(text("8080").font(f.monospacedDigit()), {}, Environment()));
}

TEST_F(LayoutTest, CharactersInterLacksComeFromAFallbackFont) {
    // The umbrella and the Hebrew letter are not in Inter; the system has fonts that have them.
    auto t = shapeText(QString::fromUtf8("A☂א"), Font::body());
    ASSERT_EQ(t->glyphs.size(), 3);
    // Index 0 stands for the requested font, so the plain letter must not be moved to a fallback
    // with the other two.
    EXPECT_EQ(t->fontOf[0], 0);
    for (int i : {1, 2}) {
        // Glyph 0 is a font's sign for a missing character, so another index shows that the
        // fallback really has it.
        EXPECT_NE(t->glyphs[i], 0u) << i;
        EXPECT_GT(t->advances[size_t(i)], 0) << i;
    }
    EXPECT_FALSE(t->fallbacks.empty());
    // Drawn without trouble, next to an ellipsis.
    QImage img(200, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    // A width of 60 with one line cuts the string, so glyphs from several fonts and the ellipsis
    // are drawn in one call. The pixels are not checked.
    drawText(p, layoutText(QString::fromUtf8("A☂א long tail"), Font::body(), 60, std::nullopt, 1),
             QRectF(0, 0, 60, 20), TextAlignment::leading, Qt::black);
}

TEST_F(LayoutTest, NiceTicks) {
    struct Case {
        double lo, hi;
        int desired;
        std::vector<double> ticks;
    };
    // The ticks enclose the range at both ends: 8.9 is rounded up to 10, and −3 down to −5. The
    // desired number is a guide, not a promise: 2 yields three ticks in these cases. The empty
    // range 0..0 is widened to 0..1.
    const Case cases[] = {
        {0, 8.9, 2, {0, 5, 10}},
        {0, 7.5, 3, {0, 2.5, 5, 7.5}},
        {0, 1, 5, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {0, 23, 2, {0, 20, 40}},
        {0, 0, 2, {0, 0.5, 1}},
        {-3, 4, 2, {-5, 0, 5}},
        {0, 140, 4, {0, 50, 100, 150}},
    };
    for (const auto& c : cases) {
        auto t = niceTicks(c.lo, c.hi, c.desired);
        ASSERT_EQ(t.size(), c.ticks.size()) << c.hi;
        // Steps such as 0.2 have no exact binary form, hence the small tolerance.
        for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], 1e-12) << c.hi;
    }
}

TEST_F(LayoutTest, ChartPlacesTheRuleLabelAboveItsLeadingEnd) {
    ChartSpec s;
    // Ten samples a minute apart when x is read as seconds: x runs from 1000 to 1540 and y from 0
    // to 9.
    for (int i = 0; i < 10; ++i) s.points.push_back({1000.0 + 60 * i, double(i)});
    s.rule = ChartRule{5, QStringLiteral("среднее 5 Вт")};
    s.valueLabel = [](double v) { return QString::number(v) + QStringLiteral(" Вт"); };
    const QRectF bounds(0, 0, 300, 110);
    ChartGeometry g = chartGeometry(s, bounds);
    // Both optionals are checked together, as they are dereferenced below.
    ASSERT_TRUE(g.ruleY && g.ruleLabel);
    EXPECT_DOUBLE_EQ(*g.ruleY, g.map(0, 5).y());
    // The label ends 2 points above the line, so the two do not touch.
    EXPECT_DOUBLE_EQ(g.ruleLabel->bottom(), *g.ruleY - 2);
    EXPECT_EQ(g.ruleLabel->left(), g.plot.left());
    EXPECT_EQ(g.yTicks, (std::vector<double>{0, 5, 10}));
    EXPECT_EQ(g.yMin, 0);
    // The axis ends at the top tick and not at the largest sample, which is 9.
    EXPECT_EQ(g.yMax, 10);
    // The value axis sits at the trailing edge, right of the plot.
    EXPECT_LT(g.plot.right(), bounds.right() - textWidth(QStringLiteral("10 Вт"), s.axisFont));
    // The first and the last sample lie exactly on the plot's edges, with no margin in time.
    EXPECT_DOUBLE_EQ(g.map(s.points.front().x, 0).x(), g.plot.left());
    EXPECT_DOUBLE_EQ(g.map(s.points.back().x, 0).x(), g.plot.right());
    // A rule at the top keeps its label inside the chart.
    s.rule->y = 10;
    g = chartGeometry(s, bounds);
    EXPECT_GE(g.ruleLabel->top(), bounds.top());
    // No rule, no label.
    s.rule.reset();
    EXPECT_FALSE(chartGeometry(s, bounds).ruleLabel.has_value());
}

TEST_F(LayoutTest, CustomLayoutReportsAScaledChild) {
    // The dashboard fitting: a child laid out at width/scale, reported at scale.
    const qreal width = 300, scale = 0.5;
    CustomLayout scaled{
        [=](const Proposal&, LayoutSubviews& sub) {
            // The child is offered 300 / 0.5 = 600 points and answers in unscaled points, so its
            // height is scaled before it is reported.
            const QSizeF c = sub.sizeThatFits(0, {width / scale, std::nullopt});
            return QSizeF(width, c.height() * scale);
        },
        [=](const QRectF& b, const Proposal&, LayoutSubviews& sub) {
            // The offer repeats the one used for measuring; another one could give the child a
            // different height from the size reported.
            sub.place(0, b.topLeft(), UnitPoint::topLeading(), {width / scale, std::nullopt});
        }};
    View content = vstack(HAlign::leading, 0,
                          {box("row", 20, 100), emptyView()
                                                    .frame(FlexFrame{.maxWidth = kInfinity})
                                                    .frame(std::nullopt, 1)
                                                    .accessibilityLabel("wide")})
                       .scaleEffect(scale, UnitPoint::topLeading());
    // The child carries the scale effect itself, and that does not change its measured size: 100 +
    // 1 = 101 points high, reported as 50.5.
    auto r = pinned(customLayout(scaled, {content}).accessibilityLabel("layout"));
    EXPECT_EQ(at(r, "layout").size(), QSizeF(300, 50.5));
    EXPECT_EQ(at(r, "wide").width(), 300);  // laid out 600 wide, drawn at half
    EXPECT_EQ(at(r, "row"), QRectF(0, 0, 10, 50));
}

TEST_F(LayoutTest, GeometryReaderAndEnvironment) {
    QSizeF seen;
    auto r = pinned(geometryReader([&](QSizeF s) {
                        seen = s;
                        return box("inside", s.width() / 2, 10);
                    }).frame(120, 80));
    // The reader gets the size of the frame around it, not the canvas, and its content is laid out
    // from that: half of 120 is 60.
    EXPECT_EQ(seen, QSizeF(120, 80));
    EXPECT_EQ(at(r, "inside").size(), QSizeF(60, 10));

    struct Model {
        int value = 42;
    };
    auto model = std::make_shared<Model>();
    std::optional<ColorScheme> inner;
    int read = 0;
    View v = environmentReader([&](const Environment& e) {
                 inner = e.colorScheme();
                 // The object is looked up by its type and may be absent, so the pointer is tested
                 // before use.
                 if (auto m = e.object<Model>()) read = m->value;
                 return emptyView();
             })
                 .colorScheme(ColorScheme::dark)
                 .environmentObject(model);
    // The layout starts with the light scheme, and the modifier closer to the reader must override
    // it with dark.
    layout(v, {10, 10}, ColorScheme::light);
    EXPECT_EQ(inner, ColorScheme::dark);
    EXPECT_EQ(read, 42);
}

}  // namespace
}  // namespace orvel::ui

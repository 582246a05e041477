// The hosting widget: rebuilds, input through scale, keyboard, bridged
// widgets and the accessible elements it exposes.
#include "ui/Ui.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolTip>

namespace orvel::ui {
namespace {

// Input is handed to the widget with sendEvent, which returns after the event is handled, so tests
// can check the effect on the next line.
class HostingTest : public ::testing::Test {
  protected:
    static void click(QWidget& w, QPointF p) {
        // Qt reports the buttons held after an event: the left one during the press, none at the
        // release. The global position is derived from the same point so that both agree.
        QMouseEvent press(QEvent::MouseButtonPress, p, w.mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, w.mapToGlobal(p), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &release);
    }
    // Sends a press without a release, so the tests using it rely on buttons acting as soon as the
    // key goes down.
    static void key(QWidget& w, int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
};

TEST_F(HostingTest, RebuildsAreCoalescedToTheNextTurn) {
    int builds = 0;
    HostingView host([&] {
        ++builds;
        return text("x");
    });
    host.resize(100, 50);
    host.rebuildNow();
    // The count so far is recorded instead of assumed to be 1, because the test is about what the
    // calls below add.
    const int before = builds;
    host.invalidate();
    host.invalidate();
    host.invalidate();
    // invalidate must not build at once; otherwise several changes in one turn would cost a build
    // each.
    EXPECT_EQ(builds, before);
    QCoreApplication::processEvents();
    // Three requests before the event loop runs lead to one build.
    EXPECT_EQ(builds, before + 1);
    EXPECT_EQ(host.size(), QSize(100, 50));  // the host never resizes itself
}

TEST_F(HostingTest, ClicksAndKeysReachButtonsThroughScale) {
    std::vector<QString> pressed;
    // Two cells of 100 × 40 stacked without spacing are drawn at half size: the first covers y
    // 0..20, the second y 20..40, both x 0..50. The outer frame keeps them in the top-leading
    // corner.
    auto build = [&] {
        return vstack(
                   HAlign::leading, 0,
                   {button(
                        text("Первая"), [&] { pressed.push_back("first"); }, ButtonStyle::bordered)
                        .frame(100, 40),
                    button(
                        text("Вторая"), [&] { pressed.push_back("second"); }, ButtonStyle::plain)
                        .frame(100, 40)})
            .frame(200, 80, Alignment::topLeading())
            .scaleEffect(0.5, UnitPoint::topLeading())
            .frame(FlexFrame{.maxWidth = kInfinity,
                             .maxHeight = kInfinity,
                             .alignment = Alignment::topLeading()});
    };
    HostingView host(build);
    host.resize(200, 80);
    host.rebuildNow();
    // The host has to undo the scale: (25, 30) becomes (50, 60) in the column's own coordinates,
    // inside the second cell, which spans y 40..80.
    click(host, {25, 30});  // second button, drawn at half size: y 20..40
    click(host, {25, 50});  // below everything drawn
    click(host, {25, 10});  // first button
    // Two entries from three clicks, in the order clicked: the one at (25, 50) maps to y 100,
    // beyond the 80 points of content, and presses nothing.
    EXPECT_EQ(pressed, (std::vector<QString>{"second", "first"}));

    pressed.clear();
    // The first Tab lands on the first button although that one was clicked last, so the clicks
    // must not have moved the keyboard focus onto it.
    key(host, Qt::Key_Tab);
    key(host, Qt::Key_Space);
    key(host, Qt::Key_Tab);
    key(host, Qt::Key_Return);
    EXPECT_EQ(pressed, (std::vector<QString>{"first", "second"}));
}

TEST_F(HostingTest, AccessibleElementsNameButtonsHeadingsAndValues) {
    bool closed = false;
    HostingView host([&] {
        return vstack(HAlign::leading, 4,
                      {label("Orvel", "battery.75percent").accessibilityHeading(),
                       button(
                           image("xmark.circle.fill"), [&] { closed = true; }, ButtonStyle::plain)
                           .accessibilityLabel("Закрыть"),
                       vstack({text("Температура"), text("31,2 °C")})
                           .accessibilityLabel("Температура")
                           .accessibilityValue("31,2 °C"),
                       text("скрыто").accessibilityHidden(),
                       button(
                           "Выйти", [] {}, ButtonStyle::borderless)});
    });
    host.resize(300, 200);
    host.rebuildNow();
    const auto& els = host.accessibleElements();
    // Five children give four elements: the hidden text is left out, and the labelled column of
    // two texts counts as one.
    ASSERT_EQ(els.size(), 4u);
    EXPECT_EQ(els[0].name, "Orvel");
    EXPECT_TRUE(els[0].heading);
    // An image has no text to read, so the button's name comes from its label.
    EXPECT_EQ(els[1].name, "Закрыть");
    EXPECT_TRUE(els[1].button);
    EXPECT_EQ(els[2].name, "Температура");
    EXPECT_EQ(els[2].value, "31,2 °C");
    EXPECT_EQ(els[3].name, "Выйти");
    EXPECT_TRUE(els[3].button);

    // The host's own list was checked above; from here the test goes through the interface Qt
    // hands to screen readers, which must present the same elements in the same order.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&host);
    ASSERT_NE(root, nullptr);
    ASSERT_GE(root->childCount(), 4);
    EXPECT_EQ(root->child(0)->role(), QAccessible::Heading);
    EXPECT_EQ(root->child(1)->role(), QAccessible::Button);
    EXPECT_EQ(root->child(1)->text(QAccessible::Name), "Закрыть");
    EXPECT_EQ(root->child(2)->role(), QAccessible::StaticText);
    // The value is spoken in the name: readers speak a label's name and drop its value.
    EXPECT_EQ(root->child(2)->text(QAccessible::Name), "Температура: 31,2 °C");
    EXPECT_EQ(root->child(2)->text(QAccessible::Value), "");
    EXPECT_EQ(root->indexOfChild(root->child(2)), 2);
    auto* action = root->child(1)->actionInterface();
    ASSERT_NE(action, nullptr);
    // Runs the button's action through the accessibility interface, with no mouse or key event
    // involved.
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(closed);
}

TEST_F(HostingTest, RebuildsTellReadersOnlyWhatChanged) {
    QString value = "4 ч 43 мин", hint = "заряд был 91%";
    bool extra = false;
    HostingView host([&] {
        // The row is one element made of name, value and hint, so its inner texts are not listed
        // separately. The second element is the plain text at index 1.
        Views rows{hstack({text("Осталось"), spacer(), text(value)})
                       .accessibilityElement("Осталось", value, hint),
                   text("Норма")};
        if (extra) rows.push_back(text("Новая"));
        return vstack(rows);
    });
    host.resize(300, 100);
    host.rebuildNow();
    using Kind = AccessibleChange::Kind;
    // told lists the expected changes as a kind and an element's index; the index is −1 when the
    // change concerns the list as a whole.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<AccessibleChange> told;
    };
    // The steps run on one host and add up, so each is compared with the state left by the step
    // before.
    const Step steps[] = {
        // The phrase is the name: readers hear a name change (they have no value to watch).
        {"a value ticks", [&] { value = "4 ч 41 мин"; }, {{Kind::name, 0}}},
        {"the hint changes", [&] { hint = "заряд был 90%"; }, {{Kind::name, 0}}},
        {"nothing changes", [] {}, {}},
        {"an element comes", [&] { extra = true; }, {{Kind::reorder, -1}}},
    };
    for (const Step& s : steps) {
        // auto makes a copy here. A reference to the host's list would show the new elements after
        // the rebuild, and old and new could not be compared.
        const auto before = host.accessibleElements();
        s.change();
        host.rebuildNow();
        EXPECT_EQ(accessibleChanges(before, host.accessibleElements()), s.told) << s.what;
    }
}

TEST_F(HostingTest, ElementsReadAsOnePhraseContainersHoldItemsAndBridgedWidgetsKeepTheirPlace) {
    HostingView host([&] {
        NativeSpec field{.identity = "field",
                         .make = [](QObject*) -> QWidget* {
                             auto* w = new QLineEdit;
                             w->setAccessibleName("Поле");
                             return w;
                         },
                         .sizeThatFits = [](const Proposal&, QWidget*) { return QSizeF(100, 20); }};
        return vstack({hstack({vstack({text("Отключён от сети"), text("заряд был 91%")}), spacer(),
                               text("16:13")})
                           .accessibilityElement("Отключён от сети", "16:13", "заряд был 91%"),
                       vstack({text("Safari").accessibilityElement("Safari", "31.5", {},
                                                                   AccessibilityRole::listItem),
                               text("Mail").accessibilityElement("Mail", "2.2", {},
                                                                 AccessibilityRole::listItem)})
                           .accessibilityContainer("Приложения", AccessibilityRole::list),
                       nativeView(field),
                       button(
                           "Выйти", [] {}, ButtonStyle::borderless)});
    });
    host.resize(300, 200);
    host.rebuildNow();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&host);
    // Row, list, bridged widget and button. The two list items belong to the list and are not
    // counted among the host's children.
    ASSERT_EQ(root->childCount(), 4);

    QAccessibleInterface* row = root->child(0);
    EXPECT_EQ(row->role(), QAccessible::StaticText);
    // The phrase is built as name, colon, value, comma, hint. Value and description stay empty so
    // that a reader does not say the same words twice.
    EXPECT_EQ(row->text(QAccessible::Name), "Отключён от сети: 16:13, заряд был 91%");
    EXPECT_EQ(row->text(QAccessible::Value), "");
    EXPECT_EQ(row->text(QAccessible::Description), "");
    // Flat review reads the element's text: the same phrase.
    ASSERT_NE(row->textInterface(), nullptr);
    EXPECT_EQ(row->textInterface()->text(0, -1), "Отключён от сети: 16:13, заряд был 91%");

    QAccessibleInterface* list = root->child(1);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Приложения");
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "Mail: 2.2");
    // Readers walk the tree in both directions, so the parent of a child and its index in that
    // parent must agree with the way down.
    EXPECT_EQ(list->child(1)->parent(), list);
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);

    // The bridged widget stands where it is drawn, between the list and the button.
    QAccessibleInterface* bridged = root->child(2);
    EXPECT_EQ(bridged->text(QAccessible::Name), "Поле");
    EXPECT_EQ(root->indexOfChild(bridged), 2);
    EXPECT_EQ(root->child(3)->text(QAccessible::Name), "Выйти");
}

TEST_F(HostingTest, BridgedWidgetsAreMadeOnceUpdatedEveryRenderAndPlaced) {
    // The callbacks below count into these variables by reference, which shows when the host makes
    // the widget and when it merely updates it.
    int made = 0, updates = 0;
    qreal lastScale = 0;
    bool show = true;
    NativeSpec config{.identity = "field",
                      .makeCoordinator = [] { return std::make_unique<QObject>(); },
                      .make = [&](QObject* coordinator) -> QWidget* {
                          // The coordinator must exist before the widget is made, because make
                          // receives it.
                          EXPECT_NE(coordinator, nullptr);
                          ++made;
                          return new QLineEdit;
                      },
                      .update =
                          [&](QWidget*, const NativeContext& c) {
                              ++updates;
                              // Layout works in unscaled points, so the callback is told the scale
                              // at which the widget ends up being drawn.
                              lastScale = c.scale;
                          },
                      .sizeThatFits = [](const Proposal& p,
                                         QWidget*) { return QSizeF(p.width.value_or(200), 40); }};
    HostingView host([&] {
        View field = show ? nativeView(config) : emptyView();
        return vstack(HAlign::leading, 0,
                      {emptyView().frame(10, 20), field.frame(120, std::nullopt)})
            .scaleEffect(0.5, UnitPoint::topLeading())
            .frame(FlexFrame{.maxWidth = kInfinity,
                             .maxHeight = kInfinity,
                             .alignment = Alignment::topLeading()});
    });
    host.resize(300, 200);
    host.rebuildNow();
    // The second build finds the identity "field" again and must reuse the widget: make stays at
    // one call while update runs once more.
    host.rebuildNow();
    EXPECT_EQ(made, 1);
    EXPECT_GE(updates, 2);
    EXPECT_DOUBLE_EQ(lastScale, 0.5);
    auto* edit = host.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // Unscaled, the field is offered 120 points, answers 120 × 40 and sits at y 20 under the empty
    // block. Halved about the top-leading corner this is (0, 10) with 60 × 20.
    EXPECT_EQ(edit->geometry(), QRect(0, 10, 60, 20));
    show = false;
    host.rebuildNow();
    // Deletion by deleteLater waits for the event loop, which does not run here, so the pending
    // deletions are delivered by hand before looking for the widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.findChild<QLineEdit*>(), nullptr);
}

TEST_F(HostingTest, TooltipsFollowTheHoveredViewThroughScale) {
    HostingView host([] {
        // Drawn at half size, the left view covers x 0..50 and the right one x 50..100.
        return hstack(VAlign::top, 0,
                      {emptyView().frame(100, 40).help("Левая"),
                       emptyView().frame(100, 40).help("Правая")})
            .scaleEffect(0.5, UnitPoint::topLeading())
            .frame(FlexFrame{.maxWidth = kInfinity,
                             .maxHeight = kInfinity,
                             .alignment = Alignment::topLeading()});
    });
    host.resize(200, 40);
    host.show();
    host.rebuildNow();
    struct Case {
        QPoint at;
        QString tip;
    };
    // Right comes before left, so the second case fails if the first tip stays. The point (150,
    // 10) maps to x 300, past both views, and the event must be left unaccepted.
    for (const Case& c : {Case{{75, 10}, "Правая"}, Case{{20, 10}, "Левая"}, Case{{150, 10}, ""}}) {
        QHelpEvent e(QEvent::ToolTip, c.at, host.mapToGlobal(c.at));
        QApplication::sendEvent(&host, &e);
        if (c.tip.isEmpty()) {
            EXPECT_FALSE(e.isAccepted());  // nothing there (the right one is drawn at half size)
        } else {
            EXPECT_EQ(QToolTip::text(), c.tip) << c.at.x();
        }
    }
    // The tooltip is shared by the application, so it is hidden lest it stay visible during the
    // next test.
    QToolTip::hideText();
}

// A host inside a window paints what a picture of it shows, at its place in the window: text,
// shapes and charts drawn as blits go to the window's pixels, offset included.
TEST_F(HostingTest, AHostAtAnOffsetInItsWindowPaintsWhatAPictureShows) {
    const View v =
        vstack(HAlign::leading, 6,
               {text("Заряд батареи"), roundedRectangle(8).fill(Color::blue).frame(120, 30)})
            .padding(10)
            .frame(FlexFrame{.maxWidth = kInfinity,
                             .maxHeight = kInfinity,
                             .alignment = Alignment::topLeading()})
            .background(Color::white);
    const QSize size(160, 80);
    QWidget window;
    window.resize(220, 120);
    // Declared after its parent, the host is destroyed first and leaves the window's children; in
    // the reverse order the window would delete an object that lives on the stack.
    HostingView host([v] { return v; }, &window);
    host.setGeometry(QRect(QPoint(30, 20), size));
    host.rebuildNow();
    QImage shown(window.size(), QImage::Format_ARGB32_Premultiplied);
    // Black never matches the white background of the view, so a pixel the host fails to paint is
    // counted as different.
    shown.fill(Qt::black);
    // DrawChildren alone leaves out the window's own background, so the host is what draws over
    // the black.
    window.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage alone = render(v, QSizeF(size), 1.0, ColorScheme::light);
    int differing = 0;
    // The host's pixel (x, y) lies at (30 + x, 20 + y) in the window. With the scale of 1.0, one
    // point is one pixel in both images.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            differing += shown.pixel(30 + x, 20 + y) != alone.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace orvel::ui

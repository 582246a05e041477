// Showing views: a QWidget that hosts a root view, and rendering to an image.
//
//   HostingView host([&] { return myPanel(); });
//   host.setEnvironment(env);   // colour scheme, environment objects
//   host.invalidate();          // rebuild on the next event-loop turn
//
// The host never resizes its window: the root is laid out for the widget's
// size. It paints with QPainter, routes mouse, keyboard (Tab / Space / Return)
// and hover, shows tooltips, places bridged widgets and exposes accessible
// elements (buttons, headings, labels, values) through Qt accessibility.
#pragma once

#include "ui/Damage.h"
#include "ui/Layout.h"
#include "ui/Native.h"
#include "ui/TextEngine.h"

#include <QAccessibleInterface>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvel::ui {

class HostingView : public QWidget {
    Q_OBJECT
  public:
    explicit HostingView(std::function<View()> build, QWidget* parent = nullptr);
    ~HostingView() override;

    void setEnvironment(const Environment& env);  // rebuilds later
    const Environment& environment() const { return env_; }
    // Scheme used when the environment sets none explicitly is the environment's.
    void invalidate();  // coalesced to the next event-loop turn
    void rebuildNow();  // synchronous (tests, tools)
    // Gives back what the passes keep for the next one (a closed window needs none).
    void releaseLayoutMemory() { memory_.forget(); }

    const Placed* layoutTree() const { return root_.get(); }
    // Where the last change of the tree or of the interaction state asked to be
    // painted again (widget coordinates); the whole widget after a new size.
    const std::vector<QRect>& lastDamage() const { return lastDamage_; }
    // Accessible elements of the last pass, in reading order.
    struct Element {
        QString name, value;
        bool heading = false, button = false, text = false;
        bool focusable = false;     // a Tab stop that is not a button (a chart)
        bool defaultFocus = false;  // where focus goes when the control holding it went away
        QRectF rect;                // widget coordinates
        std::uint64_t id = 0;
        QString hint;  // read after the value
        AccessibilityRole role = AccessibilityRole::text;
        int parent = -1;           // index of the containing element; -1: the host itself
        QPointer<QWidget> widget;  // a bridged widget standing at this place in reading order
    };
    const std::vector<Element>& accessibleElements() const {
        collectIfStale();
        return elements_;
    }
    void activateElement(std::uint64_t id);  // presses a button element
    std::uint64_t focusedElement() const { return hasFocus() ? state_.focused : 0; }
    // Accessible interface of element i (owned by Qt's accessibility registry).
    QAccessibleInterface* accessibleElement(int i);
    int accessibleElementIndex(std::uint64_t id) const;
    // Indices of the elements directly inside element `parent` (-1: the host), in reading order.
    std::vector<int> accessibleChildren(int parent) const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool event(QEvent*) override;

  private:
    void relayout();
    // Asks for a repaint of what differs from the last painted frame.
    void repaintChanged();
    void collect();
    struct ElementWalk;
    // The elements are collected when asked for, or at once while an assistive technology
    // listens for their changes.
    void collectIfStale() const {
        if (elementsStale_) const_cast<HostingView*>(this)->collect();
    }
    std::uint64_t buttonAt(QPointF p) const;

    std::function<View()> build_;
    Environment env_;
    View view_;
    LayoutMemory memory_;
    std::unique_ptr<Placed> root_;
    std::unique_ptr<NativeHost> natives_;
    InteractionState state_;
    std::vector<Element> elements_;
    DamageTracker damage_;
    std::vector<QRect> lastDamage_;
    QSize laidOut_;
    struct ButtonRef {
        std::uint64_t id;
        QRectF rect;
        std::function<void()> action;
    };
    std::vector<ButtonRef> buttons_;
    bool pending_ = false;
    bool dirtyView_ = true;
    bool elementsStale_ = false;
    std::map<std::uint64_t, unsigned> a11yIds_;  // element id -> registered interface id
    void announceChanges(const std::vector<Element>& before);
    void notifyFocus();
    // A place keyboard focus can stop at: an element of ours or a bridged widget.
    struct Stop {
        std::uint64_t element = 0;
        QWidget* widget = nullptr;
        bool preferred = false;  // marked as the default focus
    };
    // Tab order: buttons, charts and bridged widgets in reading order.
    std::vector<Stop> focusStops() const;
    void focusStop(const Stop& to, Qt::FocusReason reason);
    // Tab order, wrapping around.
    bool moveFocus(bool next);
    // Whether keyboard focus is on the host or a bridged widget inside it.
    bool holdsFocus() const;
    // A pass took away the control that held focus: focus goes to the default stop, else
    // the first, so it stays in the panel and readers say where it is.
    void keepFocus(const std::optional<Element>& focusedBefore);
    bool inPass_ = false;
    bool focusLost_ = false;
};

// What a reader hears for an element. An element's value and hint are spoken in its name
// ("Осталось: 4 ч 43 мин", "Отключён от сети: 16:13, заряд был 91%"): readers speak a label's
// name alone, and the value would never be heard. A button, a heading and a list keep their
// name; a button's hint stays its description.
QString spokenName(const HostingView::Element& e);
QString spokenDescription(const HostingView::Element& e);

// What readers are told after a pass: one reorder when elements came, went or moved; else
// each element's own changes of spoken name (its value changing among them) or description
// (index into `after`).
struct AccessibleChange {
    enum class Kind : std::uint8_t { reorder, name, hint };
    Kind kind;
    int index = -1;
    bool operator==(const AccessibleChange&) const = default;
};
std::vector<AccessibleChange> accessibleChanges(const std::vector<HostingView::Element>& before,
                                                const std::vector<HostingView::Element>& after);

// Lays out and draws `v` into an image of `size` points at `devicePixelRatio`. Drawing needs
// an application object (the shell's, or a HeadlessApplication from ui/Application.h).
QImage render(const View& v, QSizeF size, qreal devicePixelRatio = 2.0,
              ColorScheme scheme = ColorScheme::light, const Environment& env = {});
bool renderToPng(const View& v, QSizeF size, const QString& path, qreal devicePixelRatio = 2.0,
                 ColorScheme scheme = ColorScheme::light, const Environment& env = {});

// Successive views drawn into one picture, each repainting only where it
// differs from the one before (what the host does with its window; tests and
// benchmarks). Bridged widgets are drawn into the picture.
class RetainedPicture {
  public:
    explicit RetainedPicture(QSizeF size, qreal devicePixelRatio = 2.0,
                             ColorScheme scheme = ColorScheme::light, const Environment& env = {});
    ~RetainedPicture();
    // Lays `v` out and paints what changed; answers the rectangles painted.
    const std::vector<QRect>& show(const View& v);
    const QImage& image() const { return image_; }

  private:
    QSizeF size_;
    Environment env_;
    QImage image_;
    QImage scratch_;
    std::unique_ptr<QWidget> parent_;
    std::unique_ptr<NativeHost> natives_;
    LayoutMemory memory_;
    std::unique_ptr<Placed> root_;
    DamageTracker damage_;
    std::vector<QRect> painted_;
};

// Layout only (tests): the placed tree for `v` in `size`.
struct LayoutResult {
    std::unique_ptr<LayoutContext> context;
    Placed root;
};
LayoutResult layout(const View& v, QSizeF size, ColorScheme scheme = ColorScheme::light,
                    const Environment& env = {});

}  // namespace orvel::ui

// Accessible elements of a hosting view: buttons, headings, texts, combined elements (a
// row read as "title, value"), containers with their items, and the bridged widgets in
// their place in reading order, so assistive technologies (AT-SPI) read names, values and
// roles as they appear on screen. Tab walks the same order.
#include "ui/Hosting.h"

#include "ui/Nodes.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace orvel::ui {

using namespace detail;

namespace {

// The button and heading flags win over the role field. Roles without a case of their own, such as
// text and native, end as StaticText.
QAccessible::Role qtRole(const HostingView::Element& e) {
    if (e.button) return QAccessible::Button;
    if (e.heading) return QAccessible::Heading;
    switch (e.role) {
        case AccessibilityRole::chart:
            return QAccessible::Chart;
        case AccessibilityRole::list:
            return QAccessible::List;
        case AccessibilityRole::listItem:
            return QAccessible::ListItem;
        case AccessibilityRole::heading:
            return QAccessible::Heading;
        case AccessibilityRole::button:
            return QAccessible::Button;
        default:
            return QAccessible::StaticText;
    }
}

// The element at index i as assistive technologies see it: a bridged widget's own
// interface, or ours.
QAccessibleInterface* itemInterface(HostingView* host, int i) {
    // The index counts positions in the current element list, so it holds only until the next
    // collecting. An index outside the list, such as the -1 of a lookup that found nothing, gives
    // null.
    const auto& els = host->accessibleElements();
    if (i < 0 || i >= int(els.size())) return nullptr;
    if (QWidget* w = els[size_t(i)].widget) return QAccessible::queryAccessibleInterface(w);
    return host->accessibleElement(i);
}

// Elements read as one phrase: their value and hint are spoken in the name.
bool readAsPhrase(const HostingView::Element& e) {
    // spokenName, spokenDescription and the Value text all ask this one test. If they disagreed, a
    // value or hint would be spoken twice or not at all.
    return !e.button && !e.heading && !e.widget && e.role != AccessibilityRole::list;
}

// The place of an element index within a child list. A -1 for an element that is gone matches
// nothing, because the lists hold real indices.
int positionOf(const std::vector<int>& items, int index) {
    for (size_t k = 0; k < items.size(); ++k)
        if (items[k] == index) return int(k);
    return -1;
}

// One of our elements as Qt sees it. It keeps the element's id and looks the element up again on
// each call, because collecting rebuilds the whole list and moves indices. Once the id is gone the
// lookup fails, and name, role and rectangle come back empty and the state invalid.
class ElementAccessible final : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleTextInterface {
  public:
    ElementAccessible(HostingView* host, std::uint64_t id) : host_(host), id_(id) {}

    int index() const { return host_ ? host_->accessibleElementIndex(id_) : -1; }
    // The pointer leads into the host's element list and dies with the next collecting. Use it
    // within one call and do not store it.
    const HostingView::Element* element() const {
        const int i = index();
        return i < 0 ? nullptr : &host_->accessibleElements()[size_t(i)];
    }

    bool isValid() const override { return element() != nullptr; }
    // An element has no QObject behind it, so HostAccessible::indexOfChild recognises it by its
    // C++ type instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return host_ && host_->window() ? host_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        const auto* e = element();
        if (!e) return nullptr;
        // A parent index refers to the same list. With -1 the element stands directly in the view,
        // whose own interface is then the parent.
        if (e->parent >= 0) return itemInterface(host_, e->parent);
        return QAccessible::queryAccessibleInterface(host_.data());
    }
    QAccessibleInterface* child(int i) const override {
        const auto items = host_ ? host_->accessibleChildren(index()) : std::vector<int>{};
        return i >= 0 && i < int(items.size()) ? itemInterface(host_, items[size_t(i)]) : nullptr;
    }
    int childCount() const override {
        return host_ ? int(host_->accessibleChildren(index()).size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        auto* e = dynamic_cast<const ElementAccessible*>(c);
        if (!e || !host_) return -1;
        return positionOf(host_->accessibleChildren(index()), e->index());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!host_) return nullptr;
        // Element rectangles are in the view's coordinates, while the point comes in screen
        // coordinates.
        const QPoint local = host_->mapFromGlobal(QPoint(x, y));
        for (int i : host_->accessibleChildren(index()))
            if (host_->accessibleElements()[size_t(i)].rect.contains(local))
                return itemInterface(host_, i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const auto* e = element();
        if (!e) return {};
        switch (t) {
            case QAccessible::Name:
                return spokenName(*e);
            case QAccessible::Value:
                // For a phrase the value is already part of the name, so it is left out here.
                // Buttons and lists still give it separately.
                return readAsPhrase(*e) ? QString() : e->value;
            case QAccessible::Description:
                return spokenDescription(*e);
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const auto* e = element();
        if (!e || !host_) return {};
        // Rounded outwards, so a fractional edge is not cut off: from 10.4 to 30.6 becomes 10 to
        // 31, a width of 21.
        const QRect r = e->rect.toAlignedRect();
        return QRect(host_->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override {
        const auto* e = element();
        return e ? qtRole(*e) : QAccessible::NoRole;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        const auto* e = element();
        if (!e) {
            // Reached when the view is destroyed or the element has left the tree while a reader
            // still holds this interface.
            s.invalid = true;
            return s;
        }
        if (e->button || e->focusable) {
            s.focusable = true;
            s.focused = host_->focusedElement() == id_;
        }
        s.readOnly = !e->button;
        return s;
    }

    // An element offers either actions or text, not both: a button can be pressed, and what is
    // neither a button nor a list can be read by character. Null tells Qt that the interface is
    // not offered.
    void* interface_cast(QAccessible::InterfaceType t) override {
        const auto* e = element();
        if (!e) return nullptr;
        if (t == QAccessible::ActionInterface && e->button)
            return static_cast<QAccessibleActionInterface*>(this);
        // Flat review reads an element's text at its characters' places: the phrase, laid
        // across the element.
        if (t == QAccessible::TextInterface && !e->button && e->role != AccessibilityRole::list)
            return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        const auto* e = element();
        return e && e->button ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        // The press goes to the host by id, so a rebuild that moves the element in the list cannot
        // send it to a neighbour. Other action names do nothing.
        if (name == pressAction() && host_) host_->activateElement(id_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // --- read-only text: the phrase it is spoken as ------------------------------------------
    QString content() const {
        // The offsets of the text methods below count in this string: name "CPU" with value "40"
        // gives "CPU: 40", seven characters.
        const auto* e = element();
        return e ? spokenName(*e) : QString();
    }
    // There is no selection, but the caller reads both results, so they are set.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString c = content();
        start = qBound(0, start, int(c.size()));
        // A negative end means the end of the text, and an end before start gives an empty string.
        // For "CPU: 40", text(5, 20) is cut to 5 and 7 and returns "40".
        end = end < 0 ? int(c.size()) : qBound(start, end, int(c.size()));
        return c.mid(start, end - start);
    }
    int characterCount() const override { return int(content().size()); }
    // The phrase spread evenly over the element, on one line: each character gets its share
    // of the width (screen coordinates).
    QRect characterRect(int offset) const override {
        // Both edges come from the same rounding, so neighbours meet without gap or overlap. At a
        // width of 100 with seven characters, character 2 covers 28 to 42 and character 3 covers
        // 42 to 57.
        const int n = characterCount();
        if (offset < 0 || offset >= n) return {};
        const QRect r = rect();
        const double w = double(r.width()) / n;
        const int left = r.left() + int(std::floor(offset * w));
        const int right = r.left() + int(std::floor((offset + 1) * w));
        // At least one pixel wide, even when the text has more characters than the element has
        // pixels.
        return QRect(left, r.top(), std::max(1, right - left), r.height());
    }
    // The way back from characterRect: with seven characters over 100 pixels, a point 50 pixels in
    // gives 3.5 and so character 3. The early return also keeps the division from meeting a width
    // of zero, since an empty rectangle contains no point.
    int offsetAtPoint(const QPoint& point) const override {
        const QRect r = rect();
        const int n = characterCount();
        if (n == 0 || !r.contains(point)) return -1;
        return std::clamp(int((point.x() - r.left()) * double(n) / r.width()), 0, n - 1);
    }
    void scrollToSubstring(int, int) override {}
    // The whole text is reported as one run without attributes, whatever the offset.
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        (void)offset;
        return {};
    }

  private:
    // Readers can hold this interface longer than the view lives. The pointer turns null when the
    // view is destroyed, which is why the methods test it.
    QPointer<HostingView> host_;
    std::uint64_t id_;
};

// The view's own interface. Its children are two lists in a row: the top elements in reading
// order, then the child widgets that no element bridges. childCount, child and indexOfChild must
// keep to this order, or a child's index would not lead back to it.
class HostAccessible final : public QAccessibleWidget {
  public:
    explicit HostAccessible(HostingView* w) : QAccessibleWidget(w, QAccessible::Pane) {}
    HostingView* host() const { return static_cast<HostingView*>(widget()); }

    // The parent value -1 marks elements that stand directly in the view, not in a container.
    std::vector<int> top() const { return host()->accessibleChildren(-1); }

    // Looks through all elements, not just the top ones, so a widget bridged inside a container is
    // not listed a second time under the view.
    bool bridged(QObject* o) const {
        for (const auto& e : host()->accessibleElements())
            if (e.widget && e.widget == o) return true;
        return false;
    }
    // Child widgets that stand nowhere in reading order come last.
    std::vector<QAccessibleInterface*> others() const {
        std::vector<QAccessibleInterface*> out;
        const int n = QAccessibleWidget::childCount();
        for (int i = 0; i < n; ++i)
            if (auto* c = QAccessibleWidget::child(i); c && !bridged(c->object())) out.push_back(c);
        return out;
    }

    int childCount() const override { return int(top().size() + others().size()); }
    QAccessibleInterface* child(int i) const override {
        const auto items = top();
        if (i < 0) return nullptr;
        if (i < int(items.size())) return itemInterface(host(), items[size_t(i)]);
        const auto rest = others();
        // From here i counts within the second list: with three top elements and two other
        // widgets, child 4 is rest[1].
        i -= int(items.size());
        return i < int(rest.size()) ? rest[size_t(i)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (!c) return -1;
        const auto items = top();
        // An element inside a container is not among the top ones and gives -1 here; its container
        // is its parent.
        if (auto* e = dynamic_cast<const ElementAccessible*>(c))
            return positionOf(items, e->index());
        // A bridged widget is found by its QObject. The null test in the loop matters: without it,
        // an element with no widget would match an interface that has no object.
        const auto& els = host()->accessibleElements();
        for (size_t k = 0; k < items.size(); ++k)
            if (els[size_t(items[k])].widget && els[size_t(items[k])].widget == c->object())
                return int(k);
        const auto rest = others();
        for (size_t k = 0; k < rest.size(); ++k)
            if (rest[k] == c || rest[k]->object() == c->object()) return int(items.size() + k);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = host()->mapFromGlobal(QPoint(x, y));
        const auto items = top();
        const auto& els = host()->accessibleElements();
        // Goes backwards, so where elements overlap the later one in reading order wins. A point
        // on none of them is left to Qt's search among the child widgets.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if (els[size_t(*it)].rect.contains(local)) return itemInterface(host(), *it);
        return QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        // An id of 0 means that none of our elements has focus. Then a focused child widget is
        // found by Qt's own search.
        if (auto id = host()->focusedElement()) {
            const int i = host()->accessibleElementIndex(id);
            if (i >= 0) return host()->accessibleElement(i);
        }
        return QAccessibleWidget::focusChild();
    }
};

QAccessibleInterface* factory(const QString&, QObject* o) {
    if (auto* h = qobject_cast<HostingView*>(o)) return new HostAccessible(h);
    // Null tells Qt that this factory does not know the object, so it asks the others.
    return nullptr;
}

// What the collecting walk carries down the tree.
struct Scope {
    // Scopes are passed down by reference and copied where a node changes something, so a change
    // ends with its subtree and siblings do not see it.
    QString label, value;
    bool heading = false;
    // Kept apart from the text, so an empty label still counts as one. It also guards consumed,
    // which is null as long as there is no label.
    bool hasLabel = false;
    bool defaultFocus = false;
    // Shared by the copies of a scope under one label: whoever takes the label first sets it, and
    // both later siblings and the label's own node see that.
    std::shared_ptr<bool> consumed;
    bool combined = false;  // inside an element read as one: texts are part of it
    // An index into the element list, or -1 for the view itself.
    int parent = -1;
};

// Collects texts depth first, so they join in the order of the tree.
void textsUnder(const Placed& n, QStringList& out) {
    if (auto* t = nodeAs<TextNode>(n.node.get())) out << t->string();
    for (const auto& c : n.children) textsUnder(c, out);
}

bool tabFocusable(const QWidget* w) {
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || w->isHidden()) return false;
    // A group of exclusive buttons is one stop, at its checked button; arrows move inside it.
    if (auto* b = qobject_cast<const QAbstractButton*>(w);
        b && b->group() && b->group()->exclusive())
        if (QAbstractButton* checked = b->group()->checkedButton()) return checked == b;
    // In an exclusive group with no button checked, each button is a stop, so the group stays
    // reachable by Tab.
    return true;
}

// The bridged widget and its descendants that take Tab focus, in their order.
void tabStops(QWidget* w, std::vector<QWidget*>& out) {
    // A widget comes before its descendants. Child windows, such as dialogs, are skipped because
    // they have a focus order of their own.
    if (tabFocusable(w)) out.push_back(w);
    for (QObject* o : w->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow()) tabStops(c, out);
}

}  // namespace

// Name "CPU", value "40 %" and hint "high" give "CPU: 40 %, high". An empty part leaves no
// separator behind: without a name the same element reads "40 %, high".
QString spokenName(const HostingView::Element& e) {
    if (!readAsPhrase(e)) return e.name;
    QString out = e.name;
    if (!e.value.isEmpty()) out = out.isEmpty() ? e.value : out + QStringLiteral(": ") + e.value;
    if (!e.hint.isEmpty()) out = out.isEmpty() ? e.hint : out + QStringLiteral(", ") + e.hint;
    return out;
}

// The hint is given here just where the name does not already carry it.
QString spokenDescription(const HostingView::Element& e) {
    return readAsPhrase(e) ? QString() : e.hint;
}

void installAccessibilityFactory() {
    // Repeated calls do nothing, so Qt does not get the same factory twice.
    static bool done = false;
    if (done) return;
    done = true;
    QAccessible::installFactory(factory);
}

// The walk that collects the accessible elements in reading order: a step for each kind of
// node that makes an element or changes what those below it say; any other node hands its
// scope on to its children.
struct HostingView::ElementWalk {
    // The walk appends directly to the host's elements_ and buttons_, which collect empties
    // beforehand.
    HostingView& host;

    static Element newElement(QString name, QRectF rect, std::uint64_t id, int parent) {
        Element e;
        e.name = std::move(name);
        e.rect = rect;
        e.id = id;
        e.parent = parent;
        return e;
    }
    // The index returned serves as parent for what a container holds, so a container must be
    // pushed before its children are visited.
    int push(Element e) {
        host.elements_.push_back(std::move(e));
        return int(host.elements_.size()) - 1;
    }

    void visit(const Placed& n, const QTransform& t, const Scope& scope) {
        // t places the node itself and ct its children. The child transform is applied first and
        // then t, so a node that shifts or scales its content does not move its own rectangle.
        QTransform ct = t;
        if (auto x = n.node->childTransform(n)) ct = *x * t;
        const Node* node = n.node.get();
        if (auto* info = nodeAs<InfoNode>(node)) return described(*info, n, t, ct, scope);
        if (auto* a = nodeAs<AccessibilityNode>(node)) return element(*a, n, t, ct, scope);
        if (auto* b = nodeAs<ButtonNode>(node)) return button(*b, n, t, scope);
        if (auto* tx = nodeAs<TextNode>(node)) return text(*tx, n, t, scope);
        if (auto* native = nodeAs<NativeNode>(node)) return bridged(*native, n, t, scope);
        children(n, ct, scope);
    }

    // Reading order is the order of the children in the tree, not their position on screen.
    void children(const Placed& n, const QTransform& ct, const Scope& scope) {
        for (const auto& c : n.children) visit(c, ct, scope);
    }

    // A label, value, heading, focus mark or hiding for what is below. A label that no
    // button or text below took is an element of its own.
    void described(const InfoNode& info, const Placed& n, const QTransform& t, const QTransform& ct,
                   const Scope& scope) {
        // A copy, so that what this node adds does not reach its siblings.
        Scope inner = scope;
        switch (info.kind()) {
            case InfoNode::Kind::hidden:
                // Nothing below is visited, so it yields neither elements nor Tab stops.
                return;
            case InfoNode::Kind::help:
                break;
            case InfoNode::Kind::label:
                inner.label = info.string();
                inner.hasLabel = true;
                // A nested label gets a flag of its own. Taking the inner label leaves the outer
                // one free for a later button or text.
                inner.consumed = std::make_shared<bool>(false);
                break;
            case InfoNode::Kind::value:
                inner.value = info.string();
                break;
            case InfoNode::Kind::heading:
                inner.heading = true;
                break;
            case InfoNode::Kind::defaultFocus:
                inner.defaultFocus = true;
                break;
        }
        children(n, ct, inner);
        // Decided after the children, because only then is it known whether one of them took the
        // label. A label "Disk" around a mere drawing becomes an element "Disk" here. Inside a
        // combined element it is dropped.
        if (info.kind() == InfoNode::Kind::label && !*inner.consumed && !scope.combined) {
            Element e = newElement(inner.label, t.mapRect(n.rect), n.id, scope.parent);
            e.value = inner.value;
            e.heading = inner.heading;
            e.role = inner.heading ? AccessibilityRole::heading : AccessibilityRole::text;
            push(std::move(e));
        }
    }

    // An element read as one (the texts below are part of it), or a container of elements.
    void element(const AccessibilityNode& a, const Placed& n, const QTransform& t,
                 const QTransform& ct, const Scope& scope) {
        const auto& info = a.info();
        // Within an element read as one, a further combined element adds nothing of its own, but
        // buttons and containers below it still become elements.
        if (scope.combined && !info.container) return children(n, ct, scope);
        Element e = newElement(info.label, t.mapRect(n.rect), n.id, scope.parent);
        e.value = info.value;
        e.heading = info.role == AccessibilityRole::heading;
        e.text = !info.container;
        e.focusable = a.takesFocus();
        e.hint = info.hint;
        e.role = info.role;
        const int index = push(std::move(e));
        // Starts empty: a label, value, heading or focus mark from further up does not reach
        // inside.
        Scope inner;
        // A combined element takes no children. A button within it becomes its sibling, under the
        // same parent, while the texts in it are skipped.
        inner.parent = info.container ? index : scope.parent;
        inner.combined = !info.container;
        children(n, ct, inner);
    }

    // Named by the label above it, else by the texts on it; an enabled one can be pressed.
    void button(const ButtonNode& b, const Placed& n, const QTransform& t, const Scope& scope) {
        QString name;
        // A label names one control. With two buttons under it, the first takes the label and the
        // second is named by its own texts.
        if (scope.hasLabel && !*scope.consumed) {
            name = scope.label;
            *scope.consumed = true;
        } else {
            QStringList texts;
            textsUnder(n, texts);
            // Texts "Save" and "all" give "Save all". The walk does not go below a button, so
            // these texts do not also appear as elements.
            name = texts.join(QLatin1Char(' '));
        }
        const QRectF r = t.mapRect(n.rect);
        Element e = newElement(name, r, n.id, scope.parent);
        e.value = scope.value;
        e.button = true;
        e.defaultFocus = scope.defaultFocus;
        e.role = AccessibilityRole::button;
        push(std::move(e));
        // A disabled button remains an element that readers can find, but it is missing from
        // buttons_, and focusStops skips it for that reason.
        if (n.env.isEnabled()) host.buttons_.push_back({n.id, r, b.action()});
    }

    // A text is an element unless it is part of one; under a label, only the first text
    // stands, named by the label.
    void text(const TextNode& tx, const Placed& n, const QTransform& t, const Scope& scope) {
        if (scope.combined) return;
        Element e = newElement(tx.string(), t.mapRect(n.rect), n.id, scope.parent);
        e.value = scope.value;
        e.heading = scope.heading;
        e.text = true;
        if (scope.hasLabel) {
            // Under a label "Load" with the texts "0.4" and "0.5", the first becomes the element
            // "Load" and the second is dropped. The text's own string is not spoken; a figure to
            // be read has to come as a value.
            if (*scope.consumed) return;
            *scope.consumed = true;
            e.name = scope.label;
        }
        e.role = scope.heading ? AccessibilityRole::heading : AccessibilityRole::text;
        push(std::move(e));
    }

    // A bridged widget stands in its place in reading order and speaks for itself.
    void bridged(const NativeNode& native, const Placed& n, const QTransform& t,
                 const Scope& scope) {
        const auto& entries = host.natives_->entries();
        const auto it = entries.find(native.config().identity);
        // Without a widget for this identity there is nothing to read or to focus, so no element
        // is made.
        if (it == entries.end() || !it->second.widget) return;
        Element e =
            newElement(it->second.widget->accessibleName(), t.mapRect(n.rect), n.id, scope.parent);
        e.role = AccessibilityRole::native;
        e.widget = it->second.widget;
        // The mark holds for each Tab stop inside the widget; keepFocus takes the first of them.
        e.defaultFocus = scope.defaultFocus;
        push(std::move(e));
    }
};

void HostingView::collect() {
    // Cleared before the walk and announceChanges, whose lookups go through collectIfStale again.
    elementsStale_ = false;
    // The old list is kept until the new one stands, because announceChanges compares the two.
    std::vector<Element> before = std::move(elements_);
    elements_.clear();
    buttons_.clear();
    if (!root_) return;
    ElementWalk{*this}.visit(*root_, QTransform(), Scope{});
    announceChanges(before);
}

// The indices come out ascending, which is reading order. Each call scans the whole list.
std::vector<int> HostingView::accessibleChildren(int parent) const {
    collectIfStale();
    std::vector<int> out;
    for (size_t i = 0; i < elements_.size(); ++i)
        if (elements_[i].parent == parent) out.push_back(int(i));
    return out;
}

int HostingView::accessibleElementIndex(std::uint64_t id) const {
    collectIfStale();
    for (size_t i = 0; i < elements_.size(); ++i)
        if (elements_[i].id == id) return int(i);
    return -1;
}

// Hands out one interface per id and reuses it, so a reader keeps the same object for an element
// across rebuilds. Qt holds the interface once it is registered, and announceChanges has it
// deleted when the id disappears.
QAccessibleInterface* HostingView::accessibleElement(int i) {
    collectIfStale();
    if (i < 0 || i >= int(elements_.size())) return nullptr;
    const auto id = elements_[size_t(i)].id;
    auto it = a11yIds_.find(id);
    if (it != a11yIds_.end())
        if (auto* iface = QAccessible::accessibleInterface(it->second)) return iface;
    auto* iface = new ElementAccessible(this, id);
    // Also replaces an entry whose interface Qt no longer knows.
    a11yIds_[id] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

// Compares the lists position by position. Elements added, removed, reordered or moved to another
// parent give a single reorder without an index, and changes of text are then not listed
// separately.
std::vector<AccessibleChange> accessibleChanges(const std::vector<HostingView::Element>& before,
                                                const std::vector<HostingView::Element>& after) {
    using Kind = AccessibleChange::Kind;
    bool sameShape = before.size() == after.size();
    // The flag in the loop condition stops before the lists are read when their sizes differ.
    for (size_t i = 0; sameShape && i < before.size(); ++i)
        sameShape = before[i].id == after[i].id && before[i].parent == after[i].parent;
    if (!sameShape) return {{Kind::reorder, -1}};
    std::vector<AccessibleChange> out;
    for (size_t i = 0; i < after.size(); ++i) {
        const auto& was = before[i];
        const auto& now = after[i];
        if (now.widget) continue;  // a bridged widget tells its own changes
        // A value going from 40 to 41 turns "CPU: 40" into "CPU: 41" and so counts as a name
        // change. A phrase's hint shows up here too, as its description is empty both times.
        if (spokenName(was) != spokenName(now)) out.push_back({Kind::name, int(i)});
        if (spokenDescription(was) != spokenDescription(now)) out.push_back({Kind::hint, int(i)});
    }
    return out;
}

void HostingView::announceChanges(const std::vector<Element>& before) {
    // Runs even when no assistive technology is active, since interfaces may remain from a time
    // when one was.
    for (auto it = a11yIds_.begin(); it != a11yIds_.end();) {
        if (accessibleElementIndex(it->first) < 0) {
            QAccessible::deleteAccessibleInterface(it->second);
            it = a11yIds_.erase(it);
        } else {
            ++it;
        }
    }
    if (!QAccessible::isActive()) return;
    // Same elements: readers hear only what changed (a value ticking, the chart's summary).
    for (const AccessibleChange& c : accessibleChanges(before, elements_)) {
        if (c.kind == AccessibleChange::Kind::reorder) {
            // Sent for the view itself, as no single element stands for a new order.
            QAccessibleEvent ev(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&ev);
            continue;
        }
        // Our elements have no value interface: a value that changes is a name that changes.
        QAccessibleEvent ev(accessibleElement(c.index), c.kind == AccessibleChange::Kind::name
                                                            ? QAccessible::NameChanged
                                                            : QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

void HostingView::notifyFocus() {
    // Without a focused element of our own there is nothing to tell. An id that has left the list
    // gives a null interface below and no event.
    if (!QAccessible::isActive() || !state_.focused) return;
    const int i = accessibleElementIndex(state_.focused);
    if (auto* iface = accessibleElement(i)) {
        QAccessibleEvent ev(iface, QAccessible::Focus);
        QAccessible::updateAccessibility(&ev);
    }
}

// Tab stops in reading order. Each stop carries either an element id or a widget, the other being
// 0 or null, and focusStop relies on this to choose its way.
std::vector<HostingView::Stop> HostingView::focusStops() const {
    collectIfStale();
    std::vector<Stop> stops;
    for (const auto& e : elements_) {
        if (e.button) {
            // Only enabled buttons are in buttons_, so a disabled one finds no match and is no
            // stop.
            for (const auto& b : buttons_)
                if (b.id == e.id) stops.push_back({e.id, nullptr, e.defaultFocus});
        } else if (e.focusable) {
            stops.push_back({e.id, nullptr, e.defaultFocus});
        } else if (e.widget) {
            std::vector<QWidget*> inner;
            tabStops(e.widget, inner);
            for (QWidget* w : inner) stops.push_back({0, w, e.defaultFocus});
        }
    }
    return stops;
}

void HostingView::focusStop(const Stop& to, Qt::FocusReason reason) {
    if (to.element) {
        // Set before setFocus, so that code running during the focus change already finds the new
        // element.
        state_.focused = to.element;
        setFocus(reason);
        repaintChanged();
        notifyFocus();
    } else {
        // Our own element gives up focus first, so that element and widget are not both marked. Qt
        // announces the widget's focus itself.
        state_.focused = 0;
        to.widget->setFocus(reason);
        repaintChanged();
    }
}

bool HostingView::moveFocus(bool next) {
    if (inPass_) {
        // A pass is taking away the focused widget: where focus goes is decided after it.
        focusLost_ = true;
        // The host holds focus for the time being, and keepFocus reads the mark and picks the real
        // stop.
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    const std::vector<Stop> stops = focusStops();
    // With no stops in the view, Qt's usual order leads on to the next widget.
    if (stops.empty()) return QWidget::focusNextPrevChild(next);
    int at = -1;
    QWidget* focus = QApplication::focusWidget();
    // A bridged widget holding focus first; else the host's own focused element.
    for (size_t i = 0; i < stops.size() && at < 0; ++i)
        if (stops[i].widget && focus &&
            (focus == stops[i].widget || stops[i].widget->isAncestorOf(focus)))
            at = int(i);
    for (size_t i = 0; i < stops.size() && at < 0; ++i)
        if (stops[i].element && stops[i].element == state_.focused) at = int(i);
    const int n = int(stops.size());
    // With four stops, forward from 3 gives 0 and backward from 0 gives 3; adding n - 1 instead of
    // subtracting 1 keeps the value from going negative. When no stop has focus, forward starts at
    // the first and backward at the last.
    at = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    focusStop(stops[size_t(at)], next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool HostingView::holdsFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

// Settles focus after the tree has changed. focusedBefore is the element that had focus in the old
// tree, if there was one. If focus was lost or lies outside the view, it is moved to a stop, so
// call this only when the view is meant to have it.
void HostingView::keepFocus(const std::optional<Element>& focusedBefore) {
    const bool lost = std::exchange(focusLost_, false);
    // Asked for first because it brings the element list up to date, and the pointer taken from
    // that list below must not be followed by a rebuild.
    const std::vector<Stop> stops = focusStops();
    if (!lost && holdsFocus()) {
        // Still on a stop of the new tree (or on the host itself, no element chosen): the same
        // control, not another one now standing in its place. A button is known by its name; a
        // chart's name tells figures that change.
        if (!hasFocus() || !state_.focused) return;
        const int i = accessibleElementIndex(state_.focused);
        const Element* now = i < 0 ? nullptr : &elements_[size_t(i)];
        // A button "Stop" whose place is now taken by a button "Start" counts as another control,
        // even under the same id.
        const bool same = now && focusedBefore && now->button == focusedBefore->button &&
                          now->role == focusedBefore->role &&
                          (!now->button || now->name == focusedBefore->name);
        // Being the same control is not enough, it must still be a stop: a button that was
        // disabled meanwhile is in the list but cannot keep focus.
        if (same || (now && !focusedBefore))
            for (const Stop& s : stops)
                if (s.element == state_.focused) return;
    }
    // The host itself takes focus, with no element chosen, so that it does not stay on something
    // that is gone.
    if (stops.empty()) {
        state_.focused = 0;
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // The first stop in reading order, unless one is marked as default focus; of several marked
    // ones the first wins.
    const Stop* to = &stops.front();
    for (const Stop& s : stops)
        if (s.preferred) {
            to = &s;
            break;
        }
    focusStop(*to, Qt::OtherFocusReason);
}

}  // namespace orvel::ui

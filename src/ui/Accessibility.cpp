// Accessible elements of a hosting view: buttons, headings, texts and
// labelled groups, each a child of the host's interface, so assistive
// technologies (AT-SPI) read names, values and roles.
#include "ui/Hosting.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

namespace orvel::ui {

namespace {

class ElementAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ElementAccessible(HostingView* host, std::uint64_t id) : host_(host), id_(id) {}

  const HostingView::Element* element() const {
    if (!host_) return nullptr;
    for (const auto& e : host_->accessibleElements())
      if (e.id == id_) return &e;
    return nullptr;
  }

  bool isValid() const override { return element() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return host_ && host_->window() ? host_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return host_ ? QAccessible::queryAccessibleInterface(host_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    const auto* e = element();
    if (!e) return {};
    switch (t) {
      case QAccessible::Name: return e->name;
      case QAccessible::Value:
      case QAccessible::Description: return e->value;
      default: return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    const auto* e = element();
    if (!e || !host_) return {};
    const QRect r = e->rect.toAlignedRect();
    return QRect(host_->mapToGlobal(r.topLeft()), r.size());
  }

  QAccessible::Role role() const override {
    const auto* e = element();
    if (!e) return QAccessible::NoRole;
    if (e->button) return QAccessible::Button;
    if (e->heading) return QAccessible::Heading;
    return QAccessible::StaticText;
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    const auto* e = element();
    if (!e) {
      s.invalid = true;
      return s;
    }
    if (e->button) {
      s.focusable = true;
      s.focused = host_->focusedElement() == id_;
    }
    s.readOnly = !e->button;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    const auto* e = element();
    if (t == QAccessible::ActionInterface && e && e->button)
      return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    const auto* e = element();
    return e && e->button ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && host_) host_->activateElement(id_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<HostingView> host_;
  std::uint64_t id_;
};

class HostAccessible final : public QAccessibleWidget {
 public:
  explicit HostAccessible(HostingView* w) : QAccessibleWidget(w, QAccessible::Pane) {}
  HostingView* host() const { return static_cast<HostingView*>(widget()); }

  int childCount() const override {
    return int(host()->accessibleElements().size()) + QAccessibleWidget::childCount();
  }
  QAccessibleInterface* child(int i) const override {
    const int n = int(host()->accessibleElements().size());
    if (i < 0) return nullptr;
    if (i < n) return host()->accessibleElement(i);
    return QAccessibleWidget::child(i - n);
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    if (auto* e = dynamic_cast<const ElementAccessible*>(c)) {
      const auto* el = e->element();
      return el ? host()->accessibleElementIndex(el->id) : -1;
    }
    const int base = QAccessibleWidget::indexOfChild(c);
    return base < 0 ? -1 : base + int(host()->accessibleElements().size());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = host()->mapFromGlobal(QPoint(x, y));
    const auto& els = host()->accessibleElements();
    for (int i = int(els.size()) - 1; i >= 0; --i)
      if (els[size_t(i)].rect.contains(local)) return host()->accessibleElement(i);
    return QAccessibleWidget::childAt(x, y);
  }
  QAccessibleInterface* focusChild() const override {
    if (auto id = host()->focusedElement()) {
      const int i = host()->accessibleElementIndex(id);
      if (i >= 0) return host()->accessibleElement(i);
    }
    return QAccessibleWidget::focusChild();
  }
};

QAccessibleInterface* factory(const QString&, QObject* o) {
  if (auto* h = qobject_cast<HostingView*>(o)) return new HostAccessible(h);
  return nullptr;
}

}  // namespace

void installAccessibilityFactory() {
  static bool done = false;
  if (done) return;
  done = true;
  QAccessible::installFactory(factory);
}

int HostingView::accessibleElementIndex(std::uint64_t id) const {
  for (size_t i = 0; i < elements_.size(); ++i)
    if (elements_[i].id == id) return int(i);
  return -1;
}

QAccessibleInterface* HostingView::accessibleElement(int i) {
  if (i < 0 || i >= int(elements_.size())) return nullptr;
  const auto id = elements_[size_t(i)].id;
  auto it = a11yIds_.find(id);
  if (it != a11yIds_.end())
    if (auto* iface = QAccessible::accessibleInterface(it->second)) return iface;
  auto* iface = new ElementAccessible(this, id);
  a11yIds_[id] = QAccessible::registerAccessibleInterface(iface);
  return iface;
}

void HostingView::pruneAccessible() {
  for (auto it = a11yIds_.begin(); it != a11yIds_.end();) {
    if (accessibleElementIndex(it->first) < 0) {
      QAccessible::deleteAccessibleInterface(it->second);
      it = a11yIds_.erase(it);
    } else {
      ++it;
    }
  }
  if (QAccessible::isActive()) {
    QAccessibleEvent ev(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&ev);
  }
}

void HostingView::notifyFocus() {
  if (!QAccessible::isActive() || !state_.focused) return;
  const int i = accessibleElementIndex(state_.focused);
  if (auto* iface = accessibleElement(i)) {
    QAccessibleEvent ev(iface, QAccessible::Focus);
    QAccessible::updateAccessibility(&ev);
  }
}

}  // namespace orvel::ui

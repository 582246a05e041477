// Real Qt widgets placed in the view tree at their layout rectangle.
//
//   nativeView({.identity = "theme-switch",
//               .makeCoordinator = [=] { return std::make_unique<MyCoordinator>(state); },
//               .make = [](QObject* coordinator) -> QWidget* { ... },
//               .update = [](QWidget* w, const NativeContext& c) { ... },
//               .sizeThatFits = [](const Proposal& p, QWidget* w) { ... }})
//
// The widget and its coordinator are made once per identity and kept while a
// view with that identity is in the tree; `update` runs on every render. The
// host re-parents the widget, sets its geometry to the (scaled) rectangle and
// shows it; render-to-PNG paints it into the picture instead.
#pragma once

#include "ui/Layout.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

namespace orvel::ui {

struct NativeContext {
    Environment environment;
    qreal scale = 1;  // drawing scale of the rectangle the widget occupies
    QObject* coordinator = nullptr;
};

struct NativeSpec {
    QString identity{};
    std::function<std::unique_ptr<QObject>()> makeCoordinator{};  // optional
    std::function<QWidget*(QObject* coordinator)> make{};
    std::function<void(QWidget*, const NativeContext&)> update{};  // optional
    // Optional; the widget's size hint (proposal filled in) otherwise. The widget
    // is null when measured outside a host.
    std::function<QSizeF(const Proposal&, QWidget*)> sizeThatFits{};
};

View nativeView(NativeSpec config);

// Owns the bridged widgets of one host; keyed by identity.
class NativeHost {
  public:
    explicit NativeHost(QWidget* parent) : parent_(parent) {}
    ~NativeHost();
    NativeHost(const NativeHost&) = delete;
    NativeHost& operator=(const NativeHost&) = delete;

    struct Entry {
        std::unique_ptr<QObject> coordinator;
        QPointer<QWidget> widget;
        bool used = false;
    };
    Entry& obtain(const NativeSpec& config);
    // After a pass: positions every used widget (rect in host coordinates, scale)
    // and hides/deletes the ones no longer in the tree.
    void beginPass();
    void endPass();
    QWidget* parent() const { return parent_; }
    const std::map<QString, Entry>& entries() const { return entries_; }

  private:
    QWidget* parent_;
    std::map<QString, Entry> entries_;
};

}  // namespace orvel::ui

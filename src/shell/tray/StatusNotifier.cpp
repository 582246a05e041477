#include "shell/tray/StatusNotifier.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include "shell/panel/BatteryPanel.h"
#include "shell/panel/PanelState.h"
#include "shell/tray/TrayLook.h"
#include "shell/tray/TrayMenu.h"

namespace orvel {

// --- wire types ---------------------------------------------------------------------------

SniPixmap SniPixmap::from(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniPixmap p{argb.width(), argb.height(), {}};
    p.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(p.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    return p;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p) {
    arg.beginStructure();
    arg << p.width << p.height << p.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t) {
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& l) {
    arg.beginStructure();
    arg << l.id << l.properties;
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const QDBusVariant& child : l.children) arg << child;
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& l) {
    arg.beginStructure();
    arg >> l.id >> l.properties;
    l.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        l.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& e) {
    arg.beginStructure();
    arg << e.id << e.eventId << e.data << e.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& e) {
    arg.beginStructure();
    arg >> e.id >> e.eventId >> e.data >> e.timestamp;
    arg.endStructure();
    return arg;
}

void registerStatusNotifierTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItems>();
        qDBusRegisterMetaType<DBusMenuRemoved>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEvents>();
        return true;
    }();
    (void)done;
}

// --- the item's interface -----------------------------------------------------------------

SniAdaptor::SniAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {}

QString SniAdaptor::title() const {
    return item_->title_;
}
SniPixmaps SniAdaptor::iconPixmap() const {
    return item_->pixmaps_;
}
SniToolTip SniAdaptor::toolTip() const {
    // The title is the short tip; the text the phrase hosts hand to screen readers.
    return {{}, {}, item_->toolTip_, item_->spoken_};
}
QDBusObjectPath SniAdaptor::menu() const {
    return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::menuPath));
}

void SniAdaptor::Activate(int x, int y) {
    item_->activated(x, y);
}
void SniAdaptor::SecondaryActivate(int, int) {}
void SniAdaptor::ContextMenu(int x, int y) {
    item_->showMenu(x, y);
}
void SniAdaptor::Scroll(int, const QString&) {}

// --- the exported menu --------------------------------------------------------------------

DBusMenuAdaptor::DBusMenuAdaptor(QObject* object, TrayMenu& menu)
    : QDBusAbstractAdaptor(object), menu_(menu) {
    connect(&menu, &TrayMenu::changed, this, [this] { emit LayoutUpdated(++revision_, 0); });
}

std::vector<DBusMenuAdaptor::Entry> DBusMenuAdaptor::entries() const {
    // The top level's items first, so that their ids stay put when a submenu's change; then
    // each submenu's items, numbered on.
    std::vector<Entry> all;
    const QList<QAction*> top = menu_.menu().actions();
    for (QAction* action : top) all.push_back({action, 0});
    for (qsizetype i = 0; i < top.size(); ++i) {
        const QMenu* submenu = top[i]->menu();
        if (!submenu) continue;
        for (QAction* action : submenu->actions()) all.push_back({action, int(i) + 1});
    }
    return all;
}

QVariantMap DBusMenuAdaptor::properties(int id) const {
    QVariantMap p;
    if (id == 0) {
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return p;
    }
    const std::vector<Entry> all = entries();
    if (id < 1 || id > int(all.size())) return p;
    const QAction* action = all[std::size_t(id - 1)].action;
    if (action->isSeparator()) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return p;
    }
    // The menu's mnemonic mark is '_'; a real underscore is written twice.
    QString label = action->text();
    label.replace(QLatin1Char('_'), QStringLiteral("__"));
    p.insert(QStringLiteral("label"), label);
    p.insert(QStringLiteral("enabled"), action->isEnabled());
    p.insert(QStringLiteral("visible"), action->isVisible());
    if (action->menu()) p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    if (action->isCheckable()) {
        p.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        p.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    return p;
}

DBusMenuLayout DBusMenuAdaptor::layout(int id, int depth) const {
    DBusMenuLayout l{id, properties(id), {}};
    if (depth == 0) return l;
    const std::vector<Entry> all = entries();
    if (id < 0 || id > int(all.size())) return l;
    for (std::size_t child = 0; child < all.size(); ++child)
        if (all[child].parent == id)
            l.children.append(QDBusVariant(QVariant::fromValue(layout(int(child) + 1, depth - 1))));
    return l;
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList&,
                                DBusMenuLayout& out) {
    out = layout(parentId, recursionDepth);
    return revision_;
}

std::vector<int> DBusMenuAdaptor::knownIds(const QList<int>& ids) const {
    // The menu has a handful of entries: whatever a caller lists, the answer is about those,
    // each once, and an empty list asks for all of them.
    const int count = int(entries().size());
    std::vector<bool> asked(std::size_t(count) + 1, ids.isEmpty());
    for (int id : ids)
        if (id >= 0 && id <= count) asked[std::size_t(id)] = true;
    std::vector<int> known;
    for (int id = 0; id <= count; ++id)
        if (asked[std::size_t(id)]) known.push_back(id);
    return known;
}

DBusMenuItems DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids, const QStringList&) {
    DBusMenuItems items;
    for (int id : knownIds(ids)) items.append({id, properties(id)});
    return items;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    return QDBusVariant(properties(id).value(name));
}

bool DBusMenuAdaptor::activate(int id, const QString& eventId) {
    const std::vector<Entry> all = entries();
    if (id < 1 || id > int(all.size())) return false;
    if (eventId != QLatin1String("clicked")) return true;
    QAction* action = all[std::size_t(id - 1)].action;
    // After the reply: the action may quit or open windows.
    QMetaObject::invokeMethod(
        action, [action] { action->trigger(); }, Qt::QueuedConnection);
    return true;
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    activate(id, eventId);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEvents& events) {
    QList<int> errors;
    for (const DBusMenuEvent& e : events)
        if (!activate(e.id, e.eventId)) errors.append(e.id);
    return errors;
}

bool DBusMenuAdaptor::AboutToShow(int) {
    const uint before = revision_;
    menu_.refresh();
    return revision_ != before;
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    idErrors.clear();
    const uint before = revision_;
    menu_.refresh();
    if (revision_ == before) return {};
    const std::vector<int> known = knownIds(ids);
    return QList<int>(known.begin(), known.end());
}

// --- the item -----------------------------------------------------------------------------

bool StatusNotifierItem::watcherPresent(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QString::fromLatin1(watcherService)).value();
}

StatusNotifierItem::StatusNotifierItem(const QDBusConnection& bus, TrayMenu& menu)
    : bus_(bus), menu_(menu) {
    registerStatusNotifierTypes();
    static int counter = 0;
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++counter);
    adaptor_ = new SniAdaptor(this);
    new DBusMenuAdaptor(&menuObject_, menu_);
    exported_ =
        bus_.isConnected() &&
        bus_.registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors) &&
        bus_.registerObject(QString::fromLatin1(menuPath), &menuObject_,
                            QDBusConnection::ExportAdaptors) &&
        bus_.registerService(serviceName_);
    // A host that restarts brings a new watcher: tell it about us again.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus_,
                                       QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    // Our own name lost (released, or taken from us) leaves the hosts nothing to show: take
    // it again and tell the watcher.
    auto* own = new QDBusServiceWatcher(serviceName_, bus_,
                                        QDBusServiceWatcher::WatchForUnregistration, this);
    connect(own, &QDBusServiceWatcher::serviceUnregistered, this, &StatusNotifierItem::nameLost);
    registerWithWatcher();
    // The glyph's colour may follow the desktop's light or dark look.
    subscriptions_.push_back(
        SystemAppearance::instance().onLaterChange(this, [this] { redraw(); }));
}

StatusNotifierItem::~StatusNotifierItem() {
    if (!bus_.isConnected()) return;
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(QString::fromLatin1(menuPath));
    bus_.unregisterObject(QString::fromLatin1(itemPath));
}

void StatusNotifierItem::nameLost() {
    if (!exported_ || !bus_.isConnected()) return;
    if (bus_.registerService(serviceName_)) registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher() {
    if (!exported_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherService), QStringLiteral("/StatusNotifierWatcher"),
        QString::fromLatin1(watcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Never blocks: the watcher may be the very host that is busy drawing us.
    bus_.asyncCall(call);
}

void StatusNotifierItem::setAccessibilityLabel(const QString& text) {
    if (text.isEmpty() || text == title_) return;
    title_ = text;
    emit adaptor_->NewTitle();
}

void StatusNotifierItem::setAccessibilityValue(const QString& text) {
    if (text == spoken_) return;
    spoken_ = text;
    emit adaptor_->NewToolTip();
}

void StatusNotifierItem::setToolTip(const QString& text) {
    if (text == toolTip_) return;
    toolTip_ = text;
    emit adaptor_->NewToolTip();
}

void StatusNotifierItem::setGlyph(const StatusBattery& value) {
    glyph_ = value;
    redraw();
}

void StatusNotifierItem::redraw() {
    if (!glyph_) return;
    const QColor color = trayGlyphColor(TrayHost::statusNotifier);
    SniPixmaps pixmaps;
    for (int side : {22, 44}) pixmaps.append(SniPixmap::from(glyph_->trayImage(side, 1.0, color)));
    pixmaps_ = pixmaps;
    emit adaptor_->NewIcon();
}

QPoint StatusNotifierItem::clickPoint(int x, int y) {
    // Hosts give device pixels; some give (0, 0) when they know no position.
    if (x == 0 && y == 0) return QCursor::pos();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // Any caller on the bus may send any pair: beyond what a window system can address it is
    // held at that bound, so the figures made from it stay in range (the panel then opens on
    // a screen all the same).
    constexpr double reach = 1 << 20;
    const auto bounded = [&](int value) {
        return int(std::lround(std::clamp(value / ratio, -reach, reach)));
    };
    return QPoint(bounded(x), bounded(y));
}

void StatusNotifierItem::activated(int x, int y) {
    clickedAt_ = clickPoint(x, y);
    if (click_) click_();
}

void StatusNotifierItem::showMenu(int x, int y) {
    menu_.menu().popup(clickPoint(x, y));
}

std::optional<ScreenRect> StatusNotifierItem::frame() const {
    if (!clickedAt_) return std::nullopt;
    // The host's icon is somewhere around the click: a square of a tray icon's size.
    constexpr int side = 24;
    const QRect r(clickedAt_->x() - side / 2, clickedAt_->y() - side / 2, side, side);
    return desktopFlip().rect(
        {double(r.x()), double(r.y()), double(r.width()), double(r.height())});
}

}  // namespace orvel

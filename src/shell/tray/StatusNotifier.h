#pragma once

#include "shell/tray/StatusController.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QDBusServiceWatcher;

namespace orvel {

class TrayMenu;

// One image of an item's icon as StatusNotifier hosts take it: ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    static SniPixmap from(const QImage& image);
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

// A menu entry with its children, as the exported menu lays them out.
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<QDBusVariant> children;
};
using DBusMenuItem = std::pair<int, QVariantMap>;
using DBusMenuItems = QList<DBusMenuItem>;
using DBusMenuRemoved = QList<std::pair<int, QStringList>>;
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEvents = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& l);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& l);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& e);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& e);

// Registers the types above with QtDBus; safe to call more than once.
void registerStatusNotifierTypes();

class StatusNotifierItem;

// The org.kde.StatusNotifierItem interface of the item.
class SniAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(orvel::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(orvel::SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(orvel::SniPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(orvel::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
  public:
    explicit SniAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("Hardware"); }
    QString id() const { return QStringLiteral("orvel"); }
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString empty() const { return {}; }
    SniPixmaps iconPixmap() const;
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;

  public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

  signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

  private:
    StatusNotifierItem* item_;
};

// The com.canonical.dbusmenu interface: the tray menu for hosts that draw menus themselves.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
  public:
    DBusMenuAdaptor(QObject* object, TrayMenu& menu);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The properties of item `id` (0 is the root): label, check state, enabled, ...
    QVariantMap properties(int id) const;
    DBusMenuLayout layout(int id, int depth) const;

  public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   orvel::DBusMenuLayout& layout);
    orvel::DBusMenuItems GetGroupProperties(const QList<int>& ids, const QStringList& names);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const orvel::DBusMenuEvents& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

  signals:
    void ItemsPropertiesUpdated(const orvel::DBusMenuItems& updated,
                                const orvel::DBusMenuRemoved& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

  private:
    // An item and the id of the one it is under (0: the top level).
    struct Entry {
        QAction* action;
        int parent;
    };
    // Every item by id, the first at id 1.
    std::vector<Entry> entries() const;
    bool activate(int id, const QString& eventId);
    // The entries of IDS the menu has, each once, in order; all of them for an empty list.
    std::vector<int> knownIds(const QList<int>& ids) const;

    TrayMenu& menu_;
    uint revision_ = 1;
};

// The status item as our own StatusNotifierItem on the session bus, registered with the
// watcher (and again whenever a watcher appears): the host's Activate(x, y) tells where the
// click was, so the panel opens at that point's screen and edge.
class StatusNotifierItem : public QObject, public StatusItem {
    Q_OBJECT
  public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";

    // Whether a watcher runs on `bus`: hosts that take our item are there.
    static bool watcherPresent(const QDBusConnection& bus);

    StatusNotifierItem(const QDBusConnection& bus, TrayMenu& menu);
    ~StatusNotifierItem() override;

    // False when the bus refused our name or objects.
    bool exported() const { return exported_; }
    QString serviceName() const { return serviceName_; }

    void onClick(std::function<void()> action) override { click_ = std::move(action); }
    void setAccessibilityLabel(const QString& text) override;
    void setAccessibilityValue(const QString& text) override;
    void setToolTip(const QString& text) override;
    void setGlyph(const StatusBattery& value) override;
    std::optional<ScreenRect> frame() const override;

    // Redraws the glyph (the tray's look changed).
    void redraw();

  private:
    friend class SniAdaptor;
    void registerWithWatcher();
    void nameLost();
    // A point a host gave in device pixels, in ours and on the screens.
    static QPoint clickPoint(int x, int y);
    void activated(int x, int y);
    void showMenu(int x, int y);

    QDBusConnection bus_;
    TrayMenu& menu_;
    QString serviceName_;
    bool exported_ = false;
    SniAdaptor* adaptor_ = nullptr;
    QObject menuObject_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::function<void()> click_;
    std::optional<QPoint> clickedAt_;
    std::optional<StatusBattery> glyph_;
    SniPixmaps pixmaps_;
    QString title_ = QStringLiteral("Orvel");
    QString toolTip_;
    QString spoken_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvel

Q_DECLARE_METATYPE(orvel::SniPixmap)
Q_DECLARE_METATYPE(orvel::SniToolTip)
Q_DECLARE_METATYPE(orvel::DBusMenuLayout)
Q_DECLARE_METATYPE(orvel::DBusMenuEvent)

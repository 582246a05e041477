#include "shell/tray/TrayMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QSettings>

#include "shell/panel/PanelState.h"
#include "shell/tray/Autostart.h"

namespace orvel {

namespace {

QSettings userSettings() {
    return QSettings(QString::fromLatin1(settingsOrganisation),
                     QString::fromLatin1(settingsApplication));
}

}  // namespace

bool notificationsEnabled() {
    const QVariant value = userSettings().value(QLatin1String(notificationsKey), true);
    // Only a stored "false" turns them off; anything unreadable keeps the default.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return value.toString() != QLatin1String("false");
}

void setNotificationsEnabled(bool on) {
    QSettings settings = userSettings();
    settings.setValue(QLatin1String(notificationsKey), on);
    settings.sync();
}

TrayMenu::TrayMenu(QObject* parent) : QObject(parent), menu_(new QMenu) {
    show_ = menu_->addAction(QStringLiteral("Показать панель"));
    autostart_ = menu_->addAction(QStringLiteral("Запускать при входе"));
    autostart_->setCheckable(true);
    notifications_ = menu_->addAction(QStringLiteral("Уведомления"));
    notifications_->setCheckable(true);
    menu_->addSeparator();
    quit_ = menu_->addAction(QStringLiteral("Выйти"));

    connect(show_, &QAction::triggered, this, [this] {
        if (showPanel_) showPanel_();
    });
    connect(autostart_, &QAction::triggered, this, [this](bool on) {
        const auto autostart = Autostart::fromEnvironment();
        const std::string program = QCoreApplication::applicationFilePath().toStdString();
        // A failed write leaves the item showing what is really on disk.
        if (autostart) autostart->setEnabled(on, program);
        refresh();
    });
    connect(notifications_, &QAction::triggered, this, [this](bool on) {
        setNotificationsEnabled(on);
        refresh();
    });
    connect(quit_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(menu_, &QMenu::aboutToShow, this, &TrayMenu::refresh);
    for (QAction* action : menu_->actions())
        connect(action, &QAction::changed, this, &TrayMenu::changed);
    refresh();
}

TrayMenu::~TrayMenu() {
    delete menu_;
}

void TrayMenu::refresh() {
    const auto autostart = Autostart::fromEnvironment();
    autostart_->setEnabled(autostart.has_value());
    autostart_->setChecked(autostart && autostart->isEnabled());
    notifications_->setChecked(notificationsEnabled());
}

}  // namespace orvel

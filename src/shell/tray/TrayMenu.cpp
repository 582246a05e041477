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
    chargeLimit_ = menu_->addAction(QStringLiteral("Ограничивать заряд"));
    chargeLimit_->setCheckable(true);
    chargeLimit_->setVisible(false);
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
    connect(chargeLimit_, &QAction::triggered, this, [this](bool on) {
        if (setChargeLimit_) setChargeLimit_(on);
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
    const auto limit = readChargeLimit_ ? readChargeLimit_() : std::nullopt;
    chargeLimit_->setVisible(limit.has_value());
    if (limit) {
        chargeLimit_->setText(QString::fromStdString(limit->label));
        chargeLimit_->setChecked(limit->on);
        // While a change is under way (a password asked for) the item waits for it.
        chargeLimit_->setEnabled(!limit->busy);
    }
}

void TrayMenu::onChargeLimit(std::function<std::optional<cards::ChargeLimitSwitch>()> read,
                             std::function<void(bool on)> set) {
    readChargeLimit_ = std::move(read);
    setChargeLimit_ = std::move(set);
    refresh();
}

}  // namespace orvel

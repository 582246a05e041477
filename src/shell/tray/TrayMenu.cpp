#include "shell/tray/TrayMenu.h"

#include <QAction>
#include <QCoreApplication>

#include "shell/UserSettings.h"
#include "shell/panel/PanelState.h"
#include "shell/tray/Autostart.h"

namespace orvel {

bool notificationsEnabled() {
    const QVariant value = storedSetting(QLatin1String(notificationsKey));
    if (!value.isValid()) return true;
    // Only a stored "false" turns them off; anything unreadable keeps the default.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return value.toString() != QLatin1String("false");
}

void setNotificationsEnabled(bool on) {
    storeSetting(QLatin1String(notificationsKey), on);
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
    auto* ends = new QMenu(QStringLiteral("Порог заряда"), menu_);
    chargeLimitEnds_ = menu_->addMenu(ends);
    chargeLimitEnds_->setVisible(false);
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
        if (setChargeLimit_) setChargeLimit_(on, std::nullopt);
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
    chargeLimitEnds_->setVisible(limit && !limit->choices.empty());
    if (!limit) return;
    chargeLimit_->setText(QString::fromStdString(limit->label));
    chargeLimit_->setChecked(limit->on);
    // While a change is under way (a password asked for) the items wait for it.
    chargeLimit_->setEnabled(!limit->busy);
    chargeLimitEnds_->setEnabled(!limit->busy);
    showEnds(limit->choices);
    const QList<QAction*> items = chargeLimitEnds_->menu()->actions();
    for (std::size_t i = 0; i < ends_.size(); ++i)
        items[qsizetype(i)]->setChecked(limit->on && ends_[i] == limit->end);
}

void TrayMenu::showEnds(const std::vector<std::int64_t>& ends) {
    if (ends == ends_) return;
    ends_ = ends;
    QMenu* submenu = chargeLimitEnds_->menu();
    submenu->clear();
    for (const std::int64_t end : ends_) {
        QAction* item =
            submenu->addAction(QString::fromStdString(cards::chargeLimitChoiceText(end)));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, end] {
            if (setChargeLimit_) setChargeLimit_(true, end);
            refresh();
        });
        connect(item, &QAction::changed, this, &TrayMenu::changed);
    }
    emit changed();
}

void TrayMenu::onChargeLimit(std::function<std::optional<cards::ChargeLimitSwitch>()> read,
                             SetChargeLimit set) {
    readChargeLimit_ = std::move(read);
    setChargeLimit_ = std::move(set);
    refresh();
}

}  // namespace orvel

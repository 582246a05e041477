#pragma once

#include <QDBusConnection>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <optional>

namespace orvel {

// The remaining battery time a desktop session's power manager smooths over its own samples
// (org.kde.Solid.PowerManagement on the session bus), kept current by its change signal.
// Lives on the thread that created it; seconds() may be called from any thread.
class SessionEstimate : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* service = "org.kde.Solid.PowerManagement";

    explicit SessionEstimate(QDBusConnection bus, QObject* parent = nullptr);

    // Absent while the session offers none (no such manager, or it says 0).
    std::optional<std::int64_t> seconds() const;

  private slots:
    void appeared();
    void vanished();
    void changed(qulonglong milliseconds);

  private:
    QDBusConnection bus_;
    std::atomic<std::int64_t> milliseconds_{0};
};

}  // namespace orvel

#pragma once

#include <QObject>

namespace orvel {

// SIGTERM, SIGINT and SIGHUP end the application the way its own quit does: the event loop
// returns and everything is torn down in order (the socket, a simulated machine's folder,
// running tools). The handler only writes to a pipe; the main thread does the rest.
class QuitSignals : public QObject {
    Q_OBJECT
  public:
    // Catches the signals from now on; each one quits the application.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // The last signal caught, 0 when none.
    int caught() const { return caught_; }

  private:
    void readPipe();

    int caught_ = 0;
};

}  // namespace orvel

#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

namespace orvel {

// One running application per user and display: a second launch hands the running one a
// reopen request over a local socket only this user can reach, and leaves.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // "orvel-<uid>", plus the display when there is one, so that separate sessions of one
    // user each run their own.
    static QString serverName();

    // Asks the running application to show its panel; true when one took the request.
    static bool askRunning(const QString& name);

    // Takes the name for this process; onReopen runs on the main thread for each request.
    bool listen(const QString& name, std::function<void()> onReopen);

private:
    QLocalServer server_;
    std::function<void()> onReopen_;
};

}  // namespace orvel

// The application object of a program that only draws into images (tests, benchmarks, tools).
#pragma once

#include <QApplication>

#include <memory>

namespace orvel::ui {

// Owns a QApplication for its lifetime, on the caller's stack. Where no platform is chosen
// (QT_QPA_PLATFORM) and no display is reachable, it asks Qt for the offscreen platform on
// its own command line, leaving the process environment alone. One at a time per process,
// on the thread that runs Qt.
class HeadlessApplication {
  public:
    HeadlessApplication();
    ~HeadlessApplication();
    HeadlessApplication(const HeadlessApplication&) = delete;
    HeadlessApplication& operator=(const HeadlessApplication&) = delete;

  private:
    int argc_ = 1;
    char* argv_[4]{};
    std::unique_ptr<QApplication> app_;
};

}  // namespace orvel::ui

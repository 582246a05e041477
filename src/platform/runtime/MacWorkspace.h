#pragma once

#ifdef __APPLE__

#include <functional>

// What AppKit tells a menu-bar application and the toolkit passes on to no one: the shared
// workspace's notifications, and activation of an application without a Dock icon.
namespace orvel::mac {

// Calls `fn` on the main thread at each notice of the shared workspace, for as long as this
// object lives.
class WorkspaceObserver {
  public:
    enum class Notice { didWake, activeSpaceDidChange };

    WorkspaceObserver(Notice notice, std::function<void()> fn);
    ~WorkspaceObserver();
    WorkspaceObserver(const WorkspaceObserver&) = delete;
    WorkspaceObserver& operator=(const WorkspaceObserver&) = delete;

  private:
    void* token_ = nullptr;
};

// Makes this application the active one, as a click on its status item does not: only the
// active application's window takes keys, and only its deactivation tells of a click elsewhere.
void activateApplication();

}  // namespace orvel::mac

#endif

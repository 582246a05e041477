#include "platform/runtime/MacWorkspace.h"

#import <AppKit/AppKit.h>

#include <utility>

namespace orvel::mac {

WorkspaceObserver::WorkspaceObserver(Notice notice, std::function<void()> fn) {
    NSNotificationName name = notice == Notice::didWake
                                  ? NSWorkspaceDidWakeNotification
                                  : NSWorkspaceActiveSpaceDidChangeNotification;
    // The block keeps its own copy of the handler; the centre retains the block until removed.
    __block std::function<void()> handler = std::move(fn);
    id token = [[NSWorkspace sharedWorkspace].notificationCenter
        addObserverForName:name
                    object:nil
                     queue:[NSOperationQueue mainQueue]
                usingBlock:^(NSNotification*) {
                  if (handler) handler();
                }];
    token_ = (__bridge_retained void*)token;
}

WorkspaceObserver::~WorkspaceObserver() {
    if (!token_) return;
    id token = (__bridge_transfer id)token_;
    [[NSWorkspace sharedWorkspace].notificationCenter removeObserver:token];
}

void activateApplication() {
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
    if (@available(macOS 14, *)) {
        [NSApp activate];
        return;
    }
#endif
    [NSApp activateIgnoringOtherApps:YES];
}

}  // namespace orvel::mac

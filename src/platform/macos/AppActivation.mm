#include "platform/AppActivation.h"

#import <AppKit/AppKit.h>

// An application without a Dock icon (LSUIElement) is not made active when Qt shows one of its
// windows: the window would open without keyboard focus and not count as active.
void AppActivation::activate() {
    @autoreleasepool {
        // A request the system grants to the application whose status item was just clicked;
        // macOS 14's cooperative form (activateIgnoringOtherApps: is deprecated there).
        [NSApp activate];
    }
}

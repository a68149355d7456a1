#include "platform/AppActivation.h"

#import <AppKit/AppKit.h>

void AppActivation::activate() {
    @autoreleasepool {
        // A request the system grants to the application whose status item was just clicked;
        // macOS 14's cooperative form (activateIgnoringOtherApps: is deprecated there).
        [NSApp activate];
    }
}

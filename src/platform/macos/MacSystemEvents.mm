#include "MacSystemEvents.h"

#include <QPointer>

#import <AppKit/AppKit.h>

struct MacSystemEvents::Observers {
    NSMutableArray* tokens = [NSMutableArray array]; // strong (ARC)
};

MacSystemEvents::MacSystemEvents(QObject* parent)
    : SystemEvents(parent), m_observers(std::make_unique<Observers>()) {
    @autoreleasepool {
        NSNotificationCenter* center = [[NSWorkspace sharedWorkspace] notificationCenter];
        NSOperationQueue* mainQueue = [NSOperationQueue mainQueue];
        // The observers go with this object; the guard covers a delivery already queued then.
        QPointer<MacSystemEvents> guard(this);
        auto observe = [&](NSNotificationName name, void (^handler)(NSNotification*)) {
            [m_observers->tokens addObject:[center addObserverForName:name
                                                               object:nil
                                                                queue:mainQueue
                                                           usingBlock:handler]];
        };
        observe(NSWorkspaceDidMountNotification, ^(NSNotification*) {
          if (guard) emit guard->volumesChanged();
        });
        observe(NSWorkspaceDidUnmountNotification, ^(NSNotification*) {
          if (guard) emit guard->volumesChanged();
        });
        observe(NSWorkspaceDidWakeNotification, ^(NSNotification*) {
          if (guard) emit guard->woke();
        });
    }
}

MacSystemEvents::~MacSystemEvents() {
    @autoreleasepool {
        NSNotificationCenter* center = [[NSWorkspace sharedWorkspace] notificationCenter];
        for (id token in m_observers->tokens)
            [center removeObserver:token];
    }
}

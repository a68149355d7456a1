#include "UserNotifier.h"

#include <QDebug>

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

// Shows the notification while Tarnwick is the active application too (its window open), where
// the system would otherwise only file it away unseen.
@interface TarnwickNotificationPresenter : NSObject <UNUserNotificationCenterDelegate>
@end

@implementation TarnwickNotificationPresenter
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler {
    completionHandler(UNNotificationPresentationOptionBanner |
                      UNNotificationPresentationOptionList | UNNotificationPresentationOptionSound);
}
@end

struct UserNotifier::Presenter {
    TarnwickNotificationPresenter* delegate = nil; // strong (ARC); the center holds it weakly
};

namespace {

// The notification center raises an exception in a process without a bundle identifier.
bool bundled() {
    @autoreleasepool {
        return [NSBundle mainBundle].bundleIdentifier != nil;
    }
}

// A refusal would otherwise go unseen: "safe to remove" would simply never appear. The center
// answers on a queue of its own; qWarning may be called from any thread.
void logFailure(const char* what, NSError* error) {
    if (error == nil) return;
    qWarning("notifications: %s failed: %s", what,
             qPrintable(QString::fromNSString(error.localizedDescription)));
}

} // namespace

// Every entry has a pool of its own: without the Cocoa run loop (the command-line modes) no
// one else drains what AppKit autoreleases.
UserNotifier::UserNotifier(bool askPermission) : m_presenter(std::make_unique<Presenter>()) {
    if (!bundled()) {
        if (askPermission)
            qWarning("notifications: not started from Tarnwick.app, so none are posted");
        return;
    }
    @autoreleasepool {
        UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
        m_presenter->delegate = [[TarnwickNotificationPresenter alloc] init];
        center.delegate = m_presenter->delegate;
        // Only said: a refused notification is not shown, and the window shows every state.
        if (askPermission)
            [center requestAuthorizationWithOptions:(UNAuthorizationOptionAlert |
                                                     UNAuthorizationOptionSound)
                                  completionHandler:^(BOOL granted, NSError* error) {
                                    logFailure("asking for permission", error);
                                    if (!granted && error == nil)
                                        qWarning("notifications: turned off for Tarnwick in "
                                                 "System Settings > Notifications");
                                  }];
    }
}

UserNotifier::~UserNotifier() {
    if (!bundled()) return;
    @autoreleasepool {
        [UNUserNotificationCenter currentNotificationCenter].delegate = nil;
    }
}

void UserNotifier::notify(const QString& title, const QString& body) {
    if (!bundled()) return;
    @autoreleasepool {
        UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
        content.title = title.toNSString();
        content.body = body.toNSString();
        // A fresh identifier each time, so that no notification replaces an earlier one; no
        // trigger delivers it at once.
        UNNotificationRequest* request =
            [UNNotificationRequest requestWithIdentifier:[NSUUID UUID].UUIDString
                                                 content:content
                                                 trigger:nil];
        [[UNUserNotificationCenter currentNotificationCenter]
            addNotificationRequest:request
             withCompletionHandler:^(NSError* error) {
               logFailure("posting", error);
             }];
    }
}

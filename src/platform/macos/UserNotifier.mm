#include "UserNotifier.h"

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
    return [NSBundle mainBundle].bundleIdentifier != nil;
}

} // namespace

UserNotifier::UserNotifier(bool askPermission) : m_presenter(std::make_unique<Presenter>()) {
    if (!bundled()) return;
    UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
    m_presenter->delegate = [[TarnwickNotificationPresenter alloc] init];
    center.delegate = m_presenter->delegate;
    // The answer changes nothing here: a refused notification is simply not shown.
    if (askPermission)
        [center requestAuthorizationWithOptions:(UNAuthorizationOptionAlert |
                                                 UNAuthorizationOptionSound)
                              completionHandler:^(BOOL, NSError*){
                              }];
}

UserNotifier::~UserNotifier() {
    if (bundled()) [UNUserNotificationCenter currentNotificationCenter].delegate = nil;
}

void UserNotifier::notify(const QString& title, const QString& body) {
    if (!bundled()) return;
    UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
    content.title = title.toNSString();
    content.body = body.toNSString();
    // A fresh identifier each time, so that no notification replaces an earlier one; no trigger
    // delivers it at once.
    UNNotificationRequest* request =
        [UNNotificationRequest requestWithIdentifier:[NSUUID UUID].UUIDString
                                             content:content
                                             trigger:nil];
    [[UNUserNotificationCenter currentNotificationCenter] addNotificationRequest:request
                                                           withCompletionHandler:nil];
}

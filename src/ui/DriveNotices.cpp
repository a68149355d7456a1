#include "DriveNotices.h"

#include "controller/TarnwickController.h"
#include "platform/Notifier.h"
#include "platform/Strings.h"

#include <QPointer>
#include <QWidget>

DriveNotices::DriveNotices(TarnwickController& controller, Notifier& notifier, QWidget& window,
                           QObject* parent)
    : QObject(parent), c(controller), m_notifier(notifier), m_window(window) {
    m_last = kindNow(); // what the drive was in before we looked is no news
    connect(&c, &TarnwickController::changed, this, &DriveNotices::look);
}

DriveNotices::Kind DriveNotices::kindNow() const {
    if (c.phase().is(Phase::Kind::blocked)) return Kind::blocked;
    if (c.phase().is(Phase::Kind::failed)) return Kind::failed;
    // A new attempt: how it ends is news again.
    if (c.phase().is(Phase::Kind::working)) return Kind::none;
    if (c.presence().kind == DiskPresence::Kind::held) return Kind::held;
    return Kind::none;
}

void DriveNotices::look() {
    const Kind now = kindNow();
    // Every assignment is announced, equal ones too: only a change of state is news.
    if (now == m_last) return;
    m_last = now;
    if (now == Kind::none || m_window.isVisible()) return;
    const QString name = c.volumeName().isEmpty() ? Strings::text("state.noDisk") : c.volumeName();
    QString title, body;
    switch (now) {
    case Kind::blocked:
        title = Strings::format("notify.blocked.title", name);
        body = Strings::text("notify.blocked.body");
        break;
    case Kind::failed:
        title = Strings::format("notify.failed.title", name);
        body = c.phase().message;
        break;
    case Kind::held:
        title = Strings::format("notify.held.title", name);
        body = Strings::text("notify.held.body");
        break;
    case Kind::none:
        return;
    }
    QPointer<DriveNotices> self(this);
    m_notifier.notifyWithOpen(title, body, Strings::text("action.open"), [self] {
        if (self) emit self->openRequested();
    });
}

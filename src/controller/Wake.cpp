#include "TarnwickController.h"
#include "Timing.h"
#include "platform/Platform.h"

QCoro::Task<> TarnwickController::handleWake() {
    co_await m_platform.clock->sleep(Timing::settleAfterWake);
    co_await refresh();
    if (!m_autoMountOnWake) co_return;
    // A locked drive waits for its passphrase: nobody is there to type it.
    if (m_presence.kind != DiskPresence::Kind::unmounted || m_presence.locked) co_return;
    if (m_phase.is(Phase::Kind::working) || m_driveBusy) co_return;
    co_await mountDrive();
}

void TarnwickController::setLoginItem(bool on) {
    const auto error = on ? m_platform.loginItem->enable() : m_platform.loginItem->disable();
    if (error) setStatus(*error);
    emit changed();
}

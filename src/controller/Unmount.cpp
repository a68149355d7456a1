#include "TarnwickController.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace {
using namespace std::chrono_literals;
constexpr auto sleepDelay = 1500ms;
} // namespace

QCoro::Task<> TarnwickController::unmountDrive() {
    setPhase(Phase::working());
    setStatus(Strings::text("step.unmount"));
    // The whole disk, so every volume on it goes at once.
    const QString disk = m_container;
    const DiskUtility* utility = m_platform.disk.get();
    // Futures are awaited as named values: g++ 12 destroys a co_await operand's temporaries
    // twice.
    QFuture<ShellResult> plain =
        QtConcurrent::run([utility, disk] { return utility->unmountDisk(disk); });
    ShellResult result = co_await plain;
    if (result.status != 0) {
        setStatus(Strings::text("step.forceUnmount"));
        QFuture<ShellResult> forced =
            QtConcurrent::run([utility, disk] { return utility->forceUnmountDisk(disk); });
        result = co_await forced;
    }
    co_await refresh();

    if (result.status != 0) {
        m_sleepAfterDetach = false;
        setPhase(Phase::failed(Strings::format("error.unmount", result.message())));
        co_return;
    }
    setPhase(Phase::idle());
    setStatus(Strings::text("step.done"));
    if (m_sleepAfterDetach) {
        m_sleepAfterDetach = false;
        setStatus(Strings::text("step.sleep"));
        co_await m_platform.clock->sleep(sleepDelay);
        Power* power = m_platform.power.get();
        QFuture<void> sleeping = QtConcurrent::run([power] { power->sleepNow(); });
        co_await sleeping;
        co_return;
    }
    m_platform.notifier->notify(Strings::text("notify.safe.title"),
                                Strings::format("notify.safe.body", m_volumeName));
}

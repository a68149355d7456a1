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
    ShellResult result =
        co_await QtConcurrent::run([utility, disk] { return utility->unmountDisk(disk); });
    if (result.status != 0) {
        setStatus(Strings::text("step.forceUnmount"));
        result =
            co_await QtConcurrent::run([utility, disk] { return utility->forceUnmountDisk(disk); });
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
        co_await QtConcurrent::run([power] { power->sleepNow(); });
        co_return;
    }
    m_platform.notifier->notify(Strings::text("notify.safe.title"),
                                Strings::format("notify.safe.body", m_volumeName));
}

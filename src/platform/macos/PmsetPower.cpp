#include "PmsetPower.h"

#include "platform/OffThread.h"
#include "platform/Shell.h"

PmsetPower::PmsetPower(QString program) : m_program(std::move(program)) {}

QCoro::Task<std::optional<QString>> PmsetPower::sleepNow() {
    // pmset waits for the system's answer: on a thread of the pool.
    auto request = [program = m_program]() -> std::optional<QString> {
        const ShellResult result = Shell::run(program, {"sleepnow"});
        if (result.status == 0) return std::nullopt;
        return result.message();
    };
    return offThread(request);
}

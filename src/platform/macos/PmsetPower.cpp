#include "PmsetPower.h"

#include "platform/Shell.h"

PmsetPower::PmsetPower(QString program) : m_program(std::move(program)) {}

std::optional<QString> PmsetPower::sleepNow() {
    const ShellResult result = Shell::run(m_program, {"sleepnow"});
    if (result.status == 0) return std::nullopt;
    return result.message();
}

#include "PmsetPower.h"

#include "platform/Shell.h"

PmsetPower::PmsetPower(QString program) : m_program(std::move(program)) {}

void PmsetPower::sleepNow() {
    // The machine sleeps or it does not; nobody is left to tell either way.
    Shell::run(m_program, {"sleepnow"});
}

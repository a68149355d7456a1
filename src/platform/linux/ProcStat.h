#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>
#include <optional>

// /proc/PID/stat: "pid (comm) state ppid …", taken apart after the command name, which may hold
// spaces and parentheses. One parser for every reader of the line.
namespace ProcStat {

// Field numbers as proc(5) counts them.
enum class Field {
    state = 3,
    ppid = 4,
    group = 5,
    session = 6,
    terminal = 7,      // the controlling terminal's device number, 0 for none
    terminalGroup = 8, // the terminal's foreground process group, -1 for none
    flags = 9,
    userTime = 14,
    systemTime = 15,
    startTime = 22,
};

// One line, its pieces views into the text it was parsed from.
struct Line {
    QByteArrayView name; // the command name the kernel keeps (at most 15 characters)
    QVarLengthArray<QByteArrayView, 56> fields; // from the third on

    // The field as an unsigned decimal number; nothing when it is absent or no such number
    // (some fields may be negative).
    std::optional<quint64> number(Field field) const;
};
std::optional<Line> parse(QByteArrayView stat);

// The parent's pid, or 0 when the process is not there.
int parentOf(int pid, const QString& procRoot = QStringLiteral("/proc"));
// When the process started, in clock ticks after boot; 0 when it is not there.
quint64 startTime(int pid, const QString& procRoot = QStringLiteral("/proc"));

} // namespace ProcStat

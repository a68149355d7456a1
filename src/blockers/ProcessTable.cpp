/*
 * Runs ps and turns each line of its output into a table entry keyed by pid, skipping lines
 * without three fields or with an unreadable pid or parent pid.
 */
#include "ProcessTable.h"

#include "StrictNumber.h"

#include <cmath>

namespace {

// Up to four fields split at spaces; the fourth is the rest of the line after the single space
// that ends the third, with its own spaces kept.
QList<QStringView> splitFields(QStringView line) {
    QList<QStringView> fields;
    qsizetype i = 0;
    while (fields.size() < 3) {
        while (i < line.size() && line[i] == u' ')
            ++i;
        // The line ended early; the caller drops a result of fewer than three fields.
        if (i >= line.size()) return fields;
        const qsizetype start = i;
        while (i < line.size() && line[i] != u' ')
            ++i;
        fields << line.mid(start, i - start);
    }
    // i stands on the space after the third field: "1 0 0.5 /a b" gives "/a b" as the fourth, and
    // an empty command adds none.
    if (i + 1 < line.size()) fields << line.mid(i + 1);
    return fields;
}

} // namespace

ProcessTable parsePsOutput(const QString& out) {
    ProcessTable table;
    for (QStringView line : QStringView(out).split(u'\n', Qt::SkipEmptyParts)) {
        const QList<QStringView> fields = splitFields(line);
        if (fields.size() < 3) continue;
        const auto pid = readStrictInt32(fields[0]);
        const auto ppid = readStrictInt32(fields[1]);
        if (!pid || !ppid) continue;
        bool ok = false;
        double cpu = fields[2].toDouble(&ok);
        if (!ok || !std::isfinite(cpu)) cpu = 0;
        table.insert(*pid,
                     ProcInfo{*ppid, cpu, fields.size() > 3 ? fields[3].toString() : QString()});
    }
    return table;
}

Found<ProcessTable> processTable(const ScanTools& tools) {
    const ShellResult r =
        Shell::run(tools.ps, {"-axww", "-o", "pid=,ppid=,%cpu=,command="}, tools.limits);
    if (auto error = toolFailure(tools.ps, r)) return {{}, std::move(error)};
    ProcessTable table = parsePsOutput(r.out);
    if (table.isEmpty()) return {{}, QStringLiteral("“%1” listed no process").arg(tools.ps)};
    return {std::move(table), std::nullopt};
}

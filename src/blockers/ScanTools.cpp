/*
 * Judges a finished tool run step by step, from not running to its end, through death by signal,
 * to its exit status, and words the first failure met.
 */
#include "ScanTools.h"

std::optional<QString> toolFailure(const QString& program, const ShellResult& result,
                                   int silentStatus) {
    if (!result.ranToEnd()) return result.message();
    if (result.end == ShellEnd::signalled)
        return QStringLiteral("“%1” was ended by signal %2").arg(program).arg(result.status);
    if (result.status == 0) return std::nullopt;
    if (result.status == silentStatus && result.err.trimmed().isEmpty()) return std::nullopt;
    return QStringLiteral("“%1” failed: %2").arg(program, result.message());
}

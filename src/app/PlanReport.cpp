#include "PlanReport.h"

#include "Modes.h"
#include "Output.h"
#include "blockers/DaemonActivity.h"
#include "blockers/HolderTexts.h"
#include "blockers/Ollama.h"
#include "blockers/ScanTasks.h"
#include "blockers/UnsavedWork.h"
#include "controller/SettingValues.h"
#include "controller/SettingsKeys.h"
#include "controller/Timing.h"
#include "discovery/DiskService.h"
#include "platform/DiskHolders.h"
#include "platform/Platform.h"

namespace {

// "writing ..." while the disk is being written: a detach would first wait for it. Two looks a
// moment apart, taken only while the disk has writes under way and the system unwritten data:
// other disks' unwritten data alone (a desktop nearly always has some) cost no wait.
std::optional<QString> writingLine(const DiskWrites& writes, Clock& clock, const QString& disk) {
    const auto first = writes.sample(disk);
    if (!first || first->writesInFlight == 0 ||
        first->dirtyBytes + first->writebackBytes < (1 << 20))
        return std::nullopt;
    QCoro::waitFor(clock.sleep(Timing::planWriteLooks));
    const auto second = writes.sample(disk);
    if (!second) return std::nullopt;
    const WriteProgress::Progress p = WriteProgress::next({}, *first, *first, *second);
    if (!p.writing) return std::nullopt;
    return QStringLiteral(
               "writing %1 MB/s, at most %2 MB left to write: a detach writes it out first")
        .arg(p.bytesPerSecond.value_or(0) / 1e6, 0, 'f', 1)
        .arg(double(p.bytesLeftAtMost) / 1e6, 0, 'f', 1);
}

} // namespace

std::optional<QString> chosenUuid(const std::optional<QString>& named, Platform& platform) {
    if (named) return named;
    if (auto stored = SettingValues::text(platform.settings->value(SettingsKeys::volumeUUID)))
        return stored;
    if (const auto preferred = DiskService::preferredCandidate(
            QCoro::waitFor(DiskService::listCandidates(*platform.volumes))))
        return preferred->id;
    return std::nullopt;
}

QStringList reportLines(const BlockerReport& report, bool diskHeld) {
    QStringList lines;
    for (const Blocker& b : listed(report, diskHeld))
        if (const auto line = Blockers::planLine(b)) lines << *line;
    return lines;
}

QStringList diskReportLines(const BlockerReport& report, bool diskHeld) {
    // A failed scan is no empty one: say so, with the failure's words.
    if (report.error) printError(QStringLiteral("error: ") + failedScan(*report.error).line());
    return reportLines(report, diskHeld);
}

namespace {

QStringList linesOfPlan(const QStringList& arguments, Platform& platform,
                        QCoro::Task<OllamaSources>& ollama) {
    // A value after --plan that looks like another option is not a UUID.
    auto named = valueAfter(arguments, QStringLiteral("--plan"));
    if (named && named->startsWith(u'-')) named.reset();
    const auto uuid = chosenUuid(named, platform);
    const auto info = uuid ? QCoro::waitFor(platform.disk->volumeInfo(*uuid)) : std::nullopt;
    if (!info) return {QStringLiteral("no volume")};

    QStringList lines;
    lines << QStringLiteral("volume %1 uuid %2 container %3 mount %4")
                 .arg(info->name, *uuid, info->container, info->mountPoint.value_or("-"));
    // The build daemons' CPU times are read as soon as the process table is, so the window over
    // which they are judged runs beside the rest of the scan.
    ScanTools tools;
    tools.onTable = buildDaemonCpu(*platform.cpu, *platform.clock);
    const auto classified = [&platform](VolumeScan scan) {
        return QCoro::waitFor(
            classifyScanNow(std::move(scan), *platform.workspace, *platform.cpu, *platform.clock));
    };
    if (!info->mountPoint) {
        // Unmounted here, yet in use: what holds it can only be found by device number, and is
        // shown as the look that judged the disk found it.
        const DiskUse use = QCoro::waitFor(platform.disk->inUse(info->container));
        if (use.free()) return lines;
        if (use.verdict == DiskUse::Verdict::unconfirmed)
            lines << QStringLiteral("HELD unconfirmed  cannot confirm that nothing uses the drive");
        lines << diskReportLines(
            classified(QCoro::waitFor(
                use.holding ? ScanTasks::found(*use.holding, *platform.holders, tools)
                            : ScanTasks::disk(info->container, *platform.holders, tools))),
            true);
        return lines;
    }
    const QString mountPoint = *info->mountPoint;
    if (const auto line = writingLine(*platform.writes, *platform.clock, info->container))
        lines << *line;

    // The scan runs while the store of Ollama's models is worked out.
    QCoro::Task<VolumeScan> scanning =
        ScanTasks::mounted(mountPoint, info->container, *platform.holders, tools);
    const QString models = ollamaModelsDirectory(QCoro::waitFor(std::move(ollama)));
    lines << QStringLiteral("ollama models ") + models + QStringLiteral(" \u2192 ") +
                 (ollamaModelsOnDrive(mountPoint, models)
                      ? QStringLiteral("on this drive: unload loaded models")
                      : QStringLiteral("not on this drive: leave Ollama alone"));

    VolumeScan scan = QCoro::waitFor(std::move(scanning));
    if (scan.error) printError(QStringLiteral("error: ") + *scan.error);
    // Waits a moment for the build daemons' CPU share when there are any, as a detach does.
    BlockerReport report = classified(std::move(scan));
    addUnsavedWork(report, platform.workspace->recentWorkOn(mountPoint));
    readCopyProgress(report, *platform.processes);
    return lines + reportLines(report);
}

} // namespace

QStringList planLines(const QStringList& arguments, Platform& platform,
                      QCoro::Task<OllamaSources> ollama) {
    const QStringList lines = linesOfPlan(arguments, platform, ollama);
    // A plan that needed no store still lets the question end before what it asks goes.
    if (!ollama.isReady()) QCoro::waitFor(std::move(ollama));
    return lines;
}

QStringList planLines(const QStringList& arguments, Platform& platform, OllamaSources ollama) {
    auto known = [](OllamaSources sources) -> QCoro::Task<OllamaSources> { co_return sources; };
    return planLines(arguments, platform, known(std::move(ollama)));
}

void printPlan(const QStringList& arguments, Platform& platform) {
    for (const QString& line :
         planLines(arguments, platform, OllamaSources::system(*platform.serviceEnvironment)))
        printLine(line);
}

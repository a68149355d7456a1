#include "DriveWork.h"
#include "ReopenFiles.h"
#include "TarnwickController.h"
#include "Timing.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

void TarnwickController::reattach(QString passphrase) {
    // A held drive can be mounted again too: its file systems are still whole.
    if (m_presence.kind != DiskPresence::Kind::unmounted &&
        m_presence.kind != DiskPresence::Kind::held)
        return;
    if (m_phase.is(Phase::Kind::working) || m_driveBusy) return;
    m_tasks.start(mountDrive(std::move(passphrase)));
}

QCoro::Task<bool> TarnwickController::unlockDrive(QString passphrase) {
    setStatus(Strings::text("step.unlock"));
    const QString disk = m_container;
    const DiskOutcome result = co_await m_platform.disk->unlockDisk(disk, passphrase);
    co_await refresh();
    const bool fromKeyring = passphrase.isEmpty();
    m_passphraseNeeded =
        result.why == DiskFailure::passphraseNeeded || result.why == DiskFailure::wrongPassphrase;
    if (result.succeeded) co_return true;
    setStatus(QString());
    QString why;
    if (result.why == DiskFailure::passphraseNeeded)
        why = Strings::text("error.passphraseNeeded");
    else if (result.why == DiskFailure::wrongPassphrase)
        why = Strings::text(fromKeyring ? "error.keyringPassphraseWrong" : "error.wrongPassphrase");
    else
        why = Strings::format("error.unlock", result.message);
    setPhase(Phase::failed(why));
    co_return false;
}

QCoro::Task<> TarnwickController::mountDrive(QString passphrase) {
    DriveWork work(m_driveBusy);
    setPhase(Phase::working());
    if (m_presence.locked && !co_await unlockDrive(std::move(passphrase))) co_return;
    setStatus(Strings::text("step.mount"));
    const QString disk = m_container;
    const DiskOutcome result = co_await m_platform.disk->mountDisk(disk);
    // The refresh, not the command's word, decides whether the volume is mounted; it also
    // starts the reopening when the drive has just come back.
    co_await refresh();
    if (result.succeeded && m_presence.isMounted()) {
        setPhase(Phase::idle());
        if (m_pendingReopen.isEmpty()) setStatus(Strings::text("step.mounted"));
        co_return;
    }
    // Mounting is over: only the failure is left to show.
    setStatus(QString());
    setPhase(Phase::failed(Strings::format("error.mount", result.message)));
}

void TarnwickController::reopenPending() {
    if (m_pendingReopen.isEmpty()) return;
    // Emptied before the first opens: a failing application is not remembered again.
    const QStringList paths = m_pendingReopen;
    const QMap<QString, QStringList> files = m_pendingReopenFiles;
    setPendingReopenFiles({});
    setPendingReopen({});
    m_tasks.start(reopenApplications(paths, files));
}

QCoro::Task<> TarnwickController::reopenApplications(QStringList paths,
                                                     QMap<QString, QStringList> files) {
    co_await m_platform.clock->sleep(Timing::reopenDelay);
    QStringList failures;
    for (const QString& path : paths) {
        const QString name = m_platform.workspace->displayNameOf(path);
        setStatus(Strings::format("step.reopen", name));
        // Documents only from where the drive is mounted now.
        const QStringList documents =
            m_presence.isMounted() ? ReopenFiles::onDrive(files.value(path), m_presence.mountPoint)
                                   : QStringList();
        const OpenOutcome outcome = co_await m_platform.workspace->openApplication(path, documents);
        if (!outcome.started())
            failures << Strings::format("error.reopenApp", name, outcome.failure);
        // A document whose own start failed is named, though the application came back.
        for (const MissedDocuments& missed : outcome.missed)
            failures << Strings::format("error.reopenApp", ReopenFiles::describe(missed),
                                        missed.failure);
    }
    setStatus(failures.isEmpty()
                  ? Strings::text("step.reopened")
                  : Strings::format("error.reopen", failures.join(QStringLiteral("; "))));
}

#pragma once

#include "BlockerRow.h"
#include "CancellableWait.h"
#include "ControllerServices.h"
#include "Phase.h"
#include "SingleFlight.h"
#include "blockers/Classification.h"
#include "discovery/DiskService.h"
#include "platform/Clock.h"
#include "platform/DiskOutcome.h"
#include "platform/RunningTasks.h"
#include "platform/WriteProgress.h"

#include <QCoroTask>
#include <QObject>

struct Platform;

// The one object behind the window: the chosen drive's state, the user's settings and every
// workflow. Lives on the main thread; workflows are coroutines that suspend while they wait.
class TarnwickController : public QObject {
    Q_OBJECT
  public:
    // What an unmount does when the plain unmount is refused.
    enum class WhenRefused {
        force,       // force it: the user chose to, or forcing cuts the holders off
        showHolders, // list everything that holds the disk and let the user choose
    };

    // An application that a quit-and-detach asks to quit, with the documents it holds open on
    // the drive (to reopen it with them).
    struct AppToQuit {
        AppRef app;
        QStringList documents;
    };

    // A process that a quit-and-detach signals, pinned when it was seen, and the name it is
    // shown under.
    struct ProcessToStop {
        PinnedProcess process;
        QString name;
        bool operator==(const ProcessToStop&) const = default;
    };

    // The options of one detach.
    struct DetachOptions {
        bool powerOff = false;   // power the drive off once it is let go
        bool sleepAfter = false; // then put the computer to sleep
        bool notify = true;      // a notification says that the drive may go
    };

    // The drive chosen in the user's settings, which the controller reads and keeps up to date.
    explicit TarnwickController(Platform& platform, ControllerServices services = {},
                                QObject* parent = nullptr);
    // One drive given by its volume UUID, for a caller that reports on its own: no setting is
    // read or written, so the user's chosen drive and remembered applications stay as they are,
    // and mounting the drive reopens nothing.
    TarnwickController(Platform& platform, const QString& uuid, ControllerServices services = {},
                       QObject* parent = nullptr);
    ~TarnwickController() override;

    // Observable state; every assignment is announced, an equal value included.
    const DiskPresence& presence() const { return m_presence; }
    const QString& volumeName() const { return m_volumeName; }
    qint64 freeBytes() const { return m_freeBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    const Phase& phase() const { return m_phase; }
    const QString& status() const { return m_status; }
    const QList<BlockerRow>& blockers() const { return m_blockers; }
    const QList<DiskService::Candidate>& candidates() const { return m_candidates; }
    const QStringList& pendingReopen() const { return m_pendingReopen; }
    // The documents on the drive to reopen pending applications with, by application path.
    const QMap<QString, QStringList>& pendingReopenFiles() const { return m_pendingReopenFiles; }
    bool autoMountOnWake() const { return m_autoMountOnWake; }
    bool reopenApps() const { return m_reopenApps; }
    const std::optional<QString>& volumeUUID() const { return m_volumeUUID; }
    // Why the drive cannot be looked up now (no disk service, a UUID on two volumes); empty
    // when it can.
    const QString& driveProblem() const { return m_driveProblem; }
    // How far the drive's data has been written out while it is being written: by a detach,
    // which writes it out before the unmount, or by a copy outside one; nothing otherwise.
    const std::optional<WriteProgress::Progress>& writing() const { return m_writing; }
    // Whether a detach is writing the drive's data out now (Cancel stops it).
    bool flushing() const { return m_flush.underWay; }
    // Whether a workflow waits for applications or processes it asked to quit, or for Ollama to
    // unload its models (Cancel stops the wait, and a detach with it).
    bool waitingToQuit() const { return m_quitWait.underWay; }
    // Whether the drive was seen mounted since it was plugged in (or chosen): unmounted, it was
    // detached and may be unplugged; otherwise it is only waiting to be mounted.
    bool seenMounted() const { return m_seenMounted; }
    // Whether the chosen volume lives in an encrypted container.
    bool encrypted() const { return m_encrypted; }
    bool powerOffAfterDetach() const { return m_powerOffAfterDetach; }
    // How the last detach's powering off of the drive went; nothing when it was not tried.
    const std::optional<DiskOutcome>& powerOffOutcome() const { return m_powerOffOutcome; }

    // Settings, written to the store at once.
    void setAutoMountOnWake(bool on);
    void setReopenApps(bool on);
    void setVolumeUUID(const std::optional<QString>& uuid);
    void setPowerOffAfterDetach(bool on);

    // Plain state.
    const QString& container() const { return m_container; }
    // Whether the detach under way, or the one owed "safe to remove", ends with sleep.
    bool sleepAfterDetach() const { return m_run.sleepAfter; }

    // Derived on every read.
    QString menuBarSymbol() const;
    QString stateText() const;
    QString pendingNames() const;

    // Refresh: probe the drive off the main thread and apply the answer.
    QCoro::Task<> refresh();
    void requestRefresh();
    // Ends once the look the controller took when it was made has been applied.
    QCoro::Task<> firstLook();
    // Probes begun so far (see SingleFlight).
    quint64 probes() const { return m_refreshes.runs(); }
    // Ticks that only measured the space left on the drive.
    quint64 spaceLooks() const { return m_spaceLooks; }
    void timerTick();

    // Detach, with the user's settings for powering off.
    void detach(bool sleepAfter);
    // Detaches the mounted drive, forced past its holders or not, as a task that ends with the
    // run: quits no application and signals no other process.
    QCoro::Task<> detachDrive(DetachOptions options, bool force = false);
    void quitAndDetach();
    // Stops the copies under way onto the drive that the blocked list shows, leaving the files
    // they write incomplete, and goes on with the detach.
    void stopCopies();
    // The copies that stopCopies stops.
    QList<BlockerRow> stoppableCopies() const;
    void retryDetach();
    void forceDetach();
    void cancelDetach();
    // While the drive is held, give the last holders a moment (an unmount just finished, or
    // the system still probing the device): afterwards it is free or still held.
    QCoro::Task<> waitForRelease();
    // The report of the last scan, the one the listed holders come from.
    const BlockerReport& lastReport() const { return m_lastReport; }
    // The rows of what blocks a detach: applications, busy daemons, other programs.
    static QList<BlockerRow> blockerRows(const BlockerReport& report);
    // The rows of everything that holds a drive, idle daemons, kept processes and the kernel's
    // holders included; one row that says so when the holder must be something the scan did
    // not see (see holdsUnseen), and only one, saying why, when the scan failed.
    static QList<BlockerRow> holderRows(const BlockerReport& report, bool diskHeld);

    // A drive that is detached but still in use: ask what holds it to let go.
    void quitHolders();
    // Whether "safe to remove" is owed once the held drive is let go.
    bool awaitingRelease() const { return m_awaitingRelease; }

    // Reattach and reopening. A locked drive is unlocked first with the passphrase, which is
    // handed to the system and not kept; without one, with what the desktop's keyring remembers.
    void reattach(QString passphrase = {});
    QCoro::Task<> mountDrive(QString passphrase = {});
    // Whether the last unlock failed for want of a passphrase that fits: the user must type one.
    bool passphraseNeeded() const { return m_passphraseNeeded; }
    void reopenPending();

    // Login item.
    void setLoginItem(bool on);

    // Whether a workflow is acting on the drive right now (a detach, an unmount or a mount).
    bool driveBusy() const { return m_driveBusy; }
    // Coroutines it started on its own that are still under way; the controller must outlive
    // them.
    int activeTasks() const { return m_tasks.count(); }
    // Resumes once no such coroutine is under way: the timer stops, and waits for applications
    // or a flush end as Cancel ends them. For the program's end.
    QCoro::Task<> finishWork();

  signals:
    void presenceChanged();
    void volumeNameChanged();
    void freeBytesChanged();
    void totalBytesChanged();
    void phaseChanged();
    void statusChanged();
    void blockersChanged();
    void candidatesChanged();
    void pendingReopenChanged();
    void autoMountOnWakeChanged();
    void reopenAppsChanged();
    void volumeUUIDChanged();
    void driveProblemChanged();
    void writingChanged();
    void encryptedChanged();
    void powerOffAfterDetachChanged();
    void waitingToQuitChanged();
    // After any of the above, and after setLoginItem.
    void changed();

  private:
    TarnwickController(Platform& platform, bool persist, ControllerServices services,
                       QObject* parent);
    // Follows the system's events and the refresh timer, and takes the first look.
    void start();
    // Every assignment is announced, an equal value included.
    template <typename T>
    void assign(T& member, const T& value, void (TarnwickController::*signal)()) {
        member = value;
        emit(this->*signal)();
        emit changed();
    }
    void setPresence(const DiskPresence& v) {
        assign(m_presence, v, &TarnwickController::presenceChanged);
    }
    void setVolumeName(const QString& v) {
        assign(m_volumeName, v, &TarnwickController::volumeNameChanged);
    }
    void setFreeBytes(qint64 v) { assign(m_freeBytes, v, &TarnwickController::freeBytesChanged); }
    void setTotalBytes(qint64 v) {
        assign(m_totalBytes, v, &TarnwickController::totalBytesChanged);
    }
    void setPhase(const Phase& v) { assign(m_phase, v, &TarnwickController::phaseChanged); }
    void setStatus(const QString& v) { assign(m_status, v, &TarnwickController::statusChanged); }
    void setBlockers(const QList<BlockerRow>& v) {
        assign(m_blockers, v, &TarnwickController::blockersChanged);
    }
    void setWriting(const std::optional<WriteProgress::Progress>& v) {
        assign(m_writing, v, &TarnwickController::writingChanged);
    }
    void setCandidates(const QList<DiskService::Candidate>& v) {
        assign(m_candidates, v, &TarnwickController::candidatesChanged);
    }
    // Shows the chosen drive's name and keeps it in the settings beside its UUID.
    void rememberVolumeName(const QString& name);
    void setPendingReopen(const QStringList& paths);
    void setPendingReopenFiles(const QMap<QString, QStringList>& files);
    void rememberForReopening(const AppToQuit& quit, const QString& mountPoint);
    void readSettings();
    // Writes and removals of settings; none for a drive given by UUID.
    void keepSetting(const QString& key, const QVariant& value);
    void forgetSetting(const QString& key);
    // The options of the run under way: set when it starts, cleared when it ends.
    void setRun(const DetachOptions& options);
    // A run ended, by finishing, failing or being cancelled: nothing more is owed after it.
    void endRun();
    QCoro::Task<> runDetach(QString mountPoint, QList<AppToQuit> appsToQuit,
                            QList<ProcessToStop> processesToStop);
    // The forced unmount of the blocked state's Force, as a task that ends with it.
    QCoro::Task<> forcedUnmount();
    QCoro::Task<> unmountDrive(WhenRefused whenRefused = WhenRefused::force);
    QCoro::Task<BlockerReport> scanBlockers(QString mountPoint);
    // What holds a whole disk, mounted or detached, found by device number; found: what the
    // look that judged the disk found, so only the process table is taken now.
    QCoro::Task<BlockerReport> scanDiskBlockers(QString disk,
                                                std::optional<DiskHolding> found = std::nullopt);
    QCoro::Task<> reopenApplications(QStringList paths, QMap<QString, QStringList> files = {});
    QCoro::Task<> handleWake();
    QCoro::Task<> probeAndApply();
    // Whether a tick need only measure the space left: the last look is recent, and what it
    // found changes only with an announcement.
    bool onlySpaceChanges() const;
    QCoro::Task<> measureSpace();
    void applyProbe(const DiskService::ProbeResult& result);
    // The name, disk and encryption of the drive, as a probe found them.
    void noteVolume(const VolumeInfo& info);
    // What follows from the drive's presence having been set anew: the status of a state that
    // has gone cleared, a held drive's release, the refresh's pace, a new mount's reopening.
    void followPresence(const DiskPresence& previous);
    void followHeldDrive(const DiskPresence& previous);
    // Whether the blocked list shows what ends by itself (a copy, the user's work), so the
    // refresh comes as often as for a held drive.
    bool followsRows() const;
    // The refresh's pace for the drive's state and what the blocked list shows.
    void paceRefresh();

    // The steps of a detach, in their order.
    QCoro::Task<> unloadOllamaModels(QString mountPoint);
    QCoro::Task<> quitApplications(QList<AppToQuit> apps, QString mountPoint);
    QCoro::Task<> stopPrograms(QList<ProcessToStop> processes);
    QCoro::Task<BlockerReport> scanAndStopIdleDaemons(QString mountPoint);
    QCoro::Task<> unmountOrShowBlockers(BlockerReport report, QString mountPoint);
    // The loop devices and swap areas that use the disk: the kernel's own holders of it.
    QCoro::Task<QList<KernelHolder>> kernelHoldersOf(QString disk);
    // While blocked: drops the rows of what ended (and of shells that left the drive's
    // folders), says how far the copies have got, and goes on with the detach when nothing is
    // listed any more.
    void followRows();
    // Whether the row's process or application has ended, or its shell left the drive's folders.
    bool rowEnded(const BlockerRow& row, const QString& root) const;
    QCoro::Task<> showBlockers(QList<BlockerRow> rows);
    // The rows, with the applications marked that cannot be asked or did not quit, and the
    // processes that did not stop when signalled.
    static QCoro::Task<QList<BlockerRow>> noteUnaskable(QList<BlockerRow> rows, QSet<int> notQuit,
                                                        QList<PinnedProcess> notStopped);
    void setWaitingToQuit(bool waiting);
    // A detach cancelled while it waited for what it asked to quit: idle, the drive as it was.
    void endCancelledRun();
    // Remembers which of the processes just signalled and waited for still run.
    void noteNotStopped(const QList<PinnedProcess>& signalled);
    QCoro::Task<BlockerReport> awaitLeftovers(BlockerReport report, QString mountPoint,
                                              QList<ProcessToStop> stopped);
    // Pins every process of a fresh report, so that only those very processes are signalled.
    void pinProcesses(BlockerReport& report) const;

    // The classification of a scan, build daemons judged by their CPU share now.
    QCoro::Task<BlockerReport> classify(VolumeScan scan);
    QCoro::Task<> waitForApplications(const QList<AppToQuit>& apps);
    // Asks an application to quit, unless it was asked in this detach and still runs, or shows
    // a question now (asked behind it, it could do nothing useful).
    void askToQuit(const AppRef& app);
    // When the application was asked to quit in this detach, if it was and still runs.
    std::optional<Clock::TimePoint> askedAt(const AppRef& app) const;
    // What the status says while applications are waited for, if anything yet.
    std::optional<QString> waitingStatus(const QList<AppToQuit>& apps) const;
    QCoro::Task<> waitForProcesses(const QList<PinnedProcess>& processes);
    QCoro::Task<> releaseHolders(QList<AppToQuit> apps, QList<ProcessToStop> processes);
    // Writes the drive's pending data out, showing how far it has got; false when cancelled,
    // which leaves the drive mounted.
    QCoro::Task<bool> flushDrive(QString disk);
    // Unmounts the whole disk: its answer, or nothing when the service did not answer and the
    // drive is still mounted, which is shown as the failure.
    QCoro::Task<std::optional<DiskOutcome>> unmountAnswered(QString disk);
    // While no workflow runs: a drive being written by a copy shows as writing.
    void watchWrites();
    // The drive is detached but held: say so, and owe "safe to remove" for when it is let go.
    void awaitRelease();
    QCoro::Task<> finishDetach();
    // After the release proof, when the user wants it: power the drive off.
    QCoro::Task<> powerOff();
    // Unlocks a locked drive; false, with the failure shown, when it stays locked.
    QCoro::Task<bool> unlockDrive(QString passphrase);
    // Ends an unmount in the failed phase with the message shown.
    void failUnmount(const QString& shown);
    static void splitRows(const QList<BlockerRow>& rows, QList<AppToQuit>& apps,
                          QList<ProcessToStop>& processes);

    Platform& m_platform;
    // Whether the settings are the user's (a drive given by UUID keeps none).
    const bool m_persist;
    ControllerServices m_services;
    OllamaClient m_ollama;

    DiskPresence m_presence;
    QString m_volumeName;
    qint64 m_freeBytes = 0;
    qint64 m_totalBytes = 0;
    Phase m_phase;
    QString m_status;
    QList<BlockerRow> m_blockers;
    QList<DiskService::Candidate> m_candidates;
    QStringList m_pendingReopen;
    QMap<QString, QStringList> m_pendingReopenFiles;
    bool m_autoMountOnWake = true;
    bool m_reopenApps = true;
    std::optional<QString> m_volumeUUID;
    QString m_driveProblem;
    std::optional<WriteProgress::Progress> m_writing;
    bool m_encrypted = false;
    bool m_seenMounted = false;
    bool m_powerOffAfterDetach = false;
    std::optional<DiskOutcome> m_powerOffOutcome;

    QString m_container;
    BlockerReport m_lastReport;
    // Applications asked to quit in this detach that had not quit when the latest run's wait
    // ended.
    QSet<int> m_notQuit;
    // The applications asked to quit since the detach began, and when: each is asked once, and
    // what it shows afterwards is its own question to the user. Forgotten when the run ends or
    // the drive is unmounted.
    struct AskedApp {
        AppRef app;
        Clock::TimePoint at;
    };
    QList<AskedApp> m_askedToQuit;
    // Processes signalled in the latest run that still ran when the wait ended.
    QList<PinnedProcess> m_notStopped;
    // Applications listed as maybe having unsaved changes, and those the user went on without
    // (Retry after seeing them): not listed again until the next Detach.
    QSet<int> m_unsavedShown;
    QSet<int> m_unsavedPassed;
    DetachOptions m_run;
    bool m_awaitingRelease = false;
    CancellableWait m_flush;
    // For the applications and processes asked to quit, and Ollama's models to be unloaded.
    CancellableWait m_quitWait;
    // The drive's counters when writing outside a detach was first seen, and at the last look.
    std::optional<WriteProgress::Sample> m_writesSince, m_writesLast;
    std::unique_ptr<Clock::Timer> m_timer; // the refresh while no workflow runs
    bool m_driveBusy = false;
    bool m_passphraseNeeded = false;
    RunningTasks m_tasks;
    SingleFlight m_refreshes;
    std::optional<Clock::TimePoint> m_lastLook; // when the last probe began
    quint64 m_spaceLooks = 0;
};

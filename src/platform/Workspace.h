#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// How many processes a walk up the process tree looks at, from a process to the application it
// belongs to: far beyond any real launcher chain, and an end to a loop in a damaged table.
inline constexpr int ancestorLimit = 32;

// A running user-facing application (or accessory), as the desktop knows it.
class RunningApplication {
  public:
    enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

    virtual ~RunningApplication() = default;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual std::optional<QString> bundleIdentifier() const = 0;
    virtual std::optional<QString> localizedName() const = 0;
    virtual int processIdentifier() const = 0;
    // Where the application can be opened again from.
    virtual std::optional<QString> bundlePath() const = 0;
    // Its own icon: an icon-theme name or an absolute path to a picture.
    virtual std::optional<QString> iconName() const = 0;
    // A request only: the application may ask the user first, or refuse. Asked twice, it is
    // not asked again: what it shows after the first request (a question about saving) is its
    // own to answer, and is never closed for it.
    virtual void terminate() = 0;
    // Whether the application shows a question (a dialog) now: asked to quit behind it, it can
    // do nothing useful with the request, and closing the question would answer it.
    enum class OpenQuestion { none, open, cannotTell };
    // By default nobody can tell: the application is asked as if it had none.
    virtual OpenQuestion openQuestion() { return OpenQuestion::cannotTell; }
    // Whether terminate can ask the application itself, so that it may ask to save first; false
    // when all it can do is send the termination signal.
    virtual QCoro::Task<bool> quitsPolitely() = 0;
    // Becomes true once the application has ended, and stays true.
    virtual bool isTerminated() const = 0;
};

using AppRef = std::shared_ptr<RunningApplication>;

// A running application that used documents of a drive since it started: it holds none of them
// open, but may have unsaved changes to them.
struct RecentWork {
    AppRef app;
    QStringList documents; // full paths
};

// Documents that one start of an application was to open, and why that start failed.
struct MissedDocuments {
    QString opener;        // the name of what was to open them: the application, or another
                           // entry of it (a suite's spreadsheet beside its word processor)
    QStringList documents; // full paths
    QString failure;       // a phrase for the user
    bool operator==(const MissedDocuments&) const = default;
};

// How opening an application went.
struct OpenOutcome {
    QString failure; // why nothing of it started, as a phrase for the user; empty when it started
    // Starts of it that failed while another one ran, with the documents each was to open.
    QList<MissedDocuments> missed;
    bool started() const { return failure.isEmpty(); }
};

// The desktop's registry of running applications, and the launcher.
class Workspace {
  public:
    virtual ~Workspace() = default;
    // The application whose main process is pid, or nothing for any other process.
    virtual AppRef applicationForProcess(int pid) = 0;
    // Starts (or finds) the application at bundlePath without bringing it to the front, with
    // the files (documents it held when it was quit) that are still there, each given to the
    // part of the application that takes its type; started means its program runs, not that it
    // stays up.
    virtual QCoro::Task<OpenOutcome> openApplication(QString bundlePath, QStringList files) = 0;
    // The name to show for an application that is not running: by default the location's last
    // part without its extension ("/Applications/Some App.app" gives "Some App").
    virtual QString displayNameOf(const QString& bundlePath) const;
    // The running applications that used documents under mountPoint since they started, as the
    // desktop's record of recent documents says; none where the desktop keeps no such record.
    virtual QList<RecentWork> recentWorkOn(const QString& mountPoint);
};

#pragma once

#include "TestClock.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QStringList>

// An application whose answers a test sets.
class FakeApp final : public RunningApplication {
  public:
    FakeApp(int pid, std::optional<QString> name, QString bundleId = {},
            std::optional<QString> path = {}, ActivationPolicy policy = ActivationPolicy::regular)
        : pid(pid), name(std::move(name)), bundleId(std::move(bundleId)), path(std::move(path)),
          policy(policy) {}

    int pid;
    std::optional<QString> name;
    QString bundleId;
    std::optional<QString> path;
    ActivationPolicy policy;
    std::optional<QString> icon;
    bool quitsWhenAsked = true; // else it stays until a test ends it or quitDelay passes
    int quitsAtRequest = 1;     // without a clock: the request it quits at (a close can be lost)
    // With a clock: quits this long (virtual time) after the first request.
    const TestClock* clock = nullptr;
    Clock::Duration quitDelay{0};
    std::optional<Clock::TimePoint> askedAt;
    bool polite = true; // false: it would only get the termination signal
    // What it shows; a test closes its question by setting none.
    OpenQuestion question = OpenQuestion::cannotTell;
    int terminateRequests = 0;
    bool terminated = false;

    ActivationPolicy activationPolicy() const override { return policy; }
    std::optional<QString> bundleIdentifier() const override {
        return bundleId.isEmpty() ? std::nullopt : std::optional(bundleId);
    }
    std::optional<QString> localizedName() const override { return name; }
    int processIdentifier() const override { return pid; }
    std::optional<QString> bundlePath() const override { return path; }
    std::optional<QString> iconName() const override { return icon; }
    void terminate() override {
        ++terminateRequests;
        if (clock && !askedAt) askedAt = clock->now();
        if (quitsWhenAsked && !clock && terminateRequests >= quitsAtRequest) terminated = true;
    }
    QCoro::Task<bool> quitsPolitely() override { co_return polite; }
    OpenQuestion openQuestion() override { return question; }
    bool isTerminated() const override {
        if (clock && askedAt && quitsWhenAsked && clock->now() - *askedAt >= quitDelay) return true;
        return terminated;
    }
};

// Applications by main process, and a record of what was opened.
class FakeWorkspace final : public Workspace {
  public:
    QHash<int, std::shared_ptr<FakeApp>> apps;
    QStringList opened;
    QHash<QString, QStringList> openedWith; // the files each opened path was given
    QStringList unopenable;                 // paths whose opening fails
    // When set, applications are opened for real by it (and named by it).
    std::unique_ptr<Workspace> launcher;
    int lookups = 0;

    std::shared_ptr<FakeApp> add(int pid, std::optional<QString> name, QString bundleId = {},
                                 std::optional<QString> path = {},
                                 RunningApplication::ActivationPolicy policy =
                                     RunningApplication::ActivationPolicy::regular) {
        auto app = std::make_shared<FakeApp>(pid, std::move(name), std::move(bundleId),
                                             std::move(path), policy);
        apps.insert(pid, app);
        return app;
    }

    // What the desktop's record of recent documents says; applications that ended drop out.
    QList<RecentWork> recentWork;
    QList<RecentWork> recentWorkOn(const QString&) override {
        QList<RecentWork> running = recentWork;
        running.removeIf([](const RecentWork& w) { return w.app->isTerminated(); });
        return running;
    }

    AppRef applicationForProcess(int pid) override {
        ++lookups;
        return apps.value(pid);
    }
    QCoro::Task<OpenOutcome> openApplication(QString bundlePath, QStringList files) override {
        OpenOutcome outcome;
        if (launcher)
            outcome = co_await launcher->openApplication(bundlePath, files);
        else if (unopenable.contains(bundlePath))
            outcome.failure = QStringLiteral("it is gone");
        if (outcome.started()) {
            opened << bundlePath;
            openedWith.insert(bundlePath, files);
        }
        co_return outcome;
    }
    QString displayNameOf(const QString& bundlePath) const override {
        return launcher ? launcher->displayNameOf(bundlePath)
                        : Workspace::displayNameOf(bundlePath);
    }
};

#include "MacWorkspace.h"

#include "LibprocProcesses.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

#import <AppKit/AppKit.h>

namespace {

std::optional<QString> text(NSString* value) {
    if (value == nil) return std::nullopt;
    return QString::fromNSString(value);
}

class MacRunningApplication final : public RunningApplication {
  public:
    explicit MacRunningApplication(NSRunningApplication* app)
        : m_app(app), m_process(Libproc::pin(app.processIdentifier)) {}

    ActivationPolicy activationPolicy() const override {
        // NSApplicationActivationPolicy has the same three values in the same order.
        switch (m_app.activationPolicy) {
        case NSApplicationActivationPolicyRegular:
            return ActivationPolicy::regular;
        case NSApplicationActivationPolicyAccessory:
            return ActivationPolicy::accessory;
        default:
            return ActivationPolicy::prohibited;
        }
    }
    // Each call drains its own pool: without the Cocoa run loop (the command-line modes) no one
    // else drains what AppKit autoreleases.
    std::optional<QString> bundleIdentifier() const override {
        @autoreleasepool {
            return text(m_app.bundleIdentifier);
        }
    }
    std::optional<QString> localizedName() const override {
        @autoreleasepool {
            return text(m_app.localizedName);
        }
    }
    int processIdentifier() const override { return m_app.processIdentifier; }
    std::optional<QString> bundlePath() const override {
        @autoreleasepool {
            NSURL* url = m_app.bundleURL;
            return url != nil && [url isFileURL] ? text(url.path) : std::nullopt;
        }
    }
    // The bundle's own picture, when it names one that is a file (an .icns beside the program).
    std::optional<QString> iconName() const override {
        @autoreleasepool {
            NSURL* url = m_app.bundleURL;
            if (url == nil) return std::nullopt;
            NSBundle* bundle = [NSBundle bundleWithURL:url];
            id name = [bundle objectForInfoDictionaryKey:@"CFBundleIconFile"];
            if (![name isKindOfClass:[NSString class]]) return std::nullopt;
            NSString* file = [bundle pathForResource:[(NSString*)name stringByDeletingPathExtension]
                                              ofType:@"icns"];
            return text(file);
        }
    }
    void terminate() override {
        @autoreleasepool {
            [m_app terminate];
        }
    }
    // terminate sends the application the Quit event, which it answers itself (and may ask to
    // save first); it is never a bare signal.
    QCoro::Task<bool> quitsPolitely() override { co_return true; }
    // NSRunningApplication learns of the end only as the main run loop turns, which the
    // command-line modes never do (QCoreApplication's dispatcher is not Core Foundation's): the
    // kernel is asked as well, about the process as it was pinned when the application was found
    // (a process that could not be pinned then is left to AppKit's answer).
    bool isTerminated() const override {
        @autoreleasepool {
            return m_app.terminated || (m_process.started != 0 && Libproc::hasEnded(m_process));
        }
    }

  private:
    NSRunningApplication* m_app; // strong (ARC)
    PinnedProcess m_process;     // its main process, as it was when the application was found
};

// Asks the workspace to open the application, with those of the files that are still there (an
// application told to open a file that has gone shows the user an error), and fulfils promise
// with how it went. AppKit answers on a concurrent queue of its own.
void startOpening(const QString& bundlePath, const QStringList& files,
                  std::shared_ptr<QPromise<OpenOutcome>> promise) {
    NSURL* appURL = [NSURL fileURLWithPath:bundlePath.toNSString() isDirectory:YES];
    NSWorkspaceOpenConfiguration* configuration = [NSWorkspaceOpenConfiguration configuration];
    configuration.activates = NO;
    void (^completion)(NSRunningApplication*, NSError*) =
        ^(NSRunningApplication* app, NSError* error) {
          OpenOutcome outcome;
          if (app == nil)
              outcome.failure = error != nil ? QString::fromNSString(error.localizedDescription)
                                             : QStringLiteral("macOS did not start it");
          promise->addResult(outcome);
          promise->finish();
        };

    NSMutableArray<NSURL*>* documents = [NSMutableArray array];
    for (const QString& file : files)
        if (QFileInfo(file).isFile())
            [documents addObject:[NSURL fileURLWithPath:file.toNSString()]];

    NSWorkspace* workspace = [NSWorkspace sharedWorkspace];
    if (documents.count > 0)
        [workspace openURLs:documents
            withApplicationAtURL:appURL
                   configuration:configuration
               completionHandler:completion];
    else
        [workspace openApplicationAtURL:appURL
                          configuration:configuration
                      completionHandler:completion];
}

} // namespace

AppRef MacWorkspace::applicationForProcess(int pid) {
    @autoreleasepool {
        NSRunningApplication* app =
            [NSRunningApplication runningApplicationWithProcessIdentifier:(pid_t)pid];
        if (app == nil) return nullptr;
        return std::make_shared<MacRunningApplication>(app);
    }
}

QCoro::Task<OpenOutcome> MacWorkspace::openApplication(QString bundlePath, QStringList files) {
    // The coroutine holds no Objective-C object across its wait; the future resumes it on the
    // main thread once AppKit has answered.
    auto promise = std::make_shared<QPromise<OpenOutcome>>();
    QFuture<OpenOutcome> future = promise->future();
    promise->start();
    @autoreleasepool {
        startOpening(bundlePath, files, promise);
    }
    co_return co_await future;
}

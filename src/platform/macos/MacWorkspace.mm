#include "MacWorkspace.h"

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
    explicit MacRunningApplication(NSRunningApplication* app) : m_app(app) {}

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
    std::optional<QString> bundleIdentifier() const override {
        return text(m_app.bundleIdentifier);
    }
    std::optional<QString> localizedName() const override { return text(m_app.localizedName); }
    int processIdentifier() const override { return m_app.processIdentifier; }
    std::optional<QString> bundlePath() const override {
        NSURL* url = m_app.bundleURL;
        return url != nil && [url isFileURL] ? text(url.path) : std::nullopt;
    }
    // The bundle's own picture, when it names one that is a file (an .icns beside the program).
    std::optional<QString> iconName() const override {
        NSURL* url = m_app.bundleURL;
        if (url == nil) return std::nullopt;
        NSBundle* bundle = [NSBundle bundleWithURL:url];
        id name = [bundle objectForInfoDictionaryKey:@"CFBundleIconFile"];
        if (![name isKindOfClass:[NSString class]]) return std::nullopt;
        NSString* file = [bundle pathForResource:[(NSString*)name stringByDeletingPathExtension]
                                          ofType:@"icns"];
        return text(file);
    }
    void terminate() override { [m_app terminate]; }
    // terminate sends the application the Quit event, which it answers itself (and may ask to
    // save first); it is never a bare signal.
    QCoro::Task<bool> quitsPolitely() override { co_return true; }
    bool isTerminated() const override { return m_app.terminated; }

  private:
    NSRunningApplication* m_app; // strong (ARC)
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
    NSRunningApplication* app =
        [NSRunningApplication runningApplicationWithProcessIdentifier:(pid_t)pid];
    if (app == nil) return nullptr;
    return std::make_shared<MacRunningApplication>(app);
}

QCoro::Task<OpenOutcome> MacWorkspace::openApplication(QString bundlePath, QStringList files) {
    // The coroutine holds no Objective-C object across its wait; the future resumes it on the
    // main thread once AppKit has answered.
    auto promise = std::make_shared<QPromise<OpenOutcome>>();
    QFuture<OpenOutcome> future = promise->future();
    promise->start();
    startOpening(bundlePath, files, promise);
    co_return co_await future;
}

#pragma once

#include "platform/Workspace.h"

// Running applications and the launcher of macOS: NSRunningApplication and NSWorkspace. Every
// call is made on the main thread, as AppKit wants.
class MacWorkspace final : public Workspace {
  public:
    AppRef applicationForProcess(int pid) override;
    QCoro::Task<OpenOutcome> openApplication(QString bundlePath, QStringList files) override;
};

#pragma once

#include "blockers/Ollama.h"
#include "blockers/VolumeScan.h"

#include <QCoroTask>
#include <QUrl>
#include <functional>

// What the controller reaches beyond the platform: the volume scan and the Ollama server, each
// awaited. Tests put recorded scans and a local server in their place; where one is left empty
// the controller uses the platform's (its disk holders, its service manager's environment).
struct ControllerServices {
    std::function<QCoro::Task<VolumeScan>(QString mountPoint)> scan;
    // Every holder of a whole disk by device number, for a drive that is detached but in use.
    std::function<QCoro::Task<VolumeScan>(QString disk)> scanDisk;
    // What the look that judged such a drive found, with the process table taken now.
    std::function<QCoro::Task<VolumeScan>(DiskHolding found)> scanFound;
    std::function<QCoro::Task<bool>(QString mountPoint)> ollamaOnDrive;
    QUrl ollamaUrl = QUrl(QStringLiteral("http://127.0.0.1:11434"));
};

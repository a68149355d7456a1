#pragma once

#include "blockers/Ollama.h"
#include "blockers/VolumeScan.h"

#include <QUrl>
#include <functional>

// What the controller reaches beyond the platform: the volume scan and the Ollama server. Tests
// put recorded scans and a local server in their place.
struct ControllerServices {
    std::function<VolumeScan(const QString& mountPoint)> scan = [](const QString& mountPoint) {
        return scanVolume(mountPoint);
    };
    // Every holder of a whole disk by device number, for a drive that is detached but in use.
    std::function<VolumeScan(const QString& disk)> scanDisk = [](const QString& disk) {
        return ::scanDisk(disk);
    };
    std::function<bool(const QString& mountPoint)> ollamaOnDrive = [](const QString& mountPoint) {
        return ollamaModelsOnDrive(mountPoint);
    };
    QUrl ollamaUrl = QUrl(QStringLiteral("http://127.0.0.1:11434"));
};

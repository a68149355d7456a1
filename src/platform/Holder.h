#pragma once

#include <QList>
#include <QString>
#include <optional>

// One thing a process holds on a volume, in lsof's terms.
struct OpenFile {
    QString fd;                  // "3", or a kind: "cwd", "rtd", "txt", "mem", "mnt"
    std::optional<QChar> access; // 'r', 'w' or 'u' for descriptors
    QString path;                // what is held, when known
    bool operator==(const OpenFile&) const = default;
};

// A process with what it holds on the volume.
struct Holder {
    int pid = 0;
    QString command;
    QList<OpenFile> files;
    bool operator==(const Holder&) const = default;
};

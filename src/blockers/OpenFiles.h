#pragma once

#include <QList>
#include <QString>
#include <optional>

// One open-file entry as lsof reports it.
struct OpenFile {
    QString fd;                  // "3", or a kind such as "cwd" or "rtd"
    std::optional<QChar> access; // 'r', 'w' or 'u'
    bool operator==(const OpenFile&) const = default;
};

// A process with its open-file entries on the volume.
struct Holder {
    int pid = 0;
    QString command;
    QList<OpenFile> files;
    bool operator==(const Holder&) const = default;
};

// lsof's field output (-F pcfa) read into holders; holders with pid 0 or ownPid are dropped.
QList<Holder> parseLsofFields(const QString& out, int ownPid);

// Every process that holds something open on the file system mounted at mountPoint. Blocks for
// lsof's lifetime; an empty list when lsof fails or finds nothing.
QList<Holder> openFileHolders(const QString& mountPoint);

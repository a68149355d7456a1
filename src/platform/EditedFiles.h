#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One document a running process may have unsaved changes to, found on the drive.
struct EditedFile {
    int pid = 0;  // the process that has it open for editing (the user's own)
    QString path; // the document on the drive, absolute
    enum class Trace { commandLine, lockFile, swapFile } trace = Trace::commandLine;
    // The lock or swap file that names the process; empty for a command line.
    QString tracePath;
    // What the trace records of the document's changes: vim's and nano's files say whether there
    // are any; emacs keeps its lock and Kate its swap file only while there are; LibreOffice's
    // lock and a command line do not say.
    enum class Changes { unknown, none, unsaved } changes = Changes::unknown;
    bool operator==(const EditedFile&) const = default;
};

// The documents under mountPoint that the user's running processes may be editing, by pid and
// path. Only folders the user's processes point at are looked into (their working folders, the
// folders of files their command lines name or they hold open, and alsoLookIn): the drive is
// never walked. Blocks on the file system; defined by the system's backend.
QList<EditedFile> editedFilesOn(const QString& mountPoint,
                                const QString& procRoot = QStringLiteral("/proc"),
                                const QStringList& alsoLookIn = {});

#pragma once

#include <QList>
#include <QString>

// One document a running process may have unsaved changes to, found on the drive.
struct EditedFile {
    int pid = 0;  // the process that has it open for editing (the user's own)
    QString path; // the document on the drive, absolute
    enum class Trace { commandLine, lockFile, swapFile } trace = Trace::commandLine;
    bool operator==(const EditedFile&) const = default;
};

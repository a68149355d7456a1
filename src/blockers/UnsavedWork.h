#pragma once

#include "Classification.h"
#include "platform/EditedFiles.h"

#include <QSet>

// What may have unsaved changes to documents on the drive though it holds none of them open,
// each added to the report once; one listed already is reopened with those documents too, or
// says which it may not have saved.

// Processes whose editing leaves traces (a command line naming the document, an editor's lock or
// swap file): an application's own process as the application, any other as the user's work.
void addEditedWork(BlockerReport& report, const QList<EditedFile>& edited,
                   const ProcessTable& table, Workspace& workspace);
// Applications the desktop's record of recent documents names. What the user went on without
// (passed: application and process ids) is then dropped, unless it holds something there.
void addUnsavedWork(BlockerReport& report, const QList<RecentWork>& recent,
                    const QSet<int>& passed = {});
// The ids of what the report lists only for what it may not have saved.
QSet<int> unsavedIds(const BlockerReport& report);

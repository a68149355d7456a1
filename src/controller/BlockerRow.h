#pragma once

#include "platform/Workspace.h"

#include <QList>

// One process that stops a detach, as the blocked list shows it.
struct BlockerRow {
    int id = 0; // process identifier
    QString name;
    QString detail;
    AppRef app; // set for applications
    bool operator==(const BlockerRow&) const = default;
};

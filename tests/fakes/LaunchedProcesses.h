#pragma once

#include <QList>
#include <QString>

// Live processes whose environment names this desktop file as the one they were launched from.
QList<int> processesLaunchedFrom(const QString& desktopFile);

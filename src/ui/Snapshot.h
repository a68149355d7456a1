#pragma once

#include <QString>

class QWidget;

// Lets the event loop run for 2 seconds (so a first refresh can land), then writes a PNG of the
// view at two pixels per point to path in one write. Failures leave no file and say nothing.
void renderSnapshot(QWidget& view, const QString& path);

// The PNG bytes of a view at two pixels per point, on the window background; empty on failure.
QByteArray snapshotPng(QWidget& view);

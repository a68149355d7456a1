#pragma once

#include <QString>

class MenuView;

// Lets the event loop run for 2 seconds (so a first refresh can land), then writes a PNG of the
// view at two pixels per point to path in one write. Failures leave no file and say nothing.
void renderSnapshot(MenuView& view, const QString& path);

// The PNG bytes of the view as the controller stands now (a pending redraw is drawn first), at
// two pixels per point, on the window background; empty on failure.
QByteArray snapshotPng(MenuView& view);

#pragma once

#include <QString>
#include <chrono>

class Clock;
class MenuView;

// How long the window is given before it is drawn, so a first refresh can land.
inline constexpr std::chrono::milliseconds snapshotSettle{2000};

// Lets the event loop run for snapshotSettle on clock, then writes a PNG of the view at two
// pixels per point to path in one write. Failures leave no file and say nothing.
void renderSnapshot(MenuView& view, const QString& path, Clock& clock);

// The PNG bytes of the view as the controller stands now (a pending redraw is drawn first), at
// two pixels per point, on the window background; empty on failure.
QByteArray snapshotPng(MenuView& view);

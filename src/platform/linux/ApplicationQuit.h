#pragma once

#include <QCoroTask>
#include <QString>

// Asking an application to quit over the session D-Bus, as its own Quit menu item would, so it
// can ask to save first: the "quit" action that a GApplication exports (org.gtk.Actions), through
// org.freedesktop.Application when its desktop entry says it is D-Bus activatable.
namespace ApplicationQuit {

// How an application offers to quit.
enum class Route { none, gtkActions, freedesktopApplication };

// GApplication's object path for an application id: "/" + id, '.' to '/' and '-' to '_'.
QString objectPath(const QString& appId);
// Whether an id can be a bus name, as GApplication's ids must be.
bool isApplicationId(const QString& appId);

// How the application whose main process is pid offers to quit: its id must be owned on the
// session bus by that process or one of its descendants, and list a "quit" action.
// Asks without starting anything, within a short timeout per call.
QCoro::Task<Route> routeOf(QString appId, bool dbusActivatable, int pid);
// Activates the quit action; false when the application refused the call. A call that gets no
// answer in time counts as asked: the application may be asking the user something.
QCoro::Task<bool> ask(QString appId, Route route);

} // namespace ApplicationQuit

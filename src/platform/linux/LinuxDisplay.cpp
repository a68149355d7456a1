#include "platform/Display.h"

#include <QtGlobal>

// An X or Wayland display, or a Qt platform plugin chosen by hand (offscreen).
bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

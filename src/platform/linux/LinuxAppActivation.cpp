#include "platform/AppActivation.h"

// Nothing to do: the window manager gives a window that is shown and asked to activate the focus
// itself.
void AppActivation::activate() {}

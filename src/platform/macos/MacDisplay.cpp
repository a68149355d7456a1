#include "platform/Display.h"

// Every user session has the window server; Finder, open and the login item start the program
// without any of the variables Linux looks at.
bool hasDisplay() {
    return true;
}

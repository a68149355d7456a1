#pragma once

#include <QString>

class LoginItem;

// Switches the login item ("on" registers, anything else unregisters) and prints the outcome:
// "error: …" on failure, then always "login item: on|off" as the service now reports it.
void switchLoginItem(LoginItem& loginItem, const QString& value);

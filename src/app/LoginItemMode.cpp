#include "LoginItemMode.h"

#include "Output.h"
#include "platform/LoginItem.h"

void switchLoginItem(LoginItem& loginItem, const QString& value) {
    const auto error = value == QLatin1String("on") ? loginItem.enable() : loginItem.disable();
    if (error) printLine(QStringLiteral("error: ") + *error);
    printLine(QStringLiteral("login item: ") +
              (loginItem.isEnabled() ? QStringLiteral("on") : QStringLiteral("off")));
}

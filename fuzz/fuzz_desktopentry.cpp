// A .desktop file as DesktopEntry reads it: values, localized values and the Exec line split.
#include "Fuzz.h"
#include "platform/linux/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DesktopEntry entry = DesktopEntry::parse(Fuzz::bytes(data, size));
    const QStringList arguments = entry.execArguments();
    Fuzz::require(arguments.isEmpty() || !entry.value(QStringLiteral("Exec")).isEmpty(),
                  "arguments come from an Exec line");
    for (const char* locale : {"de_DE.UTF-8@euro", "sr@latin", "pt_BR", ""})
        entry.localized(QStringLiteral("Name"), QLatin1String(locale));
    entry.boolean(QStringLiteral("Terminal"));
    entry.value(QStringLiteral("Path"));
    return 0;
}

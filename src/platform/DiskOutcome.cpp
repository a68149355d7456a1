#include "DiskOutcome.h"

#include "Strings.h"

namespace {

// Every failure of a disk call, worded once.
QString words(DiskFailure why, const QString& subject, const QString& detail) {
    switch (why) {
    case DiskFailure::none:
    case DiskFailure::refused:
    case DiskFailure::busy:
    case DiskFailure::notAuthorized:
    case DiskFailure::noReply:
    case DiskFailure::wrongPassphrase:
        return detail.isEmpty() ? Strings::format("diskFailure.refused", subject) : detail;
    case DiskFailure::serviceDown:
        return Strings::text("diskFailure.serviceDown");
    case DiskFailure::serviceBusy:
        return Strings::text("diskFailure.serviceBusy");
    case DiskFailure::serviceRefused:
        return Strings::format("diskFailure.serviceRefused", detail);
    case DiskFailure::notAttached:
        return Strings::format("diskFailure.notAttached", subject);
    case DiskFailure::noDrive:
        return Strings::format("diskFailure.noDrive", subject);
    case DiskFailure::stillMounted:
        return Strings::format("diskFailure.stillMounted", subject, detail);
    case DiskFailure::lockRefused:
        return Strings::format("diskFailure.lockRefused", subject, detail);
    case DiskFailure::locked:
        return Strings::format("diskFailure.locked", subject);
    case DiskFailure::nothingToMount:
        return Strings::format("diskFailure.nothingToMount", subject);
    case DiskFailure::passphraseNeeded:
        return Strings::format("diskFailure.passphraseNeeded", subject);
    case DiskFailure::cannotPowerOff:
        return Strings::text("diskFailure.cannotPowerOff");
    case DiskFailure::cannotUnlockHere:
        return Strings::text("diskFailure.cannotUnlockHere");
    case DiskFailure::cannotPowerOffHere:
        return Strings::text("diskFailure.cannotPowerOffHere");
    }
    return detail;
}

} // namespace

DiskOutcome DiskOutcome::failed(DiskFailure why, const QString& subject, const QString& detail) {
    return {false, words(why, subject, detail), why};
}

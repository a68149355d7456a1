#pragma once

#include "controller/Phase.h"
#include "discovery/DiskPresence.h"
#include "discovery/DiskService.h"

class TarnwickController;

// What the window shows and enables in one state of the controller.
struct MenuLayout {
    enum class Body { blocked, mounted, held, unmounted, absent };
    enum class SymbolColor { accent, safe, warning, secondary };

    Body body = Body::absent;
    bool spinner = false;
    bool statusLine = false;
    bool errorLine = false;
    bool capacity = false;        // mounted body: the bar and its text
    bool detachEnabled = false;   // mounted body: the detach row
    bool pendingRow = false;      // mounted body: names and "reopen now"
    bool reattachEnabled = false; // unmounted and held bodies
    bool pendingText = false;     // unmounted and absent bodies
    bool quitAndDetach = false;   // blocked body
    bool picker = false;
    SymbolColor symbolColor = SymbolColor::secondary;
    bool quitHolders = false;        // held body: shown while a process is listed
    bool quitHoldersEnabled = false; // held body
    bool writeProgress = false;      // the drive's data is being written
    // A detach waits for the drive's data to be written out, or for what it asked to quit: it
    // can still be stopped.
    bool cancel = false;
    bool passphrase = false; // unmounted body: locked, so the reattach asks for it
    // Unmounted body: not mounted since it was plugged in, so it is greeted as ready to mount
    // rather than as just detached.
    bool readyToMount = false;
    bool stopCopies = false; // blocked body: copies under way that the user may stop
    bool operator==(const MenuLayout&) const = default;
};

// The facts of the controller the layout depends on.
struct MenuFacts {
    DiskPresence presence;
    Phase phase;
    bool hasStatus = false;
    qint64 totalBytes = 0;
    bool hasBlockers = false; // a listed row is a process that can be asked to quit or stopped
    bool hasPending = false;
    int candidates = 0;
    bool hasProblem = false;    // the drive cannot be looked up: the error line says why
    bool writing = false;       // the drive's data is being written
    bool flushing = false;      // by a detach, before its unmount
    bool waitingToQuit = false; // for applications or processes a workflow asked to quit
    // Unmounted since it was plugged in: waiting to be mounted, not just detached.
    bool readyToMount = false;
    bool hasCopies = false; // the blocked list shows copies under way that can be stopped

    static MenuFacts of(const TarnwickController& controller);
};

MenuLayout menuLayout(const MenuFacts& facts);

// The drive picker's entries: the candidates, and the chosen drive under its last known name
// where it is not one of them (unplugged or not mounted), so the choice never shows blank.
QList<DiskService::Candidate> pickerEntries(const TarnwickController& controller);

#pragma once

// A wait that the user's Cancel can end (the flush, the wait for applications and processes to
// quit): whether it is under way, and whether Cancel came while it was.
struct CancellableWait {
    bool underWay = false;
    bool cancelled = false;

    // Cancels the wait if it is under way; whether it was. Nothing waiting, nothing to end.
    bool cancel() {
        cancelled = cancelled || underWay;
        return underWay;
    }
};

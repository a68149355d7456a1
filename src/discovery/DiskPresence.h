#pragma once

#include "platform/DiskHolders.h"
#include "platform/VolumeInfo.h"

// Whether the chosen volume is mounted (and where), attached but unmounted, or not there. A
// disk whose volumes are no longer mounted here but whose device something still claims (a
// lazily detached file system that a process keeps open, a mount in another namespace) is held:
// in use, not safe to remove. So is one whose release cannot be confirmed: nothing was seen to
// hold it, but what could be looked at does not prove it free.
struct DiskPresence {
    enum class Kind { mounted, held, unmounted, absent };
    Kind kind = Kind::absent;
    QString mountPoint;    // only for mounted
    bool confirmed = true; // held: something was seen to claim it; false, only not proven free
    // unmounted: the volume's encrypted container is locked, so it cannot be mounted before it
    // is unlocked with its passphrase.
    bool locked = false;

    static DiskPresence mounted(const QString& at) { return {Kind::mounted, at}; }
    static DiskPresence held() { return {Kind::held, {}}; }
    static DiskPresence unconfirmed() { return {Kind::held, {}, false}; }
    static DiskPresence unmounted() { return {Kind::unmounted, {}}; }
    static DiskPresence lockedAway() { return {Kind::unmounted, {}, true, true}; }
    static DiskPresence absent() { return {Kind::absent, {}}; }
    // No lookup result: absent; a mount point: mounted there; else held while the disk is in
    // use or its release unconfirmed, unmounted (and maybe locked) when it is free.
    static DiskPresence of(const std::optional<VolumeInfo>& info,
                           DiskUse::Verdict use = DiskUse::Verdict::free);

    bool isMounted() const { return kind == Kind::mounted; }
    bool operator==(const DiskPresence&) const = default;
};

#pragma once

#include "VolumeInfo.h"

// Whether the chosen volume is mounted (and where), attached but unmounted, or not there.
struct DiskPresence {
    enum class Kind { mounted, unmounted, absent };
    Kind kind = Kind::absent;
    QString mountPoint; // only for mounted

    static DiskPresence mounted(const QString& at) { return {Kind::mounted, at}; }
    static DiskPresence unmounted() { return {Kind::unmounted, {}}; }
    static DiskPresence absent() { return {Kind::absent, {}}; }
    // No lookup result: absent; a mount point: mounted there; else unmounted.
    static DiskPresence of(const std::optional<VolumeInfo>& info);

    bool isMounted() const { return kind == Kind::mounted; }
    bool operator==(const DiskPresence&) const = default;
};

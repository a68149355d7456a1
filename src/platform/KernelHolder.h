#pragma once

#include <QString>

// Something in the kernel that keeps a disk in use with no process holding it: no process list
// shows it, and no signal ends it.
struct KernelHolder {
    enum class Kind {
        loopDevice,    // a loop device backed by a file on the disk, or by the disk itself
        swapFile,      // a swap file on the disk
        swapPartition, // the disk or one of its partitions, used as swap
        stackedDevice, // a device built on the disk (device mapper: encryption, LVM; RAID)
    };
    Kind kind = Kind::loopDevice;
    QString device; // the loop or stacked device ("/dev/loop7", "/dev/dm-0"); for swap, empty
    QString path;   // the loop's backing file, the swap file or partition; a stacked device's
                    // device-mapper name, when it has one
    bool operator==(const KernelHolder&) const = default;
};

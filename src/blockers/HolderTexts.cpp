#include "HolderTexts.h"

#include "platform/Strings.h"

HolderText describe(const KernelHolder& h) {
    switch (h.kind) {
    case KernelHolder::Kind::loopDevice:
        return {Strings::format("row.loopDevice", h.device),
                Strings::format("detail.loopDevice", h.device, h.path)};
    case KernelHolder::Kind::swapFile:
        return {Strings::format("row.swapFile", h.path), Strings::format("detail.swap", h.path)};
    case KernelHolder::Kind::swapPartition:
        return {Strings::format("row.swapPartition", h.path),
                Strings::format("detail.swap", h.path)};
    case KernelHolder::Kind::stackedDevice:
        break;
    }
    // A device-mapper device has a name to close it by; a RAID array is stopped by its device.
    if (!h.path.isEmpty())
        return {Strings::format("row.mappedDevice", h.device, h.path),
                Strings::format("detail.mappedDevice", h.path)};
    return {Strings::format("row.stackedDevice", h.device),
            Strings::format("detail.stackedDevice", h.device)};
}

HolderText unseenHolder(const BlockerReport& report) {
    return {Strings::text("row.unseen"),
            Strings::text(report.unreadable > 0 ? "detail.unseen" : "detail.unseenKernel")};
}

HolderText failedScan(const QString& error) {
    return {Strings::text("row.scanFailed"), Strings::format("detail.scanFailed", error)};
}

#include "WriteProgress.h"

#include <cmath>

namespace {

using WriteProgress::Progress;
using WriteProgress::Sample;

// The kernel counts in 512-byte sectors on every device.
constexpr quint64 sectorBytes = 512;

// A counter that fell was reset (the disk went and came back): nothing is counted across that.
quint64 bytesBetween(const Sample& from, const Sample& to) {
    return to.sectorsWritten > from.sectorsWritten
               ? (to.sectorsWritten - from.sectorsWritten) * sectorBytes
               : 0;
}

double secondsBetween(const Sample& from, const Sample& to) {
    return std::chrono::duration<double>(to.at - from.at).count();
}

// An exponential moving average over time, so that uneven intervals weigh by their length.
std::optional<double> smoothedRate(const Progress& before, const Sample& first,
                                   const Sample& previous, const Sample& current) {
    const double interval = secondsBetween(previous, current);
    if (interval <= 0) return before.bytesPerSecond;
    if (!before.bytesPerSecond) {
        const double sinceFirst = secondsBetween(first, current);
        if (sinceFirst <= 0) return std::nullopt;
        return double(bytesBetween(first, current)) / sinceFirst;
    }
    const double smoothing = std::chrono::duration<double>(WriteProgress::rateSmoothing).count();
    const double weight = 1 - std::exp(-interval / smoothing);
    const double recent = double(bytesBetween(previous, current)) / interval;
    return *before.bytesPerSecond + weight * (recent - *before.bytesPerSecond);
}

std::optional<std::chrono::seconds> timeFor(quint64 bytes, std::optional<double> rate) {
    if (bytes == 0) return std::chrono::seconds(0);
    if (!rate || *rate < WriteProgress::slowestRateForTimeLeft) return std::nullopt;
    return std::chrono::seconds(qint64(std::ceil(double(bytes) / *rate)));
}

} // namespace

double WriteProgress::Progress::doneAtLeast() const {
    const double total = double(bytesWritten) + double(bytesLeftAtMost);
    return total > 0 ? double(bytesWritten) / total : 1.0;
}

WriteProgress::Progress WriteProgress::next(const Progress& before, const Sample& first,
                                            const Sample& previous, const Sample& current) {
    Progress now;
    now.bytesWritten = bytesBetween(first, current);
    now.bytesPerSecond = smoothedRate(before, first, previous, current);
    now.bytesLeftAtMost = current.dirtyBytes + current.writebackBytes;
    now.timeLeft = timeFor(now.bytesLeftAtMost, now.bytesPerSecond);
    now.writing = current.writesInFlight > 0 || current.sectorsWritten > previous.sectorsWritten;
    return now;
}

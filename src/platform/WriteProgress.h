#pragma once

#include "platform/Clock.h"

#include <QtGlobal>
#include <chrono>
#include <optional>

// How far the writing out of a disk's pending data has got, told from the kernel's counters.
namespace WriteProgress {

// One look at a whole disk's counters and at the system's unwritten data.
struct Sample {
    Clock::TimePoint at;
    quint64 sectorsWritten = 0; // 512-byte units, whatever the disk's own block size
    quint64 writesInFlight = 0; // write requests the disk's driver holds, not yet completed
    // The whole system's, every disk's together: data changed in memory and not yet being
    // written, and data being written now.
    quint64 dirtyBytes = 0;
    quint64 writebackBytes = 0;
    bool operator==(const Sample&) const = default;
};

// What a flush has done, and what may be left.
struct Progress {
    quint64 bytesWritten = 0; // by the disk since the first sample, anyone's writes
    // Smoothed over the last few seconds; nothing until two samples lie apart in time.
    std::optional<double> bytesPerSecond;
    // An upper bound, never a measure: the kernel counts unwritten data for the whole system
    // only, so other disks' data are in it too. What this disk still has to write is this much
    // or less, down to nothing.
    quint64 bytesLeftAtMost = 0;
    // How long bytesLeftAtMost takes at the current rate, so at most this long while the rate
    // holds; nothing while the rate is too low to say.
    std::optional<std::chrono::seconds> timeLeft;
    bool writing = false; // requests in flight, or sectors written since the previous sample
    // The share done, from below: what was written over that plus the most that may be left.
    double doneAtLeast() const;
    bool operator==(const Progress&) const = default;
};

// How far back the rate looks: the weight of an older interval falls to 1/e after this long.
constexpr std::chrono::milliseconds rateSmoothing{3000};
// Below one page a second a time left would be days of guessing, not an estimate.
constexpr double slowestRateForTimeLeft = 4096;

// The progress at current, from the first sample of the flush, the one before current and the
// progress computed at that one (default for the first step), which carries the smoothed rate.
Progress next(const Progress& before, const Sample& first, const Sample& previous,
              const Sample& current);

} // namespace WriteProgress

#pragma once

#include <chrono>

// Every wait and limit of the controller's workflows, named for what it limits.
namespace Timing {
using namespace std::chrono_literals;

// Between two refreshes while no workflow runs.
inline constexpr auto refreshInterval = 5s;
// How long the state of a drive that is simply mounted, or away, is taken as the last look
// found it: each change is announced and looked at as it comes, and the ticks in between
// measure only the space left. A full look this often catches an announcement missed.
inline constexpr auto fullLookInterval = 60s;
// The same while the drive is detached but held: "safe to remove" is said soon after the last
// holder lets go.
inline constexpr auto heldRefreshInterval = 1s;
// Between two looks while waiting for applications or processes to end.
inline constexpr auto pollInterval = 500ms;
// How long an application may take to quit after it was asked before the status names it: it is
// then taken to be asking the user something. It is not asked again in the same detach, since a
// second request could close the question it shows.
inline constexpr auto appNamingPatience = 4s;
// How long what is left after quitting and stopping is watched for ending by itself (children
// that end with their parent) before the volume is looked at again.
inline constexpr auto leftoverGrace = 2s;
// How long a detach waits for the applications it asked to quit.
inline constexpr auto appQuitTimeout = 90s;
// How long a detach waits for the processes it signalled.
inline constexpr auto processQuitTimeout = 15s;
// Between two looks at how far the writing out of a drive's data has got.
inline constexpr auto writeProgressInterval = 500ms;
// How soon the end of a flush is seen within one of those intervals: a flush of nothing much
// ends in a few milliseconds, and the unmount need not wait the whole interval.
inline constexpr auto flushEndCheck = 10ms;
// How long a flush's rate is watched before it is shown, with the time it gives.
inline constexpr auto rateWatched = 2s;
// What a drive must write between two refreshes, outside a detach, to show as being written.
inline constexpr qint64 backgroundWriteBytes = 1 << 20;
// How long an unmounted disk may take to be let go before it counts as still in use.
inline constexpr auto releaseGrace = 2s;
// How long "going to sleep" shows before the machine is put to sleep.
inline constexpr auto sleepDelay = 1500ms;
// How long after the drive comes back the remembered applications are reopened.
inline constexpr auto reopenDelay = 2s;
// How long after a wake the system is left to settle before the drive is looked at.
inline constexpr auto settleAfterWake = 3s;
// How often the command line looks whether Ctrl-C was pressed (a signal handler may only set a
// flag).
inline constexpr auto interruptPoll = 100ms;
// Between the two looks of the plan at a drive's writing, which tell its rate.
inline constexpr auto planWriteLooks = 250ms;
// How many of Ollama's loaded models one detach unloads at most, each one request of up to
// OllamaLimits::unloadDeadline; a server that lists more is not to be believed.
inline constexpr int ollamaUnloadLimit = 32;

} // namespace Timing

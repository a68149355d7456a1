// The cost of one sample of a disk's write counters, for bench/write_progress.sh.
//   bench_writeprogress [--runs N] [--flush] DISK
// times N samples one after the other (default 1000), then 100 samples 20 ms apart, and prints
// the median, the 90th percentile and the extremes of each in microseconds; with --flush it then
// writes out the disk's file systems in a thread of their own and times a sample every 20 ms
// until that ends, printing the same figures and what the samples saw written.
#include "platform/WriteProgress.h"
#include "platform/linux/Flush.h"
#include "platform/linux/WriteCounters.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void report(const char* what, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    const size_t n = micros.size();
    const double median = n % 2 ? micros[n / 2] : (micros[n / 2 - 1] + micros[n / 2]) / 2;
    std::printf("%s: median %.1f us, p90 %.1f us, min %.1f us, max %.1f us over %zu samples\n",
                what, median, micros[n * 9 / 10], micros.front(), micros.back(), n);
}

// One sample, timed; exits when the disk cannot be sampled.
double timedSample(const QString& disk, const Clock& clock,
                   std::optional<WriteProgress::Sample>& sample) {
    QElapsedTimer timer;
    timer.start();
    sample = WriteCounters::sample(disk, clock);
    const double micros = double(timer.nsecsElapsed()) / 1000;
    if (!sample) {
        std::fprintf(stderr, "cannot sample the disk %s\n", qPrintable(disk));
        std::exit(1);
    }
    return micros;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 1000;
    bool flush = false;
    QString disk;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--flush") == 0)
            flush = true;
        else
            disk = QString::fromLocal8Bit(argv[i]);
    }
    if (disk.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--runs N] [--flush] DISK\n", argv[0]);
        return 2;
    }
    const RealClock clock;
    std::optional<WriteProgress::Sample> sample;
    std::vector<double> idle;
    for (int i = 0; i < runs; ++i)
        idle.push_back(timedSample(disk, clock, sample));
    report("idle, one after the other", idle);
    // Paced as during the flush, so that cold caches after each pause count alike.
    std::vector<double> paced;
    for (int i = 0; i < 100; ++i) {
        QThread::msleep(20);
        paced.push_back(timedSample(disk, clock, sample));
    }
    report("idle, one every 20 ms", paced);
    if (!flush) return 0;

    const WriteProgress::Sample first = *sample;
    WriteProgress::Sample previous = first;
    WriteProgress::Progress progress;
    std::vector<double> during;
    QFuture<QList<Flush::Failure>> done = Flush::start(disk);
    while (!done.isFinished()) {
        QThread::msleep(20);
        during.push_back(timedSample(disk, clock, sample));
        progress = WriteProgress::next(progress, first, previous, *sample);
        previous = *sample;
    }
    report("during the flush", during);
    const double seconds = std::chrono::duration<double>(previous.at - first.at).count();
    std::printf("flush: %.1f MiB written in %.1f s, %.2f MiB/s smoothed at the end, %lld "
                "failures\n",
                double(progress.bytesWritten) / (1 << 20), seconds,
                progress.bytesPerSecond.value_or(0) / (1 << 20),
                static_cast<long long>(done.result().size()));
    return 0;
}

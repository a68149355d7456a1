// The /proc holder scan on its own, for bench/holders_vs_tools.sh.
//   bench_procholders [--runs N] (MOUNTPOINT | --disk NAME)
// prints the holders found and the median time of N scans in this process (default 20);
//   bench_procholders --pids (MOUNTPOINT | --disk NAME)
// scans once and prints the pids of the holders, one a line, as a whole-process run to time
// against lsof and fuser.
#include "platform/linux/ProcHolders.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    int runs = 20;
    bool pids = false;
    QSet<quint64> devices;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--pids") == 0) {
            pids = true;
        } else if (std::strcmp(argv[i], "--disk") == 0 && i + 1 < argc) {
            devices = ProcHolders::deviceNumbersOfDisk(QString::fromLocal8Bit(argv[++i]));
        } else if (const auto device = ProcHolders::deviceOf(QString::fromLocal8Bit(argv[i]))) {
            devices = {*device};
        }
    }
    if (devices.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--runs N | --pids] (MOUNTPOINT | --disk NAME)\n", argv[0]);
        return 2;
    }
    const int self = int(::getpid());
    if (pids) {
        for (const Holder& h : ProcHolders::scan(devices, self))
            std::printf("%d\n", h.pid);
        return 0;
    }
    qsizetype found = 0;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        found = ProcHolders::scan(devices, self).size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("holders %lld\nscan median %.2f ms, min %.2f ms, max %.2f ms over %d runs\n",
                static_cast<long long>(found), median, times.front(), times.back(), runs);
    return 0;
}

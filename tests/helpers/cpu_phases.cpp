// A build daemon whose CPU use has two phases, so that its share now and its average over its
// whole life disagree. Holds FILE open, writes "ready", and then:
//   cpu_phases FILE spin-then-rest MS  uses MS milliseconds of CPU, writes "resting" and sleeps
//   cpu_phases FILE rest-then-spin     sleeps until a line comes on standard input, writes
//                                      "spinning" and spins
// until it is killed. Further arguments are ignored, so that its command line can name a daemon.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

double cpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s FILE spin-then-rest MS | FILE rest-then-spin\n", self);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Never outlives the test that started it, not even one that crashed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 3) return usage(argv[0]);
    if (::open(argv[1], O_RDONLY) < 0) {
        std::perror(argv[1]);
        return 1;
    }
    if (std::strcmp(argv[2], "spin-then-rest") == 0 && argc > 3) {
        say("ready");
        const double until = cpuMilliseconds() + std::atof(argv[3]);
        while (cpuMilliseconds() < until) {
        }
        say("resting");
        for (;;)
            ::pause();
    }
    if (std::strcmp(argv[2], "rest-then-spin") == 0) {
        say("ready");
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return 1;
        say("spinning");
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
    }
    return usage(argv[0]);
}

// Cost of Shell::run against a bare fork+exec with a plain read loop doing the same work.
// Build with -DTARNWICK_BENCH=ON; run: build-release/bench/bench_shell
#include "platform/Shell.h"

#include <QtTest>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The baseline: fork, exec, read both pipes with poll until both close, wait.
size_t forkExecRead(const char* program, const std::vector<const char*>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const char* a : args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string sinks[2];
    char buffer[65536];
    int open = 2;
    while (open > 0) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i].append(buffer, n);
            else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return sinks[0].size() + sinks[1].size();
}

const char* bigBoth = "head -c 67108864 /dev/zero >&2 & head -c 67108864 /dev/zero; wait";

} // namespace

class BenchShell : public QObject {
    Q_OBJECT
  private slots:
    void shellTrue() {
        QBENCHMARK {
            QCOMPARE(Shell::run("/bin/true", {}).status, 0);
        }
    }
    void forkExecTrue() {
        QBENCHMARK {
            forkExecRead("/bin/true", {});
        }
    }
    void shell64MiBEachStream() {
        QBENCHMARK {
            const auto r = Shell::run("/bin/sh", {"-c", bigBoth});
            QCOMPARE(r.out.size(), 64 * 1024 * 1024);
        }
    }
    void forkExec64MiBEachStream() {
        QBENCHMARK {
            QCOMPARE(forkExecRead("/bin/sh", {"-c", bigBoth}), size_t(128) << 20);
        }
    }
};

QTEST_GUILESS_MAIN(BenchShell)
#include "bench_shell.moc"

// Holds something until killed and writes "ready" to stdout once it does:
//   hold_files wait        what it was started with (descriptors, current directory)
//   hold_files map FILE    a shared mapping of FILE, whose descriptor it closes
//   hold_files chroot DIR  DIR as its root and current directory (root only)
//   hold_files exclusive DEVICE  DEVICE opened exclusively (O_EXCL), as a partitioner or a
//                          file-system check does; its command line names the device
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // Never outlives the test that started it, not even one that crashed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "map") == 0 && argc > 2) {
        const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) {
            std::perror(argv[2]);
            return 1;
        }
        ::close(fd); // only the mapping holds the file now
    } else if (std::strcmp(mode, "chroot") == 0 && argc > 2) {
        if (::chroot(argv[2]) != 0 || ::chdir("/") != 0) {
            std::perror(argv[2]);
            return 1;
        }
    } else if (std::strcmp(mode, "exclusive") == 0 && argc > 2) {
        if (::open(argv[2], O_RDONLY | O_EXCL | O_CLOEXEC) < 0) {
            std::perror(argv[2]);
            return 1;
        }
    } else if (std::strcmp(mode, "wait") != 0) {
        std::fprintf(stderr, "usage: %s wait | map FILE | chroot DIR | exclusive DEVICE\n",
                     argv[0]);
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

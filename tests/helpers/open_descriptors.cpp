// Prints the number of every descriptor open in this process, one a line: what a child started
// by the command runner inherited.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main() {
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 0; fd < limit; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) std::printf("%d\n", fd);
    return 0;
}

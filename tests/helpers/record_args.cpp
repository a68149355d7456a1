// Records how it was started, then exits: into the folder named by TARNWICK_RECORD_ARGS it
// writes a file named after its pid whose first line is GIO_LAUNCHED_DESKTOP_FILE_PID, the
// second GIO_LAUNCHED_DESKTOP_FILE and the rest its arguments, argv[0] first, one a line. Written
// whole under a temporary name first, so a reader never sees half of it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* folder = std::getenv("TARNWICK_RECORD_ARGS");
    if (!folder) return 2;
    const char* pidVariable = std::getenv("GIO_LAUNCHED_DESKTOP_FILE_PID");
    const char* entryVariable = std::getenv("GIO_LAUNCHED_DESKTOP_FILE");
    const std::string name = std::string(folder) + "/" + std::to_string(::getpid());
    const std::string temporary = name + ".part";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) return 1;
    std::fprintf(out, "%s\n", pidVariable ? pidVariable : "");
    std::fprintf(out, "%s\n", entryVariable ? entryVariable : "");
    for (int i = 0; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    if (std::fclose(out) != 0) return 1;
    return std::rename(temporary.c_str(), name.c_str()) == 0 ? 0 : 1;
}

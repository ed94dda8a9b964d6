// A small program the process tests start:
//   processchild exit N              ends with status N
//   processchild signal              ends by SIGTERM
//   processchild hold FD             ends when the pipe at descriptor FD reaches its end
//   processchild record FILE ARGS... writes its arguments (argv[0] first), one a line, then "leader" when it leads its
//                                    own session or "member" otherwise, and ends with 0
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

int record(int argc, char** argv, const std::string& file) {
    std::string part = file + ".part";
    {
        std::ofstream out(part);
        for (int i = 0; i < argc; ++i)
            out << argv[i] << '\n';
        out << (getsid(0) == getpid() ? "leader" : "member") << '\n';
        if (!out)
            return 1;
    }
    return std::rename(part.c_str(), file.c_str()) == 0 ? 0 : 1;
}

int hold(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "signal")
        return raise(SIGTERM);
    if (mode == "hold" && argc > 2)
        return hold(std::atoi(argv[2]));
    if (mode == "record" && argc > 2)
        return record(argc, argv, argv[2]);
    std::fprintf(stderr, "processchild: unknown mode '%s'\n", mode.c_str());
    return 64;
}

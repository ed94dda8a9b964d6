#include "support/democatalogue.h"

#include <cstdio>
#include <exception>

// qvd-democatalogue OUTDIR: writes the demo catalogue (the release index and its packages) below OUTDIR.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvd-democatalogue OUTDIR\n");
        return 2;
    }
    try {
        testsupport::writeDemoCatalogue(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvd-democatalogue: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Converts one JPEG file to a bitmap file through LMR_Convert_File, as a host
// does: lmr-bench-convert IN.jpg OUT.bmp. Exit 0 when the call returned 1.
#include <cstdio>

#include "lumora/lumora.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.jpg OUT.bmp\n", argv[0]);
        return 2;
    }
    const int16_t r = LMR_Convert_File(argv[1], argv[2], nullptr);
    if (r != LMR_OK) {
        std::fprintf(stderr, "%s: LMR_Convert_File failed: %d\n", argv[0], r);
        return 1;
    }
    return 0;
}

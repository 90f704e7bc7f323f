// Turns one JPEG file losslessly: rotate_driver DEGREES SOURCE [TARGET].
// DEGREES is 90 (counter-clockwise), 180 or 270 (clockwise); without TARGET
// the source is turned in place. Exit status 0 on success.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rotate/rotate_file.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s DEGREES SOURCE [TARGET]\n", argv[0]);
        return 2;
    }
    const int degrees = std::atoi(argv[1]);
    if (degrees % 90 != 0 || degrees < 0 || degrees > 270) {
        std::fprintf(stderr, "%s: DEGREES must be 0, 90, 180 or 270\n", argv[0]);
        return 2;
    }
    const lmr::Status result =
        RotateJpegFile_i(argv[2], *CRotation::FromDegrees(degrees), RotateOptions(), nullptr,
                         argc == 4 ? argv[3] : nullptr);
    if (!result) {
        std::fprintf(stderr, "%s: turning %s failed: %s\n", argv[0], argv[2],
                     result.Describe().c_str());
        return 1;
    }
    return 0;
}

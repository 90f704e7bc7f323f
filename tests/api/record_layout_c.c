/* The public header compiles as C, and its layout asserts hold there too. */
#include "lumora/lumora.h"

int lmr_c_record_sizes(int which) {
    switch (which) {
        case 0:
            return (int)sizeof(tagCONNECTIONINFO);
        case 1:
            return (int)sizeof(tagCAMERAINFO);
        case 2:
            return (int)sizeof(tagPICTUREINFO);
        default:
            return (int)offsetof(tagCAMERAINFO, nSetting71);
    }
}

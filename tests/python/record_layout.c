/* Prints the size of every record of <lumora/lumora.h> and the offset and
   size of every field, one per line ("tagPICTUREINFO nRotation 68 2"), as
   the C compiler lays them out; the Python tests compare their ctypes
   declarations with it. */
#include <stddef.h>
#include <stdio.h>

#include "lumora/lumora.h"

#define RECORD(type) printf("%s - 0 %u\n", #type, (unsigned)sizeof(type))
#define FIELD(type, field)                                                  \
    printf("%s %s %u %u\n", #type, #field, (unsigned)offsetof(type, field), \
           (unsigned)sizeof(((type*)0)->field))

int main(void) {
    RECORD(tagCONNECTIONINFO);
    FIELD(tagCONNECTIONINFO, nSize);
    FIELD(tagCONNECTIONINFO, nPort);
    FIELD(tagCONNECTIONINFO, lBaudRate);

    RECORD(tagCAMERAINFO);
    FIELD(tagCAMERAINFO, nSize);
    FIELD(tagCAMERAINFO, nSetting16);
    FIELD(tagCAMERAINFO, nSetting1);
    FIELD(tagCAMERAINFO, nSetting7);
    FIELD(tagCAMERAINFO, lSetting3);
    FIELD(tagCAMERAINFO, nSetting33);
    FIELD(tagCAMERAINFO, nSetting6);
    FIELD(tagCAMERAINFO, lSetting2);
    FIELD(tagCAMERAINFO, szSetting22);
    FIELD(tagCAMERAINFO, szSetting26);
    FIELD(tagCAMERAINFO, nCameraClass);
    FIELD(tagCAMERAINFO, nPicturesTaken);
    FIELD(tagCAMERAINFO, nPicturesRemaining);
    FIELD(tagCAMERAINFO, nSetting71);

    RECORD(tagPICTUREINFO);
    FIELD(tagPICTUREINFO, nSize);
    FIELD(tagPICTUREINFO, lTimeDate);
    FIELD(tagPICTUREINFO, lShutter);
    FIELD(tagPICTUREINFO, nFlash);
    FIELD(tagPICTUREINFO, nMacro);
    FIELD(tagPICTUREINFO, nProtect);
    FIELD(tagPICTUREINFO, nColorMode);
    FIELD(tagPICTUREINFO, szID);
    FIELD(tagPICTUREINFO, lWidth);
    FIELD(tagPICTUREINFO, lHeight);
    FIELD(tagPICTUREINFO, nXDpi);
    FIELD(tagPICTUREINFO, nYDpi);
    FIELD(tagPICTUREINFO, nThumbWidth);
    FIELD(tagPICTUREINFO, nThumbHeight);
    FIELD(tagPICTUREINFO, nRotation);
    return 0;
}

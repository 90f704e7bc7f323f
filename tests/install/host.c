/* A small C host built against the installed library. */
#include <stdio.h>

#include <lumora/lumora.h>

int main(void) {
    int16_t major = 0, minor = 0;
    if (LMR_GetAPIVersion(&major, &minor) != LMR_OK) return 1;
    printf("%d.%02d\n", major, minor);
    return LMR_IsCameraOpen() == 0 && major == 1 && minor == 20 ? 0 : 1;
}

/* Prints the library's interface version, then the picture information of
 * each file named, or why there is none. Built against an installed Lumora:
 *
 *   cc file_info.c -o file_info $(pkg-config --cflags --libs lumora)
 *   ./file_info pict0001.jpg
 *
 * The pkg-config file carries the library's folder as the program's run
 * path, so it runs without LD_LIBRARY_PATH. */
#include <stdio.h>

#include <lumora/cause.h>
#include <lumora/lumora.h>

int main(int argc, char** argv) {
    int16_t major = 0, minor = 0;
    if (LMR_GetAPIVersion(&major, &minor) != LMR_OK) return 1;
    printf("lumora interface %d.%02d\n", major, minor);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        tagPICTUREINFO info = {0};
        info.nSize = LMR_PICTUREINFO_SIZE; /* also asks for nRotation */
        const int16_t rc = LMR_GetFileInformation(argv[i], &info);
        if (rc != LMR_OK) {
            char why[256];
            lmr_failure_cause(why, sizeof why);
            fprintf(stderr, "%s (%d)\n", why, rc); /* the cause names the file */
            status = 1;
            continue;
        }
        printf("%s: %d x %d pixels, turned %d degrees, id %s\n", argv[i], (int)info.lWidth,
               (int)info.lHeight, (int)info.nRotation, info.szID);
    }
    return status;
}

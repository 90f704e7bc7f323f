/* Writes a four-component JPEG (CMYK, or YCCK with -ycck) from a binary PPM,
 * through libjpeg: cjpeg takes no four-component input. The K channel is the
 * darkest of the three, C, M and Y what is left of each. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: make_cmyk cmyk|ycck in.ppm out.jpg\n");
        return 2;
    }
    FILE* in = fopen(argv[2], "rb");
    int w, h, maxval;
    if (!in || fscanf(in, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255) return 1;
    fgetc(in);
    unsigned char* rgb = malloc((size_t)w * h * 3);
    if (fread(rgb, 3, (size_t)w * h, in) != (size_t)w * h) return 1;
    fclose(in);
    unsigned char* cmyk = malloc((size_t)w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        int k = 255 - (r > g ? (r > b ? r : b) : (g > b ? g : b));
        cmyk[4 * i] = (unsigned char)(255 - r - k);
        cmyk[4 * i + 1] = (unsigned char)(255 - g - k);
        cmyk[4 * i + 2] = (unsigned char)(255 - b - k);
        cmyk[4 * i + 3] = (unsigned char)k;
    }
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    FILE* out = fopen(argv[3], "wb");
    if (!out) return 1;
    jpeg_stdio_dest(&c, out);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    if (strcmp(argv[1], "ycck") == 0) jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = cmyk + (size_t)c.next_scanline * w * 4;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    fclose(out);
    jpeg_destroy_compress(&c);
    free(rgb);
    free(cmyk);
    return 0;
}

// The interface through which a conversion pulls a decoded picture: its
// description, its palette and its pixel rows, top row first.
#ifndef LMR_CONVERT_IMAGE_READER_H
#define LMR_CONVERT_IMAGE_READER_H

#include <cstdint>

#include "convert/image_desc.h"
#include "convert/image_writer.h"

class CImageReader {
  public:
    virtual ~CImageReader() = default;
    virtual int rdr_open() = 0;                         // 0 when ready, else a failure code
    virtual int rdr_read_header(ImageDesc* desc) = 0;   // 0 or a failure code
    virtual int rdr_read_palette(RgbPalette& rgb) = 0;  // entries filled (red, green, blue)
    // As many whole rows as fit in `room` bytes; the bytes delivered, 0 when
    // no more rows come (or not one row fits), -1 on failure.
    virtual int rdr_read_rows(uint8_t* buffer, int room) = 0;
    virtual int rdr_close() = 0;  // 0 or a failure code
};

#endif  // LMR_CONVERT_IMAGE_READER_H

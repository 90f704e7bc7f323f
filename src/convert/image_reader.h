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
    virtual lmr::Status rdr_open() = 0;
    virtual lmr::Status rdr_read_header(ImageDesc* desc) = 0;
    virtual int rdr_read_palette(RgbPalette& rgb) = 0;  // entries filled (red, green, blue)
    // As many whole rows as fit in `room` bytes; *delivered: the bytes, 0
    // when no more rows come (or not one row fits).
    virtual lmr::Status rdr_read_rows(uint8_t* buffer, int room, int* delivered) = 0;
    virtual lmr::Status rdr_close() = 0;

    // Rows placed by the caller. Asked before rdr_read_header: true when the
    // reader will deliver each row straight to a place of the caller's
    // choosing, 24-bit pixels in blue, green, red order; from then on its
    // rows come only through rdr_read_rows_to.
    virtual bool rdr_place_bgr_rows() { return false; }
    // Up to n rows, top row first, each to rows[i] with its padding zeroed;
    // *delivered: the rows, 0 when no more rows come.
    virtual lmr::Status rdr_read_rows_to(uint8_t** /*rows*/, int /*n*/, int* delivered) {
        *delivered = 0;
        return lmr::Status::Fail(lmr::Fault::Internal, "the reader places no rows");
    }
};

#endif  // LMR_CONVERT_IMAGE_READER_H

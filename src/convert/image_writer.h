// The interface through which a conversion hands a decoded picture to the
// format it is written in.
#ifndef LMR_CONVERT_IMAGE_WRITER_H
#define LMR_CONVERT_IMAGE_WRITER_H

#include <cstdint>

#include "convert/image_desc.h"
#include "platform/status.h"

// Palette as readers deliver it: 256 entries of red, green, blue.
using RgbPalette = uint8_t[256][3];

// Called in this order: wtr_open, wtr_write_header, wtr_write_palette,
// wtr_write_rows (or, for a writer that places rows, wtr_row_places and
// wtr_commit_rows in turn) until every row is in, wtr_close; after a failure anywhere
// past wtr_open, wtr_abort instead of wtr_close.
class CImageWriter {
  public:
    virtual ~CImageWriter() = default;
    virtual lmr::Status wtr_open() = 0;
    // A picture whose bitmap cannot be made is refused here.
    virtual lmr::Status wtr_write_header(const ImageDesc& desc) = 0;
    virtual lmr::Status wtr_write_palette(const RgbPalette& rgb, int count) = 0;
    // Rows top first, `length` bytes; *accepted: the bytes taken (whole rows).
    virtual lmr::Status wtr_write_rows(const uint8_t* rows, int length, int* accepted) = 0;
    virtual lmr::Status wtr_close() = 0;
    // `reason`: what ended the conversion.
    virtual void wtr_abort(const lmr::Status& reason) = 0;

    // Rows placed by the reader, instead of wtr_write_rows: whether this
    // writer can say where each row goes in its own layout (blue, green, red
    // pixels for depth 24, padding included).
    virtual bool wtr_places_rows() const { return false; }
    // Where the next rows, top first, go: up to n places put in rows, taken
    // in the writer's own memory or in `buffer` (the caller's, room for n
    // rows); the number of places, 0 when every row is in.
    virtual int wtr_row_places(uint8_t* /*buffer*/, int /*n*/, uint8_t** /*rows*/) { return 0; }
    // The first `count` places of the last wtr_row_places hold their rows;
    // *accepted: the bytes taken.
    virtual lmr::Status wtr_commit_rows(int /*count*/, int* accepted) {
        *accepted = 0;
        return lmr::Status::Fail(lmr::Fault::Internal, "the writer places no rows");
    }
};

#endif  // LMR_CONVERT_IMAGE_WRITER_H

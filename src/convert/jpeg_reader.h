// CJpegReader: decodes a JPEG picture through the JPEG library, from a named
// file (the library's own file input) or from a CDataSource (our source
// manager), and delivers it as an ImageDesc and pixel rows.
#ifndef LMR_CONVERT_JPEG_READER_H
#define LMR_CONVERT_JPEG_READER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "convert/image_reader.h"

class CDataSource;

struct JpegLibState;

class CJpegReader final : public CImageReader {
  public:
    // Reads from `source`, which the reader opens and closes but does not own.
    explicit CJpegReader(CDataSource* source);
    // Reads the file `fileName` (copied; null leaves the reader without a name).
    explicit CJpegReader(const char* fileName);
    CJpegReader(const CJpegReader&) = delete;
    CJpegReader& operator=(const CJpegReader&) = delete;
    ~CJpegReader() override;

    // A reader without a file name, or whose file cannot be opened: NotFound.
    lmr::Status rdr_open() override;
    // One component gives depth 8, three give 24 (red, green, blue), and four
    // (CMYK or YCCK) are turned into 24-bit red, green, blue as well.
    lmr::Status rdr_read_header(ImageDesc* desc) override;
    // A grey picture gets a grey ramp of 256 entries; a colour picture none.
    int rdr_read_palette(RgbPalette& rgb) override;
    lmr::Status rdr_read_rows(uint8_t* buffer, int room, int* delivered) override;
    // Where the library can order the colours (any build of it with its
    // colour-space extensions), every picture's rows can be placed.
    bool rdr_place_bgr_rows() override;
    lmr::Status rdr_read_rows_to(uint8_t** rows, int n, int* delivered) override;
    lmr::Status rdr_close() override;

    // Bytes per delivered row, a multiple of 4; valid after rdr_read_header.
    uint32_t GetStride() const { return m_stride; }

    // Damaged data that the library decoded all the same (a picture that
    // ends early is filled in): how many warnings the last pass raised, and
    // the text of the first. Kept after rdr_close.
    int Warnings() const;
    const std::string& FirstWarning() const;
    // The library's words for the error that ended the last pass, if any.
    const std::string& LastError() const;

  private:
    friend struct JpegHooks;

    CDataSource* m_source = nullptr;
    std::string m_fileName;
    bool m_hasFileName = false;
    std::FILE* m_file = nullptr;
    std::unique_ptr<uint8_t[]> m_inputBuffer;
    uint16_t m_bufferSize = 0;
    bool m_sourceOpened = false;
    std::unique_ptr<JpegLibState> m_state;  // decompression, error and source managers
    uint32_t m_stride = 0;
    bool m_placeBgr = false;  // rows go to their places, colours blue, green, red
    int m_warnings = 0;
    std::string m_firstWarning;
    std::string m_lastError;
};

#endif  // LMR_CONVERT_JPEG_READER_H

// Windows bitmap writers: one into a file, one into a memory area. Both make
// the same bytes for the same picture: the 14-byte file header, the 40-byte
// information header, the palette and the pixel rows, bottom row first.
#ifndef LMR_CONVERT_BMP_WRITER_H
#define LMR_CONVERT_BMP_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/image_desc.h"
#include "convert/image_writer.h"

class CCamFile;

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBmpFileSizeOffset = 2;
constexpr uint32_t kBmpImageSizeOffset = 34;

// Writes the two headers for `desc` with the file size and image size fields
// left 0 (they are filled in when the bitmap is closed).
void BuildBmpHeaders(const ImageDesc& desc, const BitmapGeometry& geometry,
                     uint8_t fileHeader[kBmpFileHeaderSize],
                     uint8_t infoHeader[kBmpInfoHeaderSize]);

// The palette as stored: blue, green, red, 0 per entry, the entries beyond
// `count` all zero. `out` holds geometry.paletteEntries x 4 bytes.
void BuildBmpPalette(const RgbPalette& rgb, int count, uint32_t entries, uint8_t* out);

// Copies `n` rows of `stride` bytes from `src` to `dst`, the last source row
// first when `reverse` is set. Depth 24 pixels arrive red, green, blue and are
// stored blue, green, red. The padding after `rowBytes` is zeroed so that no
// stale memory reaches a bitmap.
void PlaceBmpRows(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t stride, uint32_t rowBytes,
                  uint32_t depth, bool reverse);

class CBmpFileWriter final : public CImageWriter {
  public:
    // `file` is created and opened for writing by the caller, who keeps it.
    explicit CBmpFileWriter(CCamFile* file);
    ~CBmpFileWriter() override;

    lmr::Status wtr_open() override;
    lmr::Status wtr_write_header(const ImageDesc& desc) override;
    lmr::Status wtr_write_palette(const RgbPalette& rgb, int count) override;
    lmr::Status wtr_write_rows(const uint8_t* rows, int length, int* accepted) override;
    // Placed rows lie in the caller's buffer, bottom row first, and go out
    // in one write.
    bool wtr_places_rows() const override { return true; }
    int wtr_row_places(uint8_t* buffer, int n, uint8_t** rows) override;
    lmr::Status wtr_commit_rows(int count, int* accepted) override;
    lmr::Status wtr_close() override;
    void wtr_abort(const lmr::Status& reason) override;

  private:
    // Writes `n` rows in file order from `block` below those written so far.
    lmr::Status WriteBlock(const uint8_t* block, uint32_t n, int* accepted);

    CCamFile* m_file;
    ImageDesc m_desc{};
    BitmapGeometry m_geometry{};
    uint8_t m_fileHeader[kBmpFileHeaderSize]{};
    uint8_t m_infoHeader[kBmpInfoHeaderSize]{};
    uint32_t m_paletteEntries = 0;
    uint32_t m_rowsWritten = 0;
    uint32_t m_dataPosition = 0;  // file position after the header blocks
    uint32_t m_totalSize = 0;
    bool m_headerWritten = false;
    std::unique_ptr<uint8_t[]> m_scratch;  // rows in file order, reused across batches
    size_t m_scratchSize = 0;
    uint8_t* m_places = nullptr;  // the buffer of the last row places
    uint32_t m_placed = 0;        // and how many rows it has room for
};

class CBmpMemWriter final : public CImageWriter {
  public:
    // `area` holds `areaSize` bytes; the caller sizes it from the same
    // description (total size) and keeps it.
    CBmpMemWriter(void* area, size_t areaSize);

    lmr::Status wtr_open() override;
    lmr::Status wtr_write_header(const ImageDesc& desc) override;
    lmr::Status wtr_write_palette(const RgbPalette& rgb, int count) override;
    lmr::Status wtr_write_rows(const uint8_t* rows, int length, int* accepted) override;
    // Placed rows go straight into the area.
    bool wtr_places_rows() const override { return true; }
    int wtr_row_places(uint8_t* buffer, int n, uint8_t** rows) override;
    lmr::Status wtr_commit_rows(int count, int* accepted) override;
    lmr::Status wtr_close() override;
    void wtr_abort(const lmr::Status& reason) override;

  private:
    uint8_t* m_area;
    size_t m_areaSize;
    ImageDesc m_desc{};
    BitmapGeometry m_geometry{};
    uint8_t m_fileHeader[kBmpFileHeaderSize]{};
    uint8_t m_infoHeader[kBmpInfoHeaderSize]{};
    uint32_t m_paletteEntries = 0;
    uint32_t m_rowsWritten = 0;
    uint32_t m_writeOffset = 0;
    uint32_t m_headerSize = 0;
    uint32_t m_totalSize = 0;
    uint32_t m_placed = 0;  // rows given places by the last wtr_row_places
    bool m_headerWritten = false;
};

#endif  // LMR_CONVERT_BMP_WRITER_H

/*
 * Turns a picture that arrives top row first into a Windows bitmap, which stores the bottom row
 * first. Shared helpers make the headers, palette and reordered rows; one writer sends them to a
 * file, the other lays them out in memory. Both place a batch by counting back from the total
 * size, so the pixels fill from the end towards the headers. The later calls rely on the geometry
 * computed with the header, so that call comes first. The two size fields stay 0 until closing
 * fills them in.
 */
#include "convert/bmp_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/cam_file.h"

using lmr::Status;

namespace {

// Bytes are stored one at a time, low byte first, so the result depends neither on the host's byte
// order nor on the alignment of p.
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Whole rows that a batch of `length` bytes holds, and no more than remain.
uint32_t RowsAccepted(int length, uint32_t stride, int32_t height, uint32_t rowsWritten) {
    // Checked before the casts: a negative length would become a huge unsigned number, and a zero
    // stride would divide by zero.
    if (length <= 0 || stride == 0) return 0;
    // A trailing part of a row is not counted: 30 bytes at stride 12 offer 2 rows.
    const uint32_t offered = static_cast<uint32_t>(length) / stride;
    // Relies on rowsWritten staying at or below height, or the subtraction would wrap.
    const uint32_t remaining = static_cast<uint32_t>(height) - rowsWritten;
    return std::min(offered, remaining);
}

lmr::Status TooLarge() {
    return lmr::Status::Fail(lmr::Fault::Unsupported, "the bitmap would be too large");
}

// Sets the file's position to `offset` from its start; a file that ends up
// elsewhere cannot take the bitmap.
lmr::Status SeekTo(CCamFile* file, uint32_t offset) {
    unsigned position = 0;
    LMR_TRY(file->Seek(static_cast<int32_t>(offset), CAMFILE_BEGIN, &position));
    if (position != offset) return lmr::Status::Fail(lmr::Fault::Os, "cannot be written");
    return lmr::Status::Ok();
}

}  // namespace

// Fields not set here stay 0 from the memset, including compression, where 0 means uncompressed
// pixels. The image size sits at 20 in the information header, which is 34 in the file once the 14
// bytes before it are added.
void BuildBmpHeaders(const ImageDesc& desc, const BitmapGeometry& geometry,
                     uint8_t fileHeader[kBmpFileHeaderSize],
                     uint8_t infoHeader[kBmpInfoHeaderSize]) {
    std::memset(fileHeader, 0, kBmpFileHeaderSize);
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    // Where the pixel rows start: 54 at depth 24, 54 + 256 x 4 = 1078 at depth 8.
    PutLe32(fileHeader + 10, geometry.headerSize);

    std::memset(infoHeader, 0, kBmpInfoHeaderSize);
    PutLe32(infoHeader + 0, kBmpInfoHeaderSize);
    PutLe32(infoHeader + 4, static_cast<uint32_t>(desc.width));
    PutLe32(infoHeader + 8, static_cast<uint32_t>(desc.height));  // positive: bottom-up
    PutLe16(infoHeader + 12, static_cast<uint32_t>(desc.planes));
    PutLe16(infoHeader + 14, static_cast<uint32_t>(desc.bitsPerPixel));
    PutLe32(infoHeader + 24, static_cast<uint32_t>(PixelsPerMetre(desc.xDpi)));
    PutLe32(infoHeader + 28, static_cast<uint32_t>(PixelsPerMetre(desc.yDpi)));
    PutLe32(infoHeader + 32, geometry.paletteEntries);
}

void BuildBmpPalette(const RgbPalette& rgb, int count, uint32_t entries, uint8_t* out) {
    // Caps the copy at the 256 entries rgb has and turns a negative count into 0 before it becomes
    // unsigned. With 256 entries and a count of 16, 16 are copied and 240 come out black.
    const uint32_t valid = std::min<uint32_t>(entries, count > 0 ? std::min(count, 256) : 0);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* e = out + 4 * i;
        if (i < valid) {
            e[0] = rgb[i][2];
            e[1] = rgb[i][1];
            e[2] = rgb[i][0];
        } else {
            e[0] = e[1] = e[2] = 0;
        }
        e[3] = 0;
    }
}

void PlaceBmpRows(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t stride, uint32_t rowBytes,
                  uint32_t depth, bool reverse) {
    for (uint32_t i = 0; i < n; ++i) {
        // Reversing only changes which source row is picked: with n = 3, destination rows 0, 1, 2
        // take source rows 2, 1, 0. The two blocks must not overlap.
        const uint8_t* s = src + size_t{reverse ? n - 1 - i : i} * stride;
        uint8_t* d = dst + size_t{i} * stride;
        if (depth == 24) {
            const uint32_t pixels = rowBytes / 3;
            for (uint32_t x = 0; x < pixels; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
            // d is past the last pixel here: 3 pixels fill 9 bytes of a 12-byte stride, so 3 bytes
            // are zeroed.
            std::memset(d, 0, stride - pixels * 3);
        } else {
            std::memcpy(d, s, rowBytes);
            std::memset(d + rowBytes, 0, stride - rowBytes);
        }
    }
}

// ---- CBmpFileWriter ----

CBmpFileWriter::CBmpFileWriter(CCamFile* file) : m_file(file) {}

CBmpFileWriter::~CBmpFileWriter() = default;

Status CBmpFileWriter::wtr_open() {
    m_rowsWritten = 0;
    return Status::Ok();
}

Status CBmpFileWriter::wtr_write_header(const ImageDesc& desc) {
    m_desc = desc;
    // Cleared before anything can fail, so that a later wtr_close does not patch size fields into
    // a file without headers.
    m_headerWritten = false;
    if (!ComputeBitmapGeometry_b(desc, &m_geometry)) return TooLarge();
    m_paletteEntries = m_geometry.paletteEntries;
    m_totalSize = m_geometry.totalSize;
    BuildBmpHeaders(desc, m_geometry, m_fileHeader, m_infoHeader);
    LMR_TRY(SeekTo(m_file, 0));
    // A header that cannot be written makes the bitmap useless: report it.
    LMR_TRY(m_file->Write(m_fileHeader, kBmpFileHeaderSize));
    LMR_TRY(m_file->Write(m_infoHeader, kBmpInfoHeaderSize));
    m_headerWritten = true;
    unsigned position = 0, length = 0;
    LMR_TRY(m_file->GetPosition(&position));
    m_dataPosition = position;
    // The file gets its final length before any row arrives.
    LMR_TRY(m_file->GetLength(&length));
    // Rows are placed from the end backwards, so the first batch already needs an offset far into
    // the file.
    if (length < m_totalSize) LMR_TRY(m_file->SetLength(m_totalSize));
    // The palette goes out at the current position, so the file returns to the byte after the
    // headers, whatever the length calls did to it.
    return SeekTo(m_file, m_dataPosition);
}

Status CBmpFileWriter::wtr_write_palette(const RgbPalette& rgb, int count) {
    if (m_paletteEntries == 0) return Status::Ok();
    uint8_t entries[256 * 4];
    BuildBmpPalette(rgb, count, m_paletteEntries, entries);
    // A bitmap without its palette shows no picture.
    unsigned position = 0;
    // Written without a seek: it relies on wtr_write_header having left the file just behind the
    // headers.
    LMR_TRY(m_file->Write(entries, m_paletteEntries * 4));
    LMR_TRY(m_file->GetPosition(&position));
    m_dataPosition = position;
    return Status::Ok();
}

Status CBmpFileWriter::wtr_write_rows(const uint8_t* rows, int length, int* accepted) {
    *accepted = 0;
    const uint32_t stride = m_geometry.stride;
    const uint32_t n = RowsAccepted(length, stride, m_desc.height, m_rowsWritten);
    if (n == 0) return Status::Ok();
    const size_t bytes = size_t{n} * stride;
    // The block only grows, so batches of equal size allocate once. On failure the recorded size
    // drops to 0, which makes the next call allocate again instead of using a null block.
    if (m_scratchSize < bytes) {
        m_scratch.reset(new (std::nothrow) uint8_t[bytes]);
        m_scratchSize = m_scratch ? bytes : 0;
        if (!m_scratch) return Status::Fail(lmr::Fault::NoMemory, "out of memory");
    }
    // Reversed into the scratch block, the batch lies in file order and goes
    // out in one write.
    PlaceBmpRows(m_scratch.get(), rows, n, stride, m_geometry.rowBytes, m_geometry.depth, true);
    return WriteBlock(m_scratch.get(), n, accepted);
}

Status CBmpFileWriter::WriteBlock(const uint8_t* block, uint32_t n, int* accepted) {
    const uint32_t stride = m_geometry.stride;
    const size_t bytes = size_t{n} * stride;
    // With stride 12, 100 rows and no palette the total is 54 + 1200 = 1254: a first batch of 40
    // lands at 1254 - 480 = 774, the remaining 60 at 1254 - 1200 = 54, right behind the headers.
    const uint32_t offset = m_totalSize - (m_rowsWritten + n) * stride;
    LMR_TRY(SeekTo(m_file, offset));
    LMR_TRY(m_file->Write(block, static_cast<unsigned>(bytes)));
    // Counted after the write succeeded, so a failed block does not shift the offsets.
    m_rowsWritten += n;
    *accepted = static_cast<int>(bytes);
    return Status::Ok();
}

int CBmpFileWriter::wtr_row_places(uint8_t* buffer, int n, uint8_t** rows) {
    const uint32_t stride = m_geometry.stride;
    m_places = buffer;
    // n counts rows here, not bytes, hence the stride of 1. A null buffer gets no places.
    m_placed = RowsAccepted(n > 0 && buffer != nullptr ? n : 0, 1, m_desc.height, m_rowsWritten);
    // Top row last, so that the rows lie in file order.
    for (uint32_t i = 0; i < m_placed; ++i) rows[i] = buffer + size_t{m_placed - 1 - i} * stride;
    return static_cast<int>(m_placed);
}

// Writes the filled places as one block. Filling starts at rows[0], the last place in the buffer,
// and moves towards its front, so a short batch leaves its gap at the front: with 4 places and 3
// rows, the block starts 1 stride in.
Status CBmpFileWriter::wtr_commit_rows(int count, int* accepted) {
    *accepted = 0;
    if (count < 0 || static_cast<uint32_t>(count) > m_placed)
        return Status::Fail(lmr::Fault::Internal, "more rows than places");
    const uint32_t n = static_cast<uint32_t>(count);
    // The rows given lie at the end of the places.
    const uint8_t* block = m_places + size_t{m_placed - n} * m_geometry.stride;
    m_placed = 0;
    return n == 0 ? Status::Ok() : WriteBlock(block, n, accepted);
}

Status CBmpFileWriter::wtr_close() {
    m_rowsWritten = 0;
    // Without a header there are no size fields to fill in: the file stays
    // as it is (empty when the picture could not be read).
    if (!m_headerWritten) return Status::Ok();
    uint8_t field[4];
    // The rows left the position somewhere else, so each field needs its own seek.
    LMR_TRY(SeekTo(m_file, kBmpFileSizeOffset));
    PutLe32(field, m_totalSize);
    LMR_TRY(m_file->Write(field, 4));
    LMR_TRY(SeekTo(m_file, kBmpImageSizeOffset));
    PutLe32(field, m_geometry.imageSize);
    return m_file->Write(field, 4);
}

void CBmpFileWriter::wtr_abort(const Status& /*reason*/) {
    // A bitmap broken off still carries its size fields, as far as they go.
    static_cast<void>(wtr_close());
}

// ---- CBmpMemWriter ----

CBmpMemWriter::CBmpMemWriter(void* area, size_t areaSize)
    : m_area(static_cast<uint8_t*>(area)), m_areaSize(areaSize) {}

Status CBmpMemWriter::wtr_open() {
    m_rowsWritten = 0;
    return Status::Ok();
}

Status CBmpMemWriter::wtr_write_header(const ImageDesc& desc) {
    m_desc = desc;
    // Stays false when the picture is refused below; the palette, row and close calls then leave
    // the area alone, even if the geometry itself was filled in.
    m_headerWritten = false;
    // The area was sized from a description; one that needs more is refused
    // rather than written past the end.
    if (!ComputeBitmapGeometry_b(desc, &m_geometry) || m_area == nullptr ||
        m_geometry.totalSize > m_areaSize)
        return TooLarge();
    m_paletteEntries = m_geometry.paletteEntries;
    m_headerSize = m_geometry.headerSize;
    m_totalSize = m_geometry.totalSize;
    BuildBmpHeaders(desc, m_geometry, m_fileHeader, m_infoHeader);
    std::memcpy(m_area, m_fileHeader, kBmpFileHeaderSize);
    std::memcpy(m_area + kBmpFileHeaderSize, m_infoHeader, kBmpInfoHeaderSize);
    m_writeOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
    m_headerWritten = true;
    return Status::Ok();
}

Status CBmpMemWriter::wtr_write_palette(const RgbPalette& rgb, int count) {
    if (!m_headerWritten || m_paletteEntries == 0) return Status::Ok();
    BuildBmpPalette(rgb, count, m_paletteEntries, m_area + m_writeOffset);
    m_writeOffset += m_paletteEntries * 4;
    return Status::Ok();
}

Status CBmpMemWriter::wtr_write_rows(const uint8_t* rows, int length, int* accepted) {
    *accepted = 0;
    if (!m_headerWritten) return Status::Fail(lmr::Fault::Internal, "rows before the header");
    const uint32_t stride = m_geometry.stride;
    const uint32_t n = RowsAccepted(length, stride, m_desc.height, m_rowsWritten);
    if (n == 0) return Status::Ok();
    const uint32_t offset = m_totalSize - (m_rowsWritten + n) * stride;
    PlaceBmpRows(m_area + offset, rows, n, stride, m_geometry.rowBytes, m_geometry.depth, true);
    m_rowsWritten += n;
    *accepted = static_cast<int>(n * stride);
    return Status::Ok();
}

// Hands out final positions inside the area and ignores the caller's buffer. With stride 12 and a
// total of 78, a picture of two rows gets its places at 66 and 54.
int CBmpMemWriter::wtr_row_places(uint8_t* /*buffer*/, int n, uint8_t** rows) {
    m_placed = m_headerWritten ? RowsAccepted(n, 1, m_desc.height, m_rowsWritten) : 0;
    const uint32_t stride = m_geometry.stride;
    for (uint32_t i = 0; i < m_placed; ++i)
        rows[i] = m_area + m_totalSize - size_t{m_rowsWritten + i + 1} * stride;
    return static_cast<int>(m_placed);
}

// The pixels are already in place, so committing just advances the row count. Places not covered
// by count are handed out again by the next wtr_row_places.
Status CBmpMemWriter::wtr_commit_rows(int count, int* accepted) {
    *accepted = 0;
    if (count < 0 || static_cast<uint32_t>(count) > m_placed)
        return Status::Fail(lmr::Fault::Internal, "more rows than places");
    m_placed = 0;
    m_rowsWritten += static_cast<uint32_t>(count);
    *accepted = static_cast<int>(static_cast<uint32_t>(count) * m_geometry.stride);
    return Status::Ok();
}

Status CBmpMemWriter::wtr_close() {
    if (m_headerWritten) {
        PutLe32(m_area + kBmpFileSizeOffset, m_totalSize);
        PutLe32(m_area + kBmpImageSizeOffset, m_geometry.imageSize);
    }
    return Status::Ok();
}

// Unlike in the file writer, a bitmap broken off keeps the zero size fields that BuildBmpHeaders
// left.
void CBmpMemWriter::wtr_abort(const Status& /*reason*/) {}

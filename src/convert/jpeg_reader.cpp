/*
 * Decodes a JPEG picture into 8-bit grey or 24-bit colour rows, taking the bytes from a
 * CDataSource through source hooks or from a stdio file through the library's own input. A pass
 * runs in order: rdr_open, rdr_place_bgr_rows if wanted, rdr_read_header, the row calls until one
 * delivers nothing, then rdr_close. Library steps run inside CJpegDecompression::Run; a hook that
 * must stop stores its Status in the shared JpegLibState and jumps back there, and Failed turns
 * the ended call into the Status returned. A non-zero m_stride marks that the header was read and
 * rows may be asked for.
 */
#include "convert/jpeg_reader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "convert/jpeg_decompression.h"
#include "io/data_streams.h"

using lmr::Fault;
using lmr::Status;

namespace {
// Both sizes must fit m_bufferSize, which is a uint16_t.
constexpr uint16_t kInputBufferSize = 2048;
constexpr uint16_t kInputBufferFallback = 256;
}  // namespace

// The library objects of one open reader. A source hook that ends a call
// leaves why in `raised` first.
struct JpegLibState {
    // The library's structure keeps the addresses of this object and of `src`, so the state stays
    // at one heap address for the whole pass; only the unique_ptr to it is moved.
    CJpegDecompression jpeg;
    jpeg_source_mgr src{};
    lmr::Status raised;
    bool cmyk = false;  // four components, turned into red, green, blue
    bool bgr = false;   // colour rows delivered blue, green, red
    std::unique_ptr<uint8_t[]> cmykRow;
};

namespace {

// Four-component pictures are stored inverted (as their Adobe marker
// declares), so each colour is its ink times the black. Red, green, blue
// pixels, or blue, green, red when `bgr` is set.
void InkToColour(const uint8_t* in, uint32_t width, uint8_t* out, bool bgr) {
    // Positions of red and blue within an output pixel; green is in the middle either way.
    const int red = bgr ? 2 : 0, blue = bgr ? 0 : 2;
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        // Adding 127 before dividing by 255 rounds to the nearest value: ink 200 with black 128
        // gives (25600 + 127) / 255 = 100. A black value of 255 leaves the ink as it is, 0 gives
        // black, and the largest result is 255, so the cast loses nothing.
        out[red] = static_cast<uint8_t>((in[0] * k + 127) / 255);
        out[1] = static_cast<uint8_t>((in[1] * k + 127) / 255);
        out[blue] = static_cast<uint8_t>((in[2] * k + 127) / 255);
    }
}

// Data the library cannot decode, in its words (`why`) where it gave some.
Status Undecodable(const std::string& why) {
    return Status::Fail(Fault::Corrupt, why.empty() ? "is not a JPEG picture that can be decoded"
                                                    : "cannot be decoded (" + why + ")");
}

Status NoMemory() {
    return Status::Fail(Fault::NoMemory, "out of memory");
}

// Also the answer to calls made out of order, such as rows asked for before the header was read.
Status NotOpen() {
    return Status::Fail(Fault::Internal, "the reader is not open");
}

// Why a call into the library ended early: a source hook's reason, the
// library's error, or ok for its complaint about rows left unread.
Status Failed(JpegLibState& state) {
    // The hook's reason comes first because Abort leaves no text in ErrorText, so the cause would
    // otherwise shrink to the general message. It is cleared as it is taken, so that a later
    // failure does not report it again.
    if (!state.raised.ok()) {
        Status why = std::move(state.raised);
        state.raised = Status::Ok();
        return why;
    }
    if (state.jpeg.EndedOnTooLittleData()) return Status::Ok();
    return Undecodable(state.jpeg.ErrorText());
}

}  // namespace

// The source manager's callbacks, as static functions because the library calls them through plain
// C pointers. Each finds its reader through client_data and pUser, and CJpegReader befriends this
// struct so that they can use its buffer and flags. A failing hook calls Note and then Raise,
// which makes the surrounding Run return false.
struct JpegHooks {
    static CJpegReader* ReaderOf(j_decompress_ptr cinfo) {
        return static_cast<CJpegReader*>(CJpegDecompression::From(cinfo)->pUser);
    }

    // Sets why the call ends, in a statement of its own: no object of the
    // caller's may be alive when Raise jumps.
    static void Note(CJpegReader* reader, Status why) { reader->m_state->raised = std::move(why); }

    [[noreturn]] static void Raise(CJpegReader* reader) { reader->m_state->jpeg.Abort(); }

    // Called by the library from jpeg_read_header, so the source is opened there and not in
    // rdr_open; a source that cannot be opened therefore shows up as a failure of rdr_read_header.
    static void InitSource(j_decompress_ptr cinfo) {
        CJpegReader* reader = ReaderOf(cinfo);
        // Marked opened even when the open fails, so that closing closes it.
        reader->m_sourceOpened = true;
        Status opened = reader->m_source->OpenRead();
        // An empty buffer makes the library call FillInputBuffer for its first byte.
        cinfo->src->next_input_byte = reader->m_inputBuffer.get();
        cinfo->src->bytes_in_buffer = 0;
        if (!opened.ok()) {
            Note(reader, std::move(opened));
            Raise(reader);
        }
    }

    // Refills the buffer from its start. A short read is accepted as long as it brings at least
    // one byte. The result is TRUE or a jump, never FALSE, so the library does not suspend and the
    // row loops need no retry.
    static boolean FillInputBuffer(j_decompress_ptr cinfo) {
        CJpegReader* reader = ReaderOf(cinfo);
        int got = 0;
        Status read =
            reader->m_source->Read(reader->m_inputBuffer.get(), reader->m_bufferSize, &got);
        if (!read.ok()) {
            Note(reader, std::move(read));
            Raise(reader);
        }
        // A source that ends before the library is done is an error: no
        // end-of-image marker is made up.
        if (got <= 0) {
            // If the library has already warned of damage, that text is the better explanation and
            // replaces the general one.
            Note(reader, Undecodable(reader->m_state->jpeg.FirstWarning().empty()
                                         ? std::string("the data ends early")
                                         : reader->m_state->jpeg.FirstWarning()));
            Raise(reader);
        }
        cinfo->src->next_input_byte = reader->m_inputBuffer.get();
        cinfo->src->bytes_in_buffer = static_cast<size_t>(got);
        return TRUE;
    }

    // Skips within the buffer where possible, otherwise drops the buffer and reads the rest away.
    // With 300 bytes buffered and a 2048-byte buffer, skipping 5000 leaves 4700 to read, in pieces
    // of 2048, 2048 and 604.
    static void SkipInputData(j_decompress_ptr cinfo, long count) {
        if (count <= 0) return;
        jpeg_source_mgr* src = cinfo->src;
        const size_t n = static_cast<size_t>(count);
        if (n <= src->bytes_in_buffer) {
            src->next_input_byte += n;
            src->bytes_in_buffer -= n;
            return;
        }
        CJpegReader* reader = ReaderOf(cinfo);
        size_t remaining = n - src->bytes_in_buffer;
        // The buffer is about to be overwritten by skipped data, so it is declared empty; the next
        // byte the library wants then comes from FillInputBuffer.
        src->next_input_byte = reader->m_inputBuffer.get();
        src->bytes_in_buffer = 0;
        while (remaining > 0) {
            const int piece = static_cast<int>(
                remaining < reader->m_bufferSize ? remaining : reader->m_bufferSize);
            int got = 0;
            Status read = reader->m_source->Read(reader->m_inputBuffer.get(), piece, &got);
            if (!read.ok()) {
                Note(reader, std::move(read));
                Raise(reader);
            }
            if (got != piece) {
                Note(reader, Undecodable("the data ends early"));
                Raise(reader);
            }
            remaining -= static_cast<size_t>(piece);
        }
    }

    // Called by the library from jpeg_finish_decompress. Clearing the flag keeps rdr_close from
    // closing the source a second time.
    static void TermSource(j_decompress_ptr cinfo) {
        CJpegReader* reader = ReaderOf(cinfo);
        if (reader->m_sourceOpened) {
            reader->m_sourceOpened = false;
            static_cast<void>(reader->m_source->CloseRead());
        }
    }
};

CJpegReader::CJpegReader(CDataSource* source) : m_source(source) {}

CJpegReader::CJpegReader(const char* fileName) {
    if (fileName != nullptr) {
        m_fileName = fileName;
        m_hasFileName = true;
    }
}

// Closes a pass left open. The result is dropped here, so a caller that wants to know about errors
// at the end of the data calls rdr_close itself.
CJpegReader::~CJpegReader() {
    if (m_state || m_file != nullptr || m_sourceOpened) static_cast<void>(rdr_close());
}

Status CJpegReader::rdr_open() {
    if (m_state) static_cast<void>(rdr_close());  // a reader serves one pass
    m_stride = 0;
    m_placeBgr = false;

    // Held locally until the input is ready: if the buffer or the file cannot be had, m_state
    // stays null and the reader counts as not open.
    std::unique_ptr<JpegLibState> state(new (std::nothrow) JpegLibState);
    if (!state) return NoMemory();

    if (m_source != nullptr) {
        m_inputBuffer.reset(new (std::nothrow) uint8_t[kInputBufferSize]);
        m_bufferSize = kInputBufferSize;
        if (!m_inputBuffer) {
            // With little memory left a smaller buffer still works; it only means more reads.
            m_inputBuffer.reset(new (std::nothrow) uint8_t[kInputBufferFallback]);
            m_bufferSize = kInputBufferFallback;
        }
        if (!m_inputBuffer) {
            m_bufferSize = 0;
            return NoMemory();
        }
        jpeg_source_mgr& src = state->src;
        src.next_input_byte = nullptr;
        src.bytes_in_buffer = 0;
        src.init_source = &JpegHooks::InitSource;
        src.fill_input_buffer = &JpegHooks::FillInputBuffer;
        src.skip_input_data = &JpegHooks::SkipInputData;
        src.resync_to_restart = &jpeg_resync_to_restart;
        src.term_source = &JpegHooks::TermSource;
    } else {
        if (!m_hasFileName) return Status::Fail(Fault::NotFound, "cannot be opened");
        m_file = std::fopen(m_fileName.c_str(), "rb");
        if (m_file == nullptr) return Status::Fail(Fault::NotFound, "cannot be opened");
    }

    // From here a failure leaves m_state in place, so that LastError can still give the library's
    // words until rdr_close.
    m_state = std::move(state);
    JpegLibState& s = *m_state;
    s.jpeg.pUser = this;
    m_warnings = 0;
    m_firstWarning.clear();
    m_lastError.clear();
    if (!s.jpeg.Create()) return Failed(s);
    // Set after Create, because creating the decompressor clears its structure, a source pointer
    // included.
    if (m_source != nullptr)
        s.jpeg.Info()->src = &s.src;
    else if (!s.jpeg.Run([&s, file = m_file] { jpeg_stdio_src(s.jpeg.Info(), file); }))
        return Failed(s);  // the library could not allocate its file input
    return Status::Ok();
}

Status CJpegReader::rdr_read_header(ImageDesc* desc) {
    if (!m_state || !m_state->jpeg.Created() || desc == nullptr) return NotOpen();
    JpegLibState& s = *m_state;
    jpeg_decompress_struct& dinfo = *s.jpeg.Info();
    if (!s.jpeg.Run([&dinfo] { jpeg_read_header(&dinfo, TRUE); })) return Failed(s);
    // Only grey, colour and four-component pictures make a bitmap; the
    // library's default output for each is kept.
    switch (dinfo.out_color_space) {
        case JCS_GRAYSCALE:
        case JCS_RGB:
            break;
        case JCS_CMYK:
            // The library delivers YCCK as CMYK by default, so this case covers both kinds of
            // four-component picture.
            s.cmyk = true;
            break;
        default:
            return Undecodable("");
    }
#if defined(JCS_EXTENSIONS)
    // Grey has no colour order, and four-component rows get theirs in InkToColour, so only RGB
    // output is switched. It must happen before jpeg_start_decompress, which fixes the output
    // format.
    if (m_placeBgr && dinfo.out_color_space == JCS_RGB) {
        dinfo.out_color_space = JCS_EXT_BGR;
        s.bgr = true;
    }
#endif
    if (!s.jpeg.Run([&dinfo] { jpeg_start_decompress(&dinfo); })) return Failed(s);

    // Read after the start, which sets the output fields: one component gives 8 bits per pixel,
    // three give 24, and four inks count as the three colours they become.
    const int components = s.cmyk ? 3 : dinfo.output_components;
    if (s.cmyk) {
        s.cmykRow.reset(new (std::nothrow) uint8_t[size_t{dinfo.output_width} * 4]);
        if (!s.cmykRow) return NoMemory();
    }
    desc->width = static_cast<int32_t>(dinfo.output_width);
    desc->height = static_cast<int32_t>(dinfo.output_height);
    desc->planes = 1;
    desc->bitsPerPixel = 8 * components;
    switch (dinfo.density_unit) {
        case 1:  // dots per inch
            desc->xDpi = dinfo.X_density;
            desc->yDpi = dinfo.Y_density;
            break;
        case 2:  // dots per centimetre
            // 2.54 cm to the inch, in whole numbers with the fraction cut off: 118 dots per
            // centimetre give 29972 / 100 = 299 dpi.
            desc->xDpi = dinfo.X_density * 254 / 100;
            desc->yDpi = dinfo.Y_density * 254 / 100;
            break;
        default:
            desc->xDpi = 0;
            desc->yDpi = 0;
            break;
    }
    m_stride = RowStride(desc->width, desc->bitsPerPixel);
    // A stride of 0 stands for a row size that cannot be used, and keeps the row calls refusing
    // with NotOpen.
    return m_stride == 0 ? Undecodable("") : Status::Ok();
}

int CJpegReader::rdr_read_palette(RgbPalette& rgb) {
    if (!m_state || m_state->jpeg.Info()->out_color_space != JCS_GRAYSCALE) return 0;
    // A grey ramp, so that the bitmap of a grey picture shows the picture.
    for (int i = 0; i < 256; ++i) rgb[i][0] = rgb[i][1] = rgb[i][2] = static_cast<uint8_t>(i);
    return 256;
}

// Fills `buffer` with as many whole rows as fit. After a failure *bytes stays 0, even if some rows
// were already written.
Status CJpegReader::rdr_read_rows(uint8_t* buffer, int room, int* bytes) {
    *bytes = 0;
    if (buffer == nullptr || room < 0) return Status::Fail(Fault::Internal, "no room for rows");
    if (!m_state || !m_state->jpeg.Created() || m_stride == 0) return NotOpen();
    // Room for less than one row is no error; it yields ok with 0 bytes, just as the end of the
    // picture does.
    if (m_stride > static_cast<uint32_t>(room)) return Status::Ok();
    JpegLibState& s = *m_state;
    uint32_t delivered = 0;
    jpeg_decompress_struct& dinfo = *s.jpeg.Info();
    const bool ran = s.jpeg.Run([&] {
        const uint32_t stride = m_stride;
        const uint32_t width = dinfo.output_width;
        // The sum is taken in 64 bits so that it cannot wrap. With room 100 and stride 48, two
        // rows fit (96 bytes) and a third would need 144.
        while (uint64_t{delivered} + stride <= static_cast<uint32_t>(room) &&
               dinfo.output_scanline < dinfo.output_height) {
            uint8_t* out = buffer + delivered;
            JSAMPROW row = s.cmyk ? s.cmykRow.get() : out;
            if (jpeg_read_scanlines(&dinfo, &row, 1) != 1) break;
            if (s.cmyk) InkToColour(s.cmykRow.get(), width, out, false);
            delivered += stride;
        }
    });
    if (!ran) return Failed(s);
    *bytes = static_cast<int>(delivered);
    return Status::Ok();
}

// Call it between rdr_open, which resets the request, and rdr_read_header. The result tells
// whether rdr_read_rows_to may be used.
bool CJpegReader::rdr_place_bgr_rows() {
#if defined(JCS_EXTENSIONS)
    // Only before the header: the output colour order is fixed when
    // decompression starts.
    if (m_state && m_stride == 0) m_placeBgr = true;
#endif
    return m_placeBgr;
}

Status CJpegReader::rdr_read_rows_to(uint8_t** rows, int n, int* count) {
    *count = 0;
    // The row pointers are meant for blue, green, red order, so the request must have been granted
    // by rdr_place_bgr_rows first.
    if (rows == nullptr || n < 0 || !m_placeBgr)
        return Status::Fail(Fault::Internal, "no places for rows");
    if (!m_state || !m_state->jpeg.Created() || m_stride == 0) return NotOpen();
    JpegLibState& s = *m_state;
    int delivered = 0;
    jpeg_decompress_struct& dinfo = *s.jpeg.Info();
    const bool ran = s.jpeg.Run([&] {
        const uint32_t width = dinfo.output_width;
        // Bytes of a row that carry pixels; the rest up to m_stride is padding.
        const size_t used = size_t{width} * (s.cmyk ? 3 : dinfo.output_components);
        while (delivered < n && dinfo.output_scanline < dinfo.output_height) {
            // Colour and grey rows come straight into their places, as many
            // as the library gives at a time; four-component rows by way of
            // the ink row.
            JSAMPROW ink = s.cmykRow.get();
            JSAMPARRAY to = s.cmyk ? &ink : rows + delivered;
            // The library may give fewer rows than asked for, so the loop advances by what it got.
            // Four-component rows go one at a time, since there is a single ink row.
            const int got = static_cast<int>(jpeg_read_scanlines(
                &dinfo, to, s.cmyk ? 1 : static_cast<JDIMENSION>(n - delivered)));
            if (got <= 0) break;
            if (s.cmyk) InkToColour(ink, width, rows[delivered], true);
            // Clears the padding, so that no stale memory ends up in the bitmap: a 5-pixel colour
            // row uses 15 bytes, and with a stride of 16 one byte is zeroed.
            for (int i = 0; i < got; ++i)
                std::memset(rows[delivered + i] + used, 0, m_stride - used);
            delivered += got;
        }
    });
    if (!ran) return Failed(s);
    *count = delivered;
    return Status::Ok();
}

// Ends the pass and frees what it held. Finishing comes first because it may still read up to the
// end-of-image marker and so needs the buffer, the source or the file; an error there is returned
// although all rows were delivered.
Status CJpegReader::rdr_close() {
    Status result;
    if (m_state && m_state->jpeg.Created()) {
        JpegLibState& s = *m_state;
        jpeg_decompress_struct& dinfo = *s.jpeg.Info();
        // Finishing is valid only once all rows are out and no call was ended early. The height
        // test matters before decompression starts, when both counts are 0 and the row test alone
        // would pass. A picture read in part is simply destroyed, with an ok result.
        if (!s.jpeg.Ended() && dinfo.output_height > 0 &&
            dinfo.output_scanline >= dinfo.output_height &&
            !s.jpeg.Run([&dinfo] { jpeg_finish_decompress(&dinfo); }))
            result = Failed(s);
    }
    if (m_state) {
        // Copied after finishing, which can add warnings, and before the state goes, as the
        // accessors switch to these members once m_state is null.
        m_warnings = m_state->jpeg.Warnings();
        m_firstWarning = m_state->jpeg.FirstWarning();
        m_lastError = m_state->jpeg.ErrorText();
        m_state->jpeg.Destroy();
    }
    m_inputBuffer.reset();
    m_bufferSize = 0;
    // Still set when TermSource did not run, as after an error or a partly read picture.
    if (m_sourceOpened) {
        m_sourceOpened = false;
        static_cast<void>(m_source->CloseRead());
    }
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_state.reset();
    return result;
}

int CJpegReader::Warnings() const {
    return m_state ? m_state->jpeg.Warnings() : m_warnings;
}

// The reference points into the state while a pass is open, so it must not be kept across
// rdr_close; ask again afterwards or copy the text.
const std::string& CJpegReader::FirstWarning() const {
    return m_state ? m_state->jpeg.FirstWarning() : m_firstWarning;
}

const std::string& CJpegReader::LastError() const {
    return m_state ? m_state->jpeg.ErrorText() : m_lastError;
}

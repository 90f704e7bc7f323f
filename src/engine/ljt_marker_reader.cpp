// ljt_open: the marker segments from the start offset up to the first SOS, the
// checks that refuse what the engine cannot transform, then the index pass.
#include <cstring>

#include "engine/ljt_engine.h"
#include "engine/ljt_coef_store.h"
#include "engine/ljt_internal.h"
#include "engine/ljt_segments.h"
#include "jpeg/segment_reader.h"

namespace {

using namespace ljt_detail;
using lmr::jpeg::CSegmentReader;
using lmr::jpeg::CStreamByteSource;
using lmr::jpeg::IsApplicationMarker;
using lmr::jpeg::JpegMarker;
using lmr::jpeg::M_COM;

// Reads through the same stream that the marker reader uses, so each call moves the position that
// the next NextMarker starts from.
int ReadByte(LjtContext* ctx) {
    return ctx->input->GetByte();
}

// JPEG words are big-endian. The high byte is read in a statement of its own because C++ does not
// fix the order in which the two operands of | are evaluated. Bytes 0x01 and 0x2C give 300.
int ReadWord(LjtContext* ctx) {
    int hi = ctx->input->GetByte();
    return (hi << 8) | ctx->input->GetByte();
}

// True when the stream has no byte left to read.
bool AtEnd(CInputStream* in) {
    // InputEnd puts the position back, so this test consumes nothing. A stream that cannot seek
    // gives -1 and counts as not at its end.
    const int64_t end = InputEnd(in);
    return end >= 0 && in->Tell() >= end;
}

// Serves the refusal case in ParseMarkers, where 0xFD is the one code left to the default. A code
// added to that case needs an entry here too, or it is reported as JPG13.
const char* UnsupportedMarkerName(int code) {
    switch (code) {
        case 0x01:
            return "TEM";
        case 0xC8:
            return "JPG";
        case 0xCC:
            return "DAC";
        case 0xDC:
            return "DNL";
        case 0xDE:
            return "DHP";
        case 0xDF:
            return "EXP";
        case 0xF0:
            return "JPG0";
        default:
            return "JPG13";
    }
}

// Rounds up for a >= 0 and b > 0: 100 over 16 gives 115 / 16 = 7. The arguments are 64-bit so that
// a product of picture size and sampling factor cannot overflow on the way in.
int CeilDiv(int64_t a, int64_t b) {
    return static_cast<int>((a + b - 1) / b);
}

// Starts just after the marker code and reads the fields strictly in stream order, so no read may
// be moved or dropped. The length is checked only once the component count is known. For a
// precision or a component count it refuses, ctx->found keeps the offending value.
int ParseFrame(LjtContext* ctx) {
    int lf = ReadWord(ctx);
    if (const int p = ReadByte(ctx); p != 8) {
        ctx->found = p;
        return Refuse(ctx, LJT_ERR_PRECISION, "a sample precision of %d bits", p);
    }
    int y = ReadWord(ctx);
    int x = ReadWord(ctx);
    int nf = ReadByte(ctx);
    if (nf < 1 || nf > LJT_MAX_COMPONENTS) {
        ctx->found = nf;
        return Refuse(ctx, LJT_ERR_NUM_PLANES, "a frame of %d components", nf);
    }
    // Eight fixed bytes (length 2, precision 1, height 2, width 2, count 1) and three for each
    // component: 17 for three components.
    if (lf != 3 * nf + 8)
        return Refuse(ctx, LJT_ERR_CORRUPT, "a frame header of length %d for %d components", lf,
                      nf);

    ctx->height = y;
    ctx->width = x;
    ctx->numComponents = nf;
    // The maxima and the block sum build up in the loop below, so they must start from zero.
    ctx->maxH = 0;
    ctx->maxV = 0;
    ctx->blocksPerMcu = 0;
    for (int i = 0; i < nf; ++i) {
        LjtComponent& c = ctx->components[i];
        // Also clears the Huffman table numbers, which stay 0 until ParseSos reads them from the
        // scan header.
        std::memset(&c, 0, sizeof c);
        c.id = ReadByte(ctx);
        c.index = i;
        int hv = ReadByte(ctx);
        // The high nibble is horizontal, the low one vertical: 0x21 means h = 2 and v = 1.
        c.h = hv >> 4;
        c.v = hv & 15;
        c.quantId = ReadByte(ctx);
        // Sampling factors run from 1 to 4; anything else would divide by
        // zero or overrun the MCU layout below.
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
            return Refuse(ctx, LJT_ERR_CORRUPT, "sampling factors %dx%d of component %d", c.h, c.v,
                          c.id);
        // Only the range is tested here, which keeps the later index into quantTables within
        // bounds. Whether the table exists is left to ParseSos, since a DQT segment may follow the
        // frame header.
        if (c.quantId > 3)
            return Refuse(ctx, LJT_ERR_CORRUPT, "quantisation table %d of component %d", c.quantId,
                          c.id);
        // A single component is coded non-interleaved: one block per MCU,
        // whatever its factors say; they have no effect on its size either.
        if (nf == 1) c.h = c.v = 1;
        c.blocksInMcu = c.h * c.v;
        if (c.h > ctx->maxH) ctx->maxH = c.h;
        if (c.v > ctx->maxV) ctx->maxV = c.v;
        ctx->blocksPerMcu += c.blocksInMcu;
    }
    // This bound also limits the MCU block list that ParseSos fills with one entry per block.
    // Factors 2x2, 1x1, 1x1 make 4 + 1 + 1 = 6 blocks.
    if (ctx->blocksPerMcu > LJT_MAX_BLOCKS_PER_MCU)
        return Refuse(ctx, LJT_ERR_CORRUPT, "%d blocks in an MCU, where 10 is the most",
                      ctx->blocksPerMcu);
    // A zero height is announced by a DNL segment, which is not supported.
    if (y == 0)
        return Refuse(ctx, LJT_ERR_UNSUPPORTED,
                      "a frame of height 0, whose height a DNL marker would give");
    if (x == 0) return Refuse(ctx, LJT_ERR_CORRUPT, "a frame of width 0");

    // Every size: a component has ceil(x h / maxH) samples per line, and an
    // interleaved scan codes whole MCUs, so its block grid may run past the
    // picture by up to an MCU less one sample; a decoder crops what is past.
    ctx->mcusPerRow = CeilDiv(x, 8 * ctx->maxH);
    ctx->mcuRows = CeilDiv(y, 8 * ctx->maxV);
    for (int i = 0; i < nf; ++i) {
        LjtComponent& c = ctx->components[i];
        c.sampleWidth = CeilDiv(int64_t{x} * c.h, ctx->maxH);
        c.sampleHeight = CeilDiv(int64_t{y} * c.v, ctx->maxV);
        c.blockWidth = ctx->mcusPerRow * c.h;
        c.blockHeight = ctx->mcuRows * c.v;
    }
    return LJT_OK;
}

// Reads the scan header, ties each scan component to its frame component, lays out the block order
// of an MCU and checks the tables. IndexScan then continues from the stream position, which must
// be the first byte of entropy-coded data.
int ParseSos(LjtContext* ctx, LjtProgressFn progress, int step, void* user) {
    if (ctx->sofMarker == 0) return Refuse(ctx, LJT_ERR_CORRUPT, "a scan before any frame header");
    if (ctx->scanParsed) return LJT_ERR_MULTI_SCAN;
    int ls = ReadWord(ctx);
    int ns = ReadByte(ctx);
    if (ns < 1 || ns > ctx->numComponents)
        return Refuse(ctx, LJT_ERR_CORRUPT, "a scan of %d components in a frame of %d", ns,
                      ctx->numComponents);
    // Fewer components than the frame has is a valid scan, but others would have to follow for the
    // rest. It gets its own code, apart from the corrupt counts refused above.
    if (ns != ctx->numComponents)
        return Refuse(ctx, LJT_ERR_MULTI_SCAN, "a first scan of %d of the frame's %d components",
                      ns, ctx->numComponents);
    // Six fixed bytes (length 2, count 1, and three for the coefficient and bit range) and two for
    // each component: 12 for three.
    if (ls != 2 * ns + 6)
        return Refuse(ctx, LJT_ERR_CORRUPT, "a scan header of length %d for %d components", ls, ns);
    int nBlocks = 0;
    bool used[LJT_MAX_COMPONENTS] = {};
    for (int j = 0; j < ns; ++j) {
        int cs = ReadByte(ctx);
        int idx = -1;
        // Should two frame components share an id, the first is found both times and the scan is
        // refused below as naming it twice.
        for (int i = 0; i < ctx->numComponents; ++i) {
            if (ctx->components[i].id == cs) {
                idx = i;
                break;
            }
        }
        // Each frame component exactly once: a repeated one would overrun the
        // MCU block list and leave another component out.
        if (idx < 0)
            return Refuse(ctx, LJT_ERR_CORRUPT, "a scan of component %d, which the frame lacks",
                          cs);
        if (used[idx])
            return Refuse(ctx, LJT_ERR_CORRUPT, "a scan that names component %d twice", cs);
        used[idx] = true;
        LjtComponent& c = ctx->components[idx];
        // The scan may name components in another order than the frame. The components array keeps
        // frame order, and scanOrder maps a scan position to it.
        ctx->scanOrder[j] = idx;
        int tdta = ReadByte(ctx);
        c.dcTableId = tdta >> 4;
        c.acTableId = tdta & 15;
        // Lists the blocks in coding order. Factors 2x2, 1x1, 1x1 give components 0, 0, 0, 0, 1, 2
        // with sub-blocks 0, 1, 2, 3, 0, 0. As each component occurs once, nBlocks ends equal to
        // blocksPerMcu.
        for (int b = 0; b < c.h * c.v; ++b) {
            ctx->mcuBlockComp[nBlocks] = idx;
            ctx->mcuBlockSub[nBlocks] = b;
            ++nBlocks;
        }
    }
    // Declarators are initialised from left to right, so the three reads happen in stream order.
    const int ss = ReadByte(ctx), se = ReadByte(ctx), ahal = ReadByte(ctx);
    if (ss != 0 || se != 63 || ahal != 0)
        return Refuse(ctx, LJT_ERR_CORRUPT,
                      "a scan of coefficients %d to %d, bits from %d to %d, in a sequential frame",
                      ss, se, ahal >> 4, ahal & 15);

    // Every table the scan needs must exist before entropy decoding starts.
    for (int i = 0; i < ctx->numComponents; ++i) {
        const LjtComponent& c = ctx->components[i];
        // The numbers come from 4-bit fields and can reach 15, so this range test has to precede
        // the indexing of the table arrays below.
        if (c.dcTableId > 3 || c.acTableId > 3)
            return Refuse(ctx, LJT_ERR_CORRUPT, "Huffman tables %d and %d of component %d",
                          c.dcTableId, c.acTableId, c.id);
        if (!ctx->quantTables[c.quantId].present)
            return Refuse(ctx, LJT_ERR_CORRUPT, "quantisation table %d, which no DQT defines",
                          c.quantId);
        if (!ctx->dcTables[c.dcTableId].present)
            return Refuse(ctx, LJT_ERR_CORRUPT, "DC Huffman table %d, which no DHT defines",
                          c.dcTableId);
        if (!ctx->acTables[c.acTableId].present)
            return Refuse(ctx, LJT_ERR_CORRUPT, "AC Huffman table %d, which no DHT defines",
                          c.acTableId);
    }
    // Set before the index pass so that ljt_open does not report a failure in the scan data as a
    // file that ends inside its headers. On an error ljt_open clears it again.
    ctx->scanParsed = 1;
    return IndexScan(ctx, progress, step, user);
}

// Handles one segment per turn until a scan, a frame decoded whole, an end of image or an error
// returns. The reader and the segment functions take turns on one stream position: each case must
// leave it just after its segment, or the next NextMarker finds no marker.
int ParseMarkers(LjtContext* ctx, CSegmentReader& reader, LjtProgressFn progress, int step,
                 void* user) {
    // Taken once and handed to the table readers, which test each segment's length against it
    // before reading the contents.
    const int64_t end = InputEnd(ctx->input);
    if (end < 0) return LJT_ERR_BAD_OFFSET;
    for (;;) {
        // Noted before the marker is consumed, so that the message names the place where one was
        // expected.
        const int32_t at = ctx->input->Tell();
        const JpegMarker marker = reader.NextMarker();
        if (!marker.bFound)
            return Refuse(ctx, LJT_ERR_PARSE,
                          "a byte 0x%02X where a marker must begin (at byte %d)", marker.code,
                          static_cast<int>(at));
        const int code = marker.code;
        if (IsLosslessFrame(code) || IsHierarchicalFrame(code)) {
            ctx->found = code;
            return Refuse(ctx, LJT_ERR_NOT_BASELINE, "a frame of marker 0x%02X", code);
        }
        int r = LJT_OK;
        switch (code) {
            case 0xC0:
            case 0xC1:
                // A nonzero sofMarker is also how ParseSos knows that a frame header came first.
                ctx->sofMarker = code;
                r = ParseFrame(ctx);
                break;
            case 0xC2:
            case 0xC9:
            case 0xCA:
                // Progressive and arithmetic-coded pictures are decoded whole.
                ctx->sofMarker = code;
                r = ParseFrame(ctx);
                // OpenCoefficientPicture takes over right after the frame header, so table and
                // scan segments that follow it do not pass through this loop.
                if (r == LJT_OK) return OpenCoefficientPicture(ctx, progress, step, user);
                break;
            case 0xC4:
                r = ReadDhtSegment(ctx, end, true);
                break;
            case 0xDB:
                r = ReadDqtSegment(ctx, end);
                break;
            case 0xDD:
                r = ReadDriSegment(ctx, end);
                break;
            case 0xDA:
                return ParseSos(ctx, progress, step, user);
            case 0xD9:
                // No error: the tables read so far stay in ctx, and scanParsed stays 0.
                return LJT_OK;
            case 0xD0:
            case 0xD1:
            case 0xD2:
            case 0xD3:
            case 0xD4:
            case 0xD5:
            case 0xD6:
            case 0xD7:
                // Restart markers have no length field or contents, so there is nothing to pass
                // over.
                break;
            case 0x01:
            case 0xC8:
            case 0xCC:
            case 0xDC:
            case 0xDE:
            case 0xDF:
            case 0xF0:
            case 0xFD:
                return Refuse(ctx, LJT_ERR_UNSUPPORTED, "the marker %s (0x%02X)",
                              UnsupportedMarkerName(code), code);
            default:
                // Application segments (APP0..APP15) and comments.
                // A length below 2 passes over nothing, and a failed skip
                // shows at the next marker.
                if (IsApplicationMarker(marker.code) || code == M_COM) {
                    (void)reader.SkipSegment_b();
                    break;
                }
                // ljt_open has already consumed the start of image through ReadStart_b, so any met
                // here is a further one.
                if (code == 0xD8) return Refuse(ctx, LJT_ERR_PARSE, "a second start of image");
                return Refuse(ctx, LJT_ERR_PARSE, "the marker 0x%02X before the scan", code);
        }
        if (r != LJT_OK) return r;
    }
}

}  // namespace

namespace ljt_detail {

// Seeks to the end (origin 2) and back to where it was (origin 0). Failing to return is an error
// as well, because the caller's reading position would be lost.
int64_t InputEnd(CInputStream* in) {
    const int32_t here = in->Tell();
    if (in->StreamSeek(0, 2) != 0) return -1;
    const int64_t end = in->Tell();
    if (in->StreamSeek(here, 0) != 0) return -1;
    return end;
}

// Expects the position just after the marker. The length counts its own two bytes, so a segment of
// length 67 must have 65 more after it. On LJT_OK the whole segment lies within the stream, which
// lets the callers read its contents without testing for the end.
int ReadSegmentLength(LjtContext* ctx, int64_t end, int* len) {
    if (ctx->input->Tell() + 2 > end)
        return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "the file ends inside a segment's length");
    *len = ReadWord(ctx);
    if (*len < 2) return Refuse(ctx, LJT_ERR_CORRUPT, "a segment of length %d", *len);
    if (ctx->input->Tell() + *len - 2 > end)
        return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY,
                      "a segment of %d bytes past the end of the file", *len);
    return LJT_OK;
}

// One segment can hold several tables, and a later definition of the same class and number
// replaces the earlier one. With carried set, the segment and its tables are also entered in the
// records of their order and held to the limits of those records; otherwise only the table slots
// change.
int ReadDhtSegment(LjtContext* ctx, int64_t end, bool carried) {
    if (carried && ctx->dhtSegmentCount >= LJT_MAX_DHT_SEGMENTS)
        return Refuse(ctx, LJT_ERR_CORRUPT, "more than %d DHT segments", LJT_MAX_DHT_SEGMENTS);
    int len = 0;
    const int r = ReadSegmentLength(ctx, end, &len);
    if (r != LJT_OK) return r;
    int n = len - 2;
    while (n > 0) {
        if (carried && ctx->huffTableCount >= LJT_MAX_HUFF_DEFS)
            return Refuse(ctx, LJT_ERR_CORRUPT, "more than %d Huffman tables", LJT_MAX_HUFF_DEFS);
        const int tcth = ReadByte(ctx);
        const int tc = tcth >> 4, th = tcth & 15;
        if (tc > 1 || th > 3)
            return Refuse(ctx, LJT_ERR_CORRUPT, "a Huffman table of class %d and number %d", tc,
                          th);
        // n still includes the class and number byte just read, so 17 stands for that byte and the
        // 16 counts.
        if (n < 17)
            return Refuse(ctx, LJT_ERR_CORRUPT,
                          "a DHT segment of length %d that its tables do not fill", len);
        // Indexed by code length, 1 to 16; element 0 stays zero.
        uint8_t bits[17] = {};
        int total = 0;
        for (int l = 1; l <= 16; ++l) {
            bits[l] = static_cast<uint8_t>(ReadByte(ctx));
            total += bits[l];
        }
        n -= 17;
        // The first test keeps the symbols within huffval, the second within the segment. The sum
        // of 16 byte counts can reach 4080, so neither may be left out.
        if (total > LJT_MAX_HUFF_SYMBOLS || total > n)
            return Refuse(ctx, LJT_ERR_CORRUPT, "a Huffman table of %d codes in %d bytes", total,
                          n);
        // The slot is touched only after every check of this table, so a refused one leaves the
        // earlier definition in place.
        LjtHuffTable* t = tc == 1 ? &ctx->acTables[th] : &ctx->dcTables[th];
        t->present = 1;
        t->tableClass = tc;
        std::memcpy(t->bits, bits, sizeof bits);
        for (int i = 0; i < total; ++i) t->huffval[i] = static_cast<uint8_t>(ReadByte(ctx));
        t->symbolCount = total;
        n -= total;
        // A table with holes is kept: the view decides whether it can code
        // the turned picture (ljt_tables.cpp).
        DeriveHuffTable(t);
        if (carried) {
            // dhtSegmentCount is raised only after the loop, so all tables of this segment add to
            // the same entry.
            ctx->tablesPerDht[ctx->dhtSegmentCount]++;
            ctx->huffTableOrder[ctx->huffTableCount].tableClass = tc;
            ctx->huffTableOrder[ctx->huffTableCount].id = th;
            ctx->huffTableCount++;
        }
    }
    if (carried) ctx->dhtSegmentCount++;
    if (n != 0)
        return Refuse(ctx, LJT_ERR_CORRUPT,
                      "a DHT segment of length %d that its tables do not fill", len);
    return LJT_OK;
}

// As with DHT, one segment may define several tables. The counts and the order are recorded, and
// both limits are tested before anything is written to those arrays.
int ReadDqtSegment(LjtContext* ctx, int64_t end) {
    if (ctx->dqtSegmentCount >= LJT_MAX_DQT_SEGMENTS)
        return Refuse(ctx, LJT_ERR_CORRUPT, "more than %d DQT segments", LJT_MAX_DQT_SEGMENTS);
    int len = 0;
    const int r = ReadSegmentLength(ctx, end, &len);
    if (r != LJT_OK) return r;
    int n = len - 2;
    while (n > 0) {
        if (ctx->quantTableCount >= LJT_MAX_QUANT_DEFS)
            return Refuse(ctx, LJT_ERR_CORRUPT, "more than %d quantisation tables",
                          LJT_MAX_QUANT_DEFS);
        const int pqtq = ReadByte(ctx);
        const int tq = pqtq & 15;
        const int precision = (pqtq >> 4) != 0 ? 1 : 0;
        if (tq > 3) return Refuse(ctx, LJT_ERR_CORRUPT, "quantisation table number %d", tq);
        // A table takes 65 bytes with 8-bit entries and 129 with 16-bit ones, the leading byte
        // included.
        if (n < 1 + (precision ? 128 : 64))
            return Refuse(ctx, LJT_ERR_CORRUPT,
                          "a DQT segment of length %d that its tables do not fill", len);
        LjtQuantTable& q = ctx->quantTables[tq];
        q.present = 1;
        q.precision = precision;
        // Entries are kept in the order of the stream, which is zig-zag, not natural order.
        for (int k = 0; k < 64; ++k)
            q.entries[k] = static_cast<uint16_t>(precision ? ReadWord(ctx) : ReadByte(ctx));
        n -= 1 + (precision ? 128 : 64);
        ctx->tablesPerDqt[ctx->dqtSegmentCount]++;
        ctx->quantTableOrder[ctx->quantTableCount++] = tq;
    }
    ctx->dqtSegmentCount++;
    if (n != 0)
        return Refuse(ctx, LJT_ERR_CORRUPT,
                      "a DQT segment of length %d that its tables do not fill", len);
    return LJT_OK;
}

int ReadDriSegment(LjtContext* ctx, int64_t end) {
    int len = 0;
    const int r = ReadSegmentLength(ctx, end, &len);
    if (r != LJT_OK) return r;
    if (len != 4) return Refuse(ctx, LJT_ERR_CORRUPT, "a DRI segment of length %d", len);
    // Without a DRI segment the interval stays 0 from the clearing in ljt_open; a later segment
    // replaces an earlier one.
    ctx->restartInterval = ReadWord(ctx);
    return LJT_OK;
}

}  // namespace ljt_detail

int ljt_open(LjtContext* ctx, CInputStream* input, int32_t startOffset, LjtProgressFn progress,
             int step, void* user) {
    // Makes every pointer null and every count zero, which the clean-up below relies on when
    // parsing fails early. A context still open must be released first, or what it holds is lost.
    std::memset(ctx, 0, sizeof *ctx);
    // The pointer is kept, not the data. MCUs that the index pass did not hold are decoded from
    // this stream later, so it must outlive the context.
    ctx->input = input;
    ctx->startOffset = startOffset;
    if (!input || input->StreamSeek(startOffset, 0) != 0) return LJT_ERR_BAD_OFFSET;
    CStreamByteSource source(input);
    CSegmentReader reader(&source);
    if (!reader.ReadStart_b()) return LJT_ERR_NOT_JPEG;
    int r = ParseMarkers(ctx, reader, progress, step, user);
    // Headers that stop making sense where the file stops were cut short;
    // bytes left before the last marker were read whole.
    if (r != LJT_OK && r != LJT_ERR_EXTRA_DATA && !ctx->scanParsed && AtEnd(input))
        r = Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "the file ends inside the headers");
    if (r != LJT_OK) {
        // A failed open leaves nothing to release. The other fields stay, so the caller can still
        // read found and problem.
        FreeIndex(ctx);
        FreeCoefStore(ctx);
        ctx->scanParsed = 0;
    }
    return r;
}

void ljt_release(LjtContext* ctx) {
    if (!ctx->scanParsed) return;
    // Cleared first, so a second call returns at once and nothing is freed twice.
    ctx->scanParsed = 0;
    // A derived context leaves the index and the coefficient store alone; they are freed with the
    // context that was opened.
    if (ctx->derived) return;
    FreeIndex(ctx);
    FreeCoefStore(ctx);
}

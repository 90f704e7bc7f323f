// ljt_open: the marker segments from the start offset up to the first SOS, the
// checks that refuse what the engine cannot transform, then the index pass.
#include <cstring>

#include "engine/ljt_engine.h"
#include "engine/ljt_coef_store.h"
#include "engine/ljt_internal.h"
#include "engine/ljt_segments.h"

namespace {

using namespace ljt_detail;

int ReadByte(LjtContext* ctx) {
    return ctx->input->GetByte();
}

int ReadWord(LjtContext* ctx) {
    int hi = ctx->input->GetByte();
    return (hi << 8) | ctx->input->GetByte();
}

// 0xFF, any fill bytes, then the marker code; -1 when no 0xFF starts it.
int ReadMarker(LjtContext* ctx) {
    if (ReadByte(ctx) != 0xFF) return -1;
    int code;
    do {
        code = ReadByte(ctx);
    } while (code == 0xFF);
    return code;
}

// True when the stream has no byte left to read.
bool AtEnd(CInputStream* in) {
    const int64_t end = InputEnd(in);
    return end >= 0 && in->Tell() >= end;
}

void SkipSegment(LjtContext* ctx) {
    int len = ReadWord(ctx);
    ctx->input->StreamSeek(len >= 2 ? len - 2 : 0, 1);
}

int CeilDiv(int64_t a, int64_t b) {
    return static_cast<int>((a + b - 1) / b);
}

int ParseFrame(LjtContext* ctx) {
    int lf = ReadWord(ctx);
    if (ReadByte(ctx) != 8) return LJT_ERR_PRECISION;
    int y = ReadWord(ctx);
    int x = ReadWord(ctx);
    int nf = ReadByte(ctx);
    if (nf < 1 || nf > LJT_MAX_COMPONENTS) return LJT_ERR_NUM_PLANES;
    if (lf != 3 * nf + 8) return LJT_ERR_CORRUPT;

    ctx->height = y;
    ctx->width = x;
    ctx->numComponents = nf;
    ctx->maxH = 0;
    ctx->maxV = 0;
    ctx->blocksPerMcu = 0;
    for (int i = 0; i < nf; ++i) {
        LjtComponent& c = ctx->components[i];
        std::memset(&c, 0, sizeof c);
        c.id = ReadByte(ctx);
        c.index = i;
        int hv = ReadByte(ctx);
        c.h = hv >> 4;
        c.v = hv & 15;
        c.quantId = ReadByte(ctx);
        // Sampling factors run from 1 to 4; anything else would divide by
        // zero or overrun the MCU layout below.
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return LJT_ERR_CORRUPT;
        if (c.quantId > 3) return LJT_ERR_CORRUPT;
        // A single component is coded non-interleaved: one block per MCU,
        // whatever its factors say; they have no effect on its size either.
        if (nf == 1) c.h = c.v = 1;
        c.blocksInMcu = c.h * c.v;
        if (c.h > ctx->maxH) ctx->maxH = c.h;
        if (c.v > ctx->maxV) ctx->maxV = c.v;
        ctx->blocksPerMcu += c.blocksInMcu;
    }
    if (ctx->blocksPerMcu > LJT_MAX_BLOCKS_PER_MCU) return LJT_ERR_CORRUPT;
    // A zero height is announced by a DNL segment, which is not supported.
    if (y == 0) return LJT_ERR_UNSUPPORTED;
    if (x == 0) return LJT_ERR_CORRUPT;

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

int ParseSos(LjtContext* ctx, LjtProgressFn progress, int step, void* user) {
    if (ctx->sofMarker == 0) return LJT_ERR_CORRUPT;
    if (ctx->scanParsed) return LJT_ERR_MULTI_SCAN;
    int ls = ReadWord(ctx);
    int ns = ReadByte(ctx);
    if (ns != ctx->numComponents) return LJT_ERR_MULTI_SCAN;
    if (ls != 2 * ns + 6) return LJT_ERR_CORRUPT;
    int nBlocks = 0;
    bool used[LJT_MAX_COMPONENTS] = {};
    for (int j = 0; j < ns; ++j) {
        int cs = ReadByte(ctx);
        int idx = -1;
        for (int i = 0; i < ctx->numComponents; ++i) {
            if (ctx->components[i].id == cs) {
                idx = i;
                break;
            }
        }
        // Each frame component exactly once: a repeated one would overrun the
        // MCU block list and leave another component out.
        if (idx < 0 || used[idx]) return LJT_ERR_CORRUPT;
        used[idx] = true;
        LjtComponent& c = ctx->components[idx];
        ctx->scanOrder[j] = idx;
        int tdta = ReadByte(ctx);
        c.dcTableId = tdta >> 4;
        c.acTableId = tdta & 15;
        for (int b = 0; b < c.h * c.v; ++b) {
            ctx->mcuBlockComp[nBlocks] = idx;
            ctx->mcuBlockSub[nBlocks] = b;
            ++nBlocks;
        }
    }
    if (ReadByte(ctx) != 0) return LJT_ERR_MULTI_SCAN;
    if (ReadByte(ctx) != 63) return LJT_ERR_MULTI_SCAN;
    if (ReadByte(ctx) != 0) return LJT_ERR_MULTI_SCAN;

    // Every table the scan needs must exist before entropy decoding starts.
    for (int i = 0; i < ctx->numComponents; ++i) {
        const LjtComponent& c = ctx->components[i];
        if (c.dcTableId > 3 || c.acTableId > 3) return LJT_ERR_CORRUPT;
        if (!ctx->quantTables[c.quantId].present) return LJT_ERR_CORRUPT;
        if (!ctx->dcTables[c.dcTableId].present || !ctx->acTables[c.acTableId].present)
            return LJT_ERR_CORRUPT;
    }
    ctx->scanParsed = 1;
    return IndexScan(ctx, progress, step, user);
}

int ParseMarkers(LjtContext* ctx, LjtProgressFn progress, int step, void* user) {
    const int64_t end = InputEnd(ctx->input);
    if (end < 0) return LJT_ERR_BAD_OFFSET;
    for (;;) {
        int code = ReadMarker(ctx);
        if (code < 0) return LJT_ERR_PARSE;
        int r = LJT_OK;
        switch (code) {
            case 0xC0:
            case 0xC1:
                ctx->sofMarker = code;
                r = ParseFrame(ctx);
                break;
            case 0xC2:
            case 0xC9:
            case 0xCA:
                // Progressive and arithmetic-coded pictures are decoded whole.
                ctx->sofMarker = code;
                r = ParseFrame(ctx);
                if (r == LJT_OK) return OpenCoefficientPicture(ctx, progress, step, user);
                break;
            case 0xC3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
                return LJT_ERR_NOT_BASELINE;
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
                return LJT_OK;
            case 0xD0:
            case 0xD1:
            case 0xD2:
            case 0xD3:
            case 0xD4:
            case 0xD5:
            case 0xD6:
            case 0xD7:
                break;
            case 0x01:
            case 0xC8:
            case 0xCC:
            case 0xDC:
            case 0xDE:
            case 0xDF:
            case 0xF0:
            case 0xFD:
                return LJT_ERR_UNSUPPORTED;
            default:
                // Application segments (APP0..APP15) and comments.
                if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE) {
                    SkipSegment(ctx);
                    break;
                }
                return LJT_ERR_PARSE;
        }
        if (r != LJT_OK) return r;
    }
}

}  // namespace

namespace ljt_detail {

int64_t InputEnd(CInputStream* in) {
    const int32_t here = in->Tell();
    if (in->StreamSeek(0, 2) != 0) return -1;
    const int64_t end = in->Tell();
    if (in->StreamSeek(here, 0) != 0) return -1;
    return end;
}

int ReadSegmentLength(LjtContext* ctx, int64_t end, int* len) {
    if (ctx->input->Tell() + 2 > end) return LJT_ERR_DATA_ENDS_EARLY;
    *len = ReadWord(ctx);
    if (*len < 2) return LJT_ERR_CORRUPT;
    if (ctx->input->Tell() + *len - 2 > end) return LJT_ERR_DATA_ENDS_EARLY;
    return LJT_OK;
}

int ReadDhtSegment(LjtContext* ctx, int64_t end, bool carried) {
    if (carried && ctx->dhtSegmentCount >= LJT_MAX_DHT_SEGMENTS) return LJT_ERR_CORRUPT;
    int len = 0;
    const int r = ReadSegmentLength(ctx, end, &len);
    if (r != LJT_OK) return r;
    int n = len - 2;
    while (n > 0) {
        if (carried && ctx->huffTableCount >= LJT_MAX_HUFF_DEFS) return LJT_ERR_CORRUPT;
        const int tcth = ReadByte(ctx);
        const int tc = tcth >> 4, th = tcth & 15;
        if (tc > 1 || th > 3 || n < 17) return LJT_ERR_CORRUPT;
        uint8_t bits[17] = {};
        int total = 0;
        for (int l = 1; l <= 16; ++l) {
            bits[l] = static_cast<uint8_t>(ReadByte(ctx));
            total += bits[l];
        }
        n -= 17;
        if (total > LJT_MAX_HUFF_SYMBOLS || total > n) return LJT_ERR_CORRUPT;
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
            ctx->tablesPerDht[ctx->dhtSegmentCount]++;
            ctx->huffTableOrder[ctx->huffTableCount].tableClass = tc;
            ctx->huffTableOrder[ctx->huffTableCount].id = th;
            ctx->huffTableCount++;
        }
    }
    if (carried) ctx->dhtSegmentCount++;
    return n == 0 ? LJT_OK : LJT_ERR_CORRUPT;
}

int ReadDqtSegment(LjtContext* ctx, int64_t end) {
    if (ctx->dqtSegmentCount >= LJT_MAX_DQT_SEGMENTS) return LJT_ERR_CORRUPT;
    int len = 0;
    const int r = ReadSegmentLength(ctx, end, &len);
    if (r != LJT_OK) return r;
    int n = len - 2;
    while (n > 0) {
        if (ctx->quantTableCount >= LJT_MAX_QUANT_DEFS) return LJT_ERR_CORRUPT;
        const int pqtq = ReadByte(ctx);
        const int tq = pqtq & 15;
        const int precision = (pqtq >> 4) != 0 ? 1 : 0;
        if (tq > 3 || n < 1 + (precision ? 128 : 64)) return LJT_ERR_CORRUPT;
        LjtQuantTable& q = ctx->quantTables[tq];
        q.present = 1;
        q.precision = precision;
        for (int k = 0; k < 64; ++k)
            q.entries[k] = static_cast<uint16_t>(precision ? ReadWord(ctx) : ReadByte(ctx));
        n -= 1 + (precision ? 128 : 64);
        ctx->tablesPerDqt[ctx->dqtSegmentCount]++;
        ctx->quantTableOrder[ctx->quantTableCount++] = tq;
    }
    ctx->dqtSegmentCount++;
    return n == 0 ? LJT_OK : LJT_ERR_CORRUPT;
}

int ReadDriSegment(LjtContext* ctx, int64_t end) {
    int len = 0;
    const int r = ReadSegmentLength(ctx, end, &len);
    if (r != LJT_OK) return r;
    if (len != 4) return LJT_ERR_CORRUPT;
    ctx->restartInterval = ReadWord(ctx);
    return LJT_OK;
}

}  // namespace ljt_detail

int ljt_open(LjtContext* ctx, CInputStream* input, int32_t startOffset, LjtProgressFn progress,
             int step, void* user) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->input = input;
    ctx->startOffset = startOffset;
    if (!input || input->StreamSeek(startOffset, 0) != 0) return LJT_ERR_BAD_OFFSET;
    if (input->GetByte() != 0xFF || input->GetByte() != 0xD8) return LJT_ERR_NOT_JPEG;
    int r = ParseMarkers(ctx, progress, step, user);
    // Headers that stop making sense where the file stops were cut short.
    if (r != LJT_OK && !ctx->scanParsed && AtEnd(input)) r = LJT_ERR_DATA_ENDS_EARLY;
    if (r != LJT_OK) {
        FreeIndex(ctx);
        FreeCoefStore(ctx);
        ctx->scanParsed = 0;
    }
    return r;
}

void ljt_release(LjtContext* ctx) {
    if (!ctx->scanParsed) return;
    ctx->scanParsed = 0;
    if (ctx->derived) return;
    FreeIndex(ctx);
    FreeCoefStore(ctx);
}

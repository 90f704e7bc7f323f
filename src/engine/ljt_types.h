// Records, opcodes and result codes of the lossless JPEG transformation engine.
//
// The engine works on quantised DCT coefficients of baseline pictures: it
// remaps MCUs, the blocks inside an MCU and the coefficients inside a block.
// A parsed context indexes the scan (bit position and DC predictors of every
// MCU); a derived context is a view that fetches MCUs from its source on
// demand. No coefficient image is ever held in memory.
#pragma once

#include <cstdint>

#include "io/byte_streams.h"

// Limits fixed by the record layouts.
enum {
    LJT_MAX_COMPONENTS = 4,
    LJT_MAX_BLOCKS_PER_MCU = 10,
    LJT_NUM_HUFF_TABLES = 4,
    LJT_MAX_HUFF_DEFS = 8,
    LJT_MAX_DHT_SEGMENTS = 8,
    LJT_NUM_QUANT_TABLES = 4,
    LJT_MAX_QUANT_DEFS = 4,
    LJT_MAX_DQT_SEGMENTS = 4,
    LJT_MAX_HUFF_SYMBOLS = 256,
    // Bits of the combined look-ahead of the decoders.
    LJT_FAST_BITS = 10,
    // Look-ahead windows that begin longer codes and get a second table.
    LJT_LONG_PREFIXES = 16,
};

enum LjtResult {
    LJT_OK = 0,
    LJT_ERR_NOMEM = 1,
    LJT_ERR_BAD_OFFSET = 2,
    LJT_ERR_PARSE = 3,
    LJT_ERR_NOT_JPEG = 4,
    LJT_ERR_NOT_BASELINE = 5,
    LJT_ERR_UNSUPPORTED = 6,
    LJT_ERR_DUPLICATE_MARKER = 7,
    LJT_ERR_PRECISION = 8,
    LJT_ERR_CORRUPT = 9,
    LJT_ERR_NUM_PLANES = 10,
    LJT_ERR_MULTI_SCAN = 11,
    LJT_ERR_NEEDS_PADDING = 12,
    LJT_ERR_RESTART = 13,
    LJT_ERR_HUFFMAN = 14,
    LJT_ERR_BAD_OPCODE = 15,
    LJT_ERR_BAD_SOURCE = 16,
    LJT_ERR_CALLBACK = 17,
    LJT_ERR_HUFF_HOLES = 18,
    LJT_ERR_RATE_CONTROL = 19,
    // The file ends (or the entropy-coded data stops at a marker) before the
    // picture is complete.
    LJT_ERR_DATA_ENDS_EARLY = 20,
    // The coded data holds every MCU but bytes are left over before the
    // marker that ends it: damage that happened to decode.
    LJT_ERR_EXTRA_DATA = 21,
    LJT_RESULT_COUNT = 22,
};

enum LjtOpcode {
    LJT_OP_COPY = 0,
    LJT_OP_FLIP_H = 1,
    LJT_OP_FLIP_V = 2,
    LJT_OP_ROT_180 = 3,
    LJT_OP_TRANSPOSE = 4,
    LJT_OP_ROT_90_CW = 5,
    LJT_OP_ROT_90_CCW = 6,
    LJT_OP_TRANSVERSE = 7,
};

// Progress: percent 0..100 of the current pass; nonzero cancels the pass.
typedef int (*LjtProgressFn)(void* user, int percent);

// One nonzero AC coefficient. bits is the magnitude field exactly as coded:
// the value when positive, the one's complement of the magnitude when negative,
// always masked to size bits.
struct LjtCoef {
    uint8_t pos;   // zig-zag position 1..63
    uint8_t size;  // SSSS, number of magnitude bits 1..15
    uint16_t bits;
};

struct LjtBlock {
    int32_t dc;     // absolute quantised DC value
    int32_t count;  // number of entries in coef, 0..63
    LjtCoef coef[63];
};

struct LjtQuantTable {
    int32_t present;
    int32_t precision;     // 0: 8-bit entries, 1: 16-bit entries
    uint16_t entries[64];  // zig-zag order, as stored
};

struct LjtHuffTable {
    int32_t present;
    int32_t tableClass;  // 0 DC, 1 AC
    uint8_t bits[17];    // bits[1..16]: number of codes per length
    uint8_t huffval[LJT_MAX_HUFF_SYMBOLS];
    int32_t symbolCount;
    // Set when the table has a code for every symbol a turned or re-quantised
    // picture may need (DC categories 0..11; EOB, ZRL and every run with
    // sizes 1..10).
    int32_t complete;
    // Derived lookup tables.
    int32_t ehufco[256];                      // code by symbol
    int8_t ehufsi[256];                       // code length by symbol, -1: no code
    int8_t lookLen[256];                      // by next 8 bits: code length, -1 when longer than 8
    uint8_t lookSym[256];                     // by next 8 bits: symbol
    uint16_t huffcode[LJT_MAX_HUFF_SYMBOLS];  // codes in HUFFVAL order
    int32_t valptr[17];                       // index in HUFFVAL of the first code of each length
    int32_t maxcode[18];                      // largest code of each length, -1 when none
    int32_t mincode[17];                      // first code of each length
    // Combined look-ahead by the next LJT_FAST_BITS bits, settling a code and
    // its magnitude bits in one step (see ljt_internal.h for the layout).
    uint32_t fast[1 << LJT_FAST_BITS];
    // For the index pass, by the same bits: bits 0-15 as in fast (0 where
    // fast is marked slow), bits 16-31 the same for the first symbol and the
    // one after it where the bits settle both (else a copy of bits 0-15).
    uint32_t pairs[1 << LJT_FAST_BITS];
    // Codes longer than the look-ahead, for the windows that fast marks slow
    // with a number below LJT_LONG_PREFIXES: by the 6 bits after the window,
    // the code's length << 8 | its symbol, 0 for bits that are no code.
    uint16_t longCodes[LJT_LONG_PREFIXES][64];
    // By symbol: its code shifted left by the symbol's size (its low 4
    // bits), so that the magnitude bits go right below it, and in bits 32-39
    // the code length plus that size; 0 for a symbol without a code.
    uint64_t encode[256];
};

struct LjtComponent {
    int32_t id;
    int32_t index;
    int32_t h, v;
    int32_t blocksInMcu;
    int32_t quantId;
    int32_t dcTableId, acTableId;
    // Size in samples, ceil(width x h / maxH) by ceil(height x v / maxV).
    int32_t sampleWidth, sampleHeight;
    // Size in coded blocks: whole MCUs of an interleaved scan (which may hold
    // whole blocks past the picture), whole blocks of a one-component scan.
    int32_t blockWidth, blockHeight;
    int32_t shiftX, shiftY;
    // Where the turn moves a subsampled component's partial edge, its samples
    // land between two samples of the turned grid: the rest of the shift, in
    // 1/maxH (1/maxV) of a sample, which the edge correction blends from the
    // two neighbours so that every component stays on the picture's position.
    int32_t phaseX, phaseY;
};

struct LjtHuffRef {
    int32_t tableClass;
    int32_t id;
};

struct LjtContext;
struct LjtCoefStore;
struct LjtHeldMcus;
typedef int32_t (*LjtMapMcuFn)(const LjtContext* view, int32_t m);
typedef void (*LjtMapBlockFn)(const LjtBlock* src, LjtBlock* dst);

struct LjtContext {
    int32_t derived;
    CInputStream* input;
    int32_t* mcuBitPos;
    int32_t startOffset;
    int32_t* dcAtMcu[LJT_MAX_COMPONENTS];
    const LjtContext* source;
    LjtMapMcuFn mapMcu;
    LjtMapBlockFn mapBlock;
    int32_t sofMarker;
    int32_t scanParsed;
    int32_t width, height;
    int32_t edgeFixEnabled;
    int32_t numComponents;
    LjtComponent components[LJT_MAX_COMPONENTS];
    int32_t scanOrder[LJT_MAX_COMPONENTS];
    int32_t mcuBlockComp[LJT_MAX_BLOCKS_PER_MCU];
    int32_t mcuBlockSub[LJT_MAX_BLOCKS_PER_MCU];
    int32_t maxH, maxV;
    LjtHuffTable dcTables[LJT_NUM_HUFF_TABLES];
    LjtHuffTable acTables[LJT_NUM_HUFF_TABLES];
    int32_t dhtSegmentCount;
    int32_t huffTableCount;
    int32_t tablesPerDht[LJT_MAX_DHT_SEGMENTS];
    LjtHuffRef huffTableOrder[LJT_MAX_HUFF_DEFS];
    LjtQuantTable quantTables[LJT_NUM_QUANT_TABLES];
    int32_t dqtSegmentCount;
    int32_t quantTableCount;
    int32_t tablesPerDqt[LJT_MAX_DQT_SEGMENTS];
    int32_t quantTableOrder[LJT_MAX_QUANT_DEFS];
    int32_t restartInterval;
    int32_t mcusPerRow, mcuRows;
    int32_t blocksPerMcu;
    int32_t srcBlockPos[LJT_MAX_BLOCKS_PER_MCU];
    // Progressive or arithmetic-coded input: the decoded coefficients, owned
    // by the parsed context; null for pictures fetched from the input.
    LjtCoefStore* coefStore;
    // Set by ljt_optimize_tables: the output is coded in as few bytes as give
    // the same picture (for pictures decoded whole, by the smallest of the
    // scan scripts tried; blocks wholly past the picture's edge as their
    // predecessor's DC alone).
    int32_t smallestCoding;
    // Baseline input: the first MCUs as the index pass decoded them, owned by
    // the parsed context; null in a view and where none are held.
    LjtHeldMcus* heldMcus;
    // Stream position just past the EOI that ends the picture's data, where
    // the index pass found one; 0 otherwise. What follows it (a trailer of
    // another program's) is the caller's.
    int32_t imageEnd;
    // After a failed ljt_open: what was found, where the result code alone
    // does not say it ("a scan of no components"); empty otherwise.
    char problem[96];
    // After a failed ljt_open: the number the refusal is about where its
    // reason names one (the frame's marker, its sample precision, its count
    // of components); 0 otherwise.
    int32_t found;
};

// Rate-control state of one thumbnail fitting: 131 int32 values.
struct LjtRateState {
    int32_t measured;
    int32_t cutoff;
    int32_t carry;
    int32_t threshold[64];
    int32_t saving[64];
};
static_assert(sizeof(LjtRateState) == 131 * sizeof(int32_t));

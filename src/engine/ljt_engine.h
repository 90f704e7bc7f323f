// Operations of the lossless JPEG transformation engine.
//
// Calling order: zero two contexts; ljt_open on the first; ljt_transform into
// the second; ljt_enable_edge_fix on the second; write SOI yourself, then the
// table writers, ljt_write_scan (or ljt_write_scan_rc) and ljt_write_eoi;
// ljt_release on both.
#pragma once

#include "engine/ljt_types.h"
#include "platform/status.h"

// Parses the header segments from startOffset up to the first SOS and indexes
// the scan. On failure nothing stays allocated.
int ljt_open(LjtContext* ctx, CInputStream* input, int32_t startOffset, LjtProgressFn progress,
             int step, void* user);

// Builds in view the description of source after opcode. The source must stay
// alive and unchanged while the view is used. Where the source's Huffman
// tables lack a code the turned picture needs, the view gets tables built
// from the turned picture's own symbol counts (one extra pass over the data);
// otherwise it keeps them.
int ljt_transform(const LjtContext* source, int opcode, LjtContext* view);

int ljt_enable_edge_fix(LjtContext* ctx);

// 1 when writing ctx re-codes the picture: edge correction is enabled and
// the operation moves partial edge blocks to the left or top, so that the
// blocks go through the sample domain and are quantised again; 0 when the
// output's coefficients are exactly the turned input's.
int ljt_recodes(const LjtContext* ctx);

// Replaces the Huffman tables of view by the optimal ones for what the scan
// writer will write of it (one counting pass over the data, the edge path
// included): call after ljt_transform, ljt_trim_edges and ljt_enable_edge_fix.
// Pictures decoded whole are written with tables of their own already; for
// progressive ones the scans then follow the smaller of the engine's script
// and the source's own, where that one codes every coefficient bit.
int ljt_optimize_tables(LjtContext* view);

// Drops the partial MCU column and row that the view's operation would move
// to the left or top edge, as a fully lossless turn needs: call after
// ljt_transform. The other edges are left to the decoder's cropping.
int ljt_trim_edges(LjtContext* view);

// 1 when a turn of parsed context ctx that takes one MCU from every source
// row in turn reads each row through a position of its own, decoding it
// straight on, or reads nothing at all (the index pass kept every MCU); 0
// when one position serves every row (a tall, narrow picture) and each MCU
// is found afresh, where the input's reads are better cached.
int ljt_reads_rows_apart(const LjtContext* ctx);

// Fills ctx->blocksPerMcu blocks of MCU m (in the context's own grid), in
// coding order.
void ljt_get_mcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks);

void ljt_write_dqt(const LjtContext* ctx, COutputStream* out);
void ljt_write_sof(const LjtContext* ctx, COutputStream* out);
void ljt_write_dht(const LjtContext* ctx, COutputStream* out);
void ljt_write_dri(const LjtContext* ctx, COutputStream* out);
void ljt_write_eoi(const LjtContext* ctx, COutputStream* out);

// SOS header and entropy-coded data.
int ljt_write_scan(const LjtContext* ctx, COutputStream* out, LjtProgressFn progress, int step,
                   void* user);

void ljt_rate_init(LjtRateState* state);
// As ljt_write_scan, dropping small high-frequency AC coefficients of the first
// component until the previous write's overshoot (bytes) is recovered.
int ljt_write_scan_rc(const LjtContext* ctx, COutputStream* out, LjtProgressFn progress, int step,
                      void* user, int32_t overshoot, LjtRateState* state);

// Frees the index arrays of a parsed context; a view frees nothing.
void ljt_release(LjtContext* ctx);

// Fixed description of a result code; "Unknown" outside the table.
const char* ljt_result_text(int code);

// The reason of a failed engine call, in the system's words, from its result
// code and, for ljt_open, the context it failed on (what it found there);
// ok for LJT_OK. One table serves this and ljt_result_text.
lmr::Status ljt_failure(int code, const LjtContext* ctx = nullptr);

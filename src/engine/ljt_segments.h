// The table and restart segments, read the same way before the first scan of
// any picture and between the scans of a progressive or arithmetic-coded one.
// Each reads from the input just past its marker; end is the input's end, so
// that a segment claiming bytes the input lacks ends early rather than reading
// what is not there.
#pragma once

#include <cstdint>

#include "engine/ljt_types.h"

namespace ljt_detail {

// The input's end position (its current position is kept); -1 when it cannot
// be found.
int64_t InputEnd(CInputStream* in);

// The length word of the segment whose marker was just read, with the bytes
// it covers checked against end: LJT_ERR_CORRUPT below 2,
// LJT_ERR_DATA_ENDS_EARLY past the end.
int ReadSegmentLength(LjtContext* ctx, int64_t end, int* len);

// DHT. carried: the tables are written back as they came, so their order is
// kept, within the segment and table counts the writer holds; otherwise each
// table only replaces the one of its class and number.
int ReadDhtSegment(LjtContext* ctx, int64_t end, bool carried);

// DQT; the tables and their order are kept for writing back.
int ReadDqtSegment(LjtContext* ctx, int64_t end);

// DRI.
int ReadDriSegment(LjtContext* ctx, int64_t end);

}  // namespace ljt_detail

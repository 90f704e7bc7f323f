// The drivers that move a picture from a reader to a writer, and plain bytes
// from a data source to a data sink, through one transfer buffer.
#ifndef LMR_CONVERT_CONVERSION_H
#define LMR_CONVERT_CONVERSION_H

#include "convert/image_reader.h"
#include "convert/image_writer.h"
#include "platform/status.h"

class CDataSink;
class CDataSource;
class CProgressBase;

// Size of the transfer buffer of both exported conversions.
constexpr int kConvertBufferSize = 16384;

// Pulls the description, palette and rows from `reader` and pushes them into
// `writer`. The transfer buffer holds `bufferSize` bytes, and always at least
// one row. `progress` (may be null) sees 0 before the first batch and the share
// of pixel bytes written after each. A failure is the reader's or the
// writer's, as it said it; "stopped" when the progress holder asked to stop.
lmr::Status ConvertImage_i(CImageWriter* writer, CImageReader* reader, int bufferSize,
                           CProgressBase* progress);

// Copies everything `source` delivers into `sink`. `expected` is the byte
// count the caller expects, used only for progress (0: no reports). A failure
// is the source's or the sink's own, or a stop the progress asked for.
lmr::Status CopyRawData_i(CDataSink* sink, CDataSource* source, int bufferSize,
                          CProgressBase* progress, int expected);

#endif  // LMR_CONVERT_CONVERSION_H

// Turning whole JPEG picture files losslessly: the worker behind LMR_RotateFile,
// the engine run over a pair of file streams, and the walk over the input's
// marker segments that writes the output in the input's order.
//
// Rotation codes: 0 none, 1 a quarter turn counter-clockwise, 2 a half turn,
// 3 a quarter turn clockwise.
#pragma once

#include "io/byte_streams.h"
#include "io/progress.h"
#include "engine/ljt_types.h"

// Results of RotateJpegFile_i.
enum : int {
    ROTATE_OK = 0,
    ROTATE_OPERATION_FAILED = -1,  // bad stream, engine or segment error, incomplete output
    ROTATE_NO_SOURCE_NAME = -2,
    ROTATE_SOURCE_MISSING = -3,    // missing or unreadable
    ROTATE_SOURCE_READ_ONLY = -4,  // in place only
    ROTATE_SOURCE_TOO_SMALL = -5,  // below kRotateMinimumFileSize bytes
    ROTATE_NO_DISK_SPACE = -6,     // less than 1.5 times the file size free
    ROTATE_SOURCE_OPEN = -7,
    ROTATE_OUTPUT_CREATE = -8,  // also a target that is the source itself
    ROTATE_SOURCE_DELETE = -9,
    ROTATE_RENAME = -10,             // the finished output could not replace the source
    ROTATE_RENAME_AND_DELETE = -11,  // ... and could not be removed either
    // Added to a failure when the output could not be removed afterwards.
    ROTATE_OUTPUT_LEFT_BEHIND = -100,
};

// Results of WriteTransformedJpeg_i.
enum : int {
    WALK_OK = 0,
    WALK_NO_SOI = -1,
    WALK_BAD_LENGTH = -2,    // a length below 2, an APP12 segment above 4096 bytes
    WALK_BAD_SEGMENT = -3,   // short read, unknown APP0, thumbnail or block not rewritable
    WALK_WRITE_FAILED = -4,  // a table segment that cannot be skipped, a failed scan
    WALK_NO_MARKER = -5,
};

inline constexpr unsigned kRotateMinimumFileSize = 100;
// The in-place output, next to the source.
inline constexpr char kRotateTemporaryName[] = "~~VANTO~.OP~";
// Largest picture-information segment the walk rewrites.
inline constexpr unsigned kMaxPictureInfoSegment = 4096;

// Turns source by code into target, or in place when target is null. The
// source is left untouched by every failure; in place it is replaced by the
// complete, flushed output in one step.
int RotateJpegFile_i(const char* source, int code, CProgressBase* progress, const char* target);

// Index pass over input, then the turned picture written to output.
bool DoJPEGOperation_b(CInputStream* input, COutputStream* output, int code,
                       CProgressBase* progress);

// view: the engine's transformed view of input. Returns 0 or a WALK_ code.
int WriteTransformedJpeg_i(const LjtContext* view, CInputStream* input, COutputStream* output,
                           int code, CProgressBase* progress);

// Skips a marker segment whose length field is next in input.
bool SkipSegment_b(CInputStream* input);

// Engine progress of the index pass (0 to 10) and of the scan (10 to 100),
// reported through the CProgressBase passed as user.
int ParseProgress_i(void* progress, int percent);
int WriteProgress_i(void* progress, int percent);

// The engine opcode of a rotation code; anything but 1 to 3 copies.
int RotationOpcode_i(int code);

// Picture information for the host: a parsed block copied into the public
// record, from a file, a data source or a memory block.
#ifndef LMR_PICTINFO_PICTURE_INFORMATION_H
#define LMR_PICTINFO_PICTURE_INFORMATION_H

#include <cstddef>
#include <cstdint>

#include "lumora/lumora.h"
#include "platform/status.h"

class CCameraImageInfo;
class CDataSource;

// Copies the values of a parsed block into the record; nRotation only when
// the caller set nSize to 72. nSize itself is left as the caller set it.
void CopyPictureInfo_v(const CCameraImageInfo& image, tagPICTUREINFO* info);

// Parses source and fills info: LMR_OK, parseFailure when the source holds no
// readable block (checked first), LMR_ERR_BAD_STRUCT for a null info.
ReturnCode GetPictureInfoFromSource(CDataSource* source, tagPICTUREINFO* info,
                                    ReturnCode parseFailure);

// The same over a memory block of size bytes (a thumbnail read from the
// camera): LMR_OK, LMR_ERR_PICTURE_INFO, or LMR_ERR_BAD_STRUCT.
ReturnCode GetPictureInfoFromMemory(const void* block, size_t size, tagPICTUREINFO* info);
// The picture information of a file; failures carry the export's code: a
// file that cannot be read or holds no camera's block gives
// LMR_ERR_FILE_INFO, with why. The file classes' exception may pass through.
lmr::Status GetPictureInfoFromFile(const char* fileName, tagPICTUREINFO* info);

#endif

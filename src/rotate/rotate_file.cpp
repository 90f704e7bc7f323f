// Turning a picture file: checks of the source, the target and the disk, the
// engine run from a file stream into the output, and, in place, the
// replacement of the source by the finished output.
#include "rotate/rotate_file.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>

#include "lumora/lumora.h"

#include "io/file_functions.h"
#include "io/file_streams.h"
#include "platform/trace.h"
#include "platform/win32.h"
#include "rotate/picture_survey.h"
#include "rotate/rotate_status.h"

using lmr::Fault;
using lmr::Status;

namespace {

// Open modes of the two file streams.
constexpr unsigned kSourceMode = 0x8000;  // read an existing file
constexpr unsigned kTargetMode = 0x9002;  // create or empty, read and write

// The source's directory, including its final separator; empty for a bare name.
std::string DirectoryOf(const std::string& path) {
#ifdef _WIN32
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) cut = path.rfind(':');
#else
    const size_t cut = path.rfind('/');
#endif
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The output stream of an in-place turn. Its file is created new, without
// sharing, and never through a link that someone planted under the name: an
// existing entry is removed first (a link itself, not what it points to),
// unless a handle holds it, as a turn running in the same directory does.
class CTemporaryOutputStream : public CFileOutputStream {
  public:
    bool CreateNew_b(const char* name) {
        if (CreateExclusive_b(name)) return true;
        if (GetLastError() != ERROR_FILE_EXISTS || !DeleteFileA(name)) return false;
        return CreateExclusive_b(name);
    }
    // A name of its own: `base`, a dot and a number that no other turn uses
    // now. An existing entry of that name may be another turn's output, so it
    // is never removed: the next number is tried instead. The name is in
    // `name`.
    bool CreateOwn_b(const std::string& base, std::string* name) {
        static std::atomic<uint32_t> next{std::random_device{}()};
        for (int attempt = 0; attempt < 100; ++attempt) {
            *name = base + "." + std::to_string(next.fetch_add(1) % 1000000);
            if (CreateExclusive_b(name->c_str())) return true;
            if (GetLastError() != ERROR_FILE_EXISTS) return false;
        }
        return false;
    }

  private:
    bool CreateExclusive_b(const char* name) {
        FreeBuffer_v();
        lBufferPos = 0;
        bWriteFailed = false;
        SECURITY_ATTRIBUTES security = {};
        security.nLength = sizeof(security);
        HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, &security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        hFile = handle;
        ownsHandle = 1;
        return true;
    }
};

// Makes the output complete on disk: every buffered byte written, the length
// cut at the end of the picture, and, before it replaces a source, the data
// flushed to the device. False when any write failed on the way.
bool FinishOutput_b(CFileOutputStream& output, bool durable) {
    try {
        output.FlushBuffer();
        if (output.HasWriteFailed_b()) {
            output.Close();
            return false;
        }
        output.SetLength(output.GetPosition());
        if (durable) output.Flush();
        output.Close();
        return true;
    } catch (CLumoraFileException* e) {
        ReleaseFileException(e);
        try {
            output.Close();
        } catch (CLumoraFileException* again) {
            ReleaseFileException(again);
        }
        return false;
    }
}

void CloseQuietly(CCamFile& file) {
    try {
        file.Close();
    } catch (CLumoraFileException* e) {
        ReleaseFileException(e);
    }
}

// True when the file's EXIF block, if any, asks for no turn; false also when
// the file cannot be read (the turn then says why).
bool StandsUpright_b(const char* source) {
    if (source == nullptr || *source == '\0') return false;
    CFileInputStream input;
    if (!input.Open(source, kSourceMode, nullptr)) return false;
    const PictureSurvey survey = SurveyPicture(&input);
    CloseQuietly(input);
    return survey.bJpeg && survey.nOrientation <= 1;
}

Status Worker(int code, Status cause) {
    return std::move(cause).WithResult(code);
}

Status Rotate(const char* source, const CRotation& turn, const RotateOptions& options,
              CProgressBase* progress, const char* target) {
    if (source == nullptr || *source == '\0')
        return Worker(ROTATE_NO_SOURCE_NAME, Status::Fail(Fault::BadArgument, "no file name"));

    CamFileStatus status = {};
    int known;
    try {
        known = GetFileStatus(source, &status);
    } catch (CLumoraFileException* e) {
        ReleaseFileException(e);
        known = 0;
    }
    if (!known) {
        const std::uint32_t error = LastOsError();
        return Worker(ROTATE_SOURCE_MISSING,
                      error != 0 ? Status::Os(error, "", source)
                                 : Status::Fail(Fault::NotFound, "no such file", source));
    }
    if (status.size < kRotateMinimumFileSize)
        return Worker(
            ROTATE_SOURCE_TOO_SMALL,
            Status::Fail(Fault::Corrupt,
                         "too small to be a picture (" + std::to_string(status.size) + " bytes)",
                         source));

    const bool inPlace = target == nullptr;
    if (inPlace && (status.attributes & FILE_ATTRIBUTE_READONLY))
        return Worker(ROTATE_SOURCE_READ_ONLY,
                      Status::Fail(Fault::Refused, "the file is read-only", source));
    const unsigned freeBytes = GetFreeDiskSpace(inPlace ? source : target, nullptr);
    if (static_cast<uint64_t>(freeBytes) < static_cast<uint64_t>(status.size) * 3 / 2)
        return Worker(
            ROTATE_NO_DISK_SPACE,
            Status::Fail(Fault::Refused, "not enough free disk space", inPlace ? source : target));

    if (progress != nullptr) progress->Begin();
    std::string outputName =
        inPlace ? DirectoryOf(source) + kRotateTemporaryName : std::string(target);

    Status result;
    {
        // A read that fails (the stream tells it from the end of the data)
        // fails the turn instead of leaving the engine a damaged picture.
        CFileInputStream input;
        CTemporaryOutputStream output;
        // The source is held without sharing from here on: a target that is the
        // source by another name cannot be opened, let alone emptied.
        if (!input.Open(source, kSourceMode, nullptr)) {
            result =
                Worker(ROTATE_SOURCE_OPEN, Status::Os(LastOsError(), "cannot be opened", source));
        } else if (inPlace ? !(options.bOwnTemporary
                                   ? output.CreateOwn_b(DirectoryOf(source) + kRotateTemporaryName,
                                                        &outputName)
                                   : output.CreateNew_b(outputName.c_str()))
                           : !output.Open(outputName.c_str(), kTargetMode, nullptr)) {
            result = Worker(ROTATE_OUTPUT_CREATE,
                            Status::Os(LastOsError(), "cannot be created", outputName));
            CloseQuietly(input);
        } else {
            result = DoJPEGOperation(&input, &output, turn, options, progress).At(source);
            if (input.ReadFailed())
                result = Status::Os(OsError(input.ReadError()), "cannot be read", source);
            // An output with a failed write is incomplete, whatever the engine saw.
            if (!FinishOutput_b(output, inPlace) && result)
                result = Status::Os(LastOsError(), "cannot be written", outputName);
            CloseQuietly(input);
            if (result) {
                Trace("Success!");
            } else {
                int code = ROTATE_OPERATION_FAILED;
                if (!DeleteFileA(outputName.c_str())) {
                    Trace("Error deleting target file %s\n", outputName.c_str());
                    code += ROTATE_OUTPUT_LEFT_BEHIND;
                }
                result = Worker(code, std::move(result));
                Trace("Error...DoJPEGOperation_b failed!");
            }
        }
    }

    // One step from the old picture to the new: at no moment is there no
    // complete picture under the source's name.
    if (result && inPlace &&
        !MoveFileExA(
            outputName.c_str(), source,
            MOVEFILE_REPLACE_EXISTING | (options.bSyncFolderLater ? 0u : MOVEFILE_WRITE_THROUGH))) {
        Trace("Error renaming file %s to %s\n", outputName.c_str(), source);
        int code = ROTATE_RENAME;
        result = Status::Os(LastOsError(), "cannot be replaced by its turned copy", source);
        if (!DeleteFileA(outputName.c_str())) {
            Trace("Error deleting target file %s\n", outputName.c_str());
            code = ROTATE_RENAME_AND_DELETE;
        }
        result = Worker(code, std::move(result));
    }

    if (progress != nullptr) progress->End();
    return result;
}

}  // namespace

Status RotateJpegFile_i(const char* source, const CRotation& turn, const RotateOptions& options,
                        CProgressBase* progress, const char* target) {
    try {
        // Nothing to do in place: a picture that stands as it is shown.
        if (turn.IsIdentity() && target == nullptr && StandsUpright_b(source)) return Status::Ok();
        return Rotate(source, turn, options, progress, target);
    } catch (CLumoraFileException* e) {
        ReleaseFileException(e);
    } catch (...) {
    }
    return Worker(
        ROTATE_OPERATION_FAILED,
        Status::Fail(Fault::Internal, "the turn failed unexpectedly", source ? source : ""));
}

int16_t RotateReturnCode(int worker) {
    if (worker < ROTATE_OUTPUT_LEFT_BEHIND) worker -= ROTATE_OUTPUT_LEFT_BEHIND;
    switch (worker) {
        case ROTATE_OK:
            return LMR_OK;
        case ROTATE_NO_SOURCE_NAME:
        case ROTATE_SOURCE_MISSING:
        case ROTATE_SOURCE_OPEN:
            return LMR_ERR_FILE_OPEN;
        case ROTATE_SOURCE_READ_ONLY:
        case ROTATE_NO_DISK_SPACE:
        case ROTATE_OUTPUT_CREATE:
            return LMR_ERR_ROTATE_TARGET;
        case ROTATE_SOURCE_TOO_SMALL:
            return LMR_ERR_FILE_INFO;
        default:
            return LMR_ERR_ROTATE_FAILED;
    }
}

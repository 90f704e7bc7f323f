// Turning a picture file: checks of the source, the target and the disk, the
// engine run from a file stream into the output, and, in place, the
// replacement of the source by the finished output.
#include "rotate/rotate_file.h"

#include <cstdint>
#include <string>

#include "io/file_functions.h"
#include "io/file_streams.h"
#include "platform/trace.h"
#include "platform/win32.h"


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

// The input stream of a turn. The engine cannot tell a failed read from the
// end of the data, nor does it see every failed seek, and would turn what it
// then gets into a picture: a refill that brings nothing before the end of
// the file, a seek or a position query that fails, are noted, so that the
// turn fails instead of writing a damaged picture.
class CCheckedInputStream : public CFileInputStream {
  public:
    void ExpectSize_v(unsigned size) { nFileSize = size; }
    bool HasReadFailed_b() const { return bReadFailed; }

    unsigned char GetByte() override {
        // The engine reads byte by byte: buffered bytes take the short way.
        if (pNext < pEnd) return *pNext++;
        const unsigned char byte = CFileInputStream::GetByte();
        if (byte == 0 && pNext == nullptr) NoteEmptyRefill_v();
        return byte;
    }
    unsigned Seek(int32_t offset, unsigned origin) override {
        const unsigned position = CFileInputStream::Seek(offset, origin);
        if (position == CAMFILE_BAD_POSITION) bReadFailed = true;
        return position;
    }
    unsigned GetPosition() override {
        try {
            return CFileInputStream::GetPosition();
        } catch (CLumoraFileException*) {
            bReadFailed = true;
            throw;
        }
    }

  private:
    void NoteEmptyRefill_v() {
        try {
            if (static_cast<unsigned>(Tell()) < nFileSize) bReadFailed = true;
        } catch (CLumoraFileException* e) {
            ReleaseFileException(e);
            bReadFailed = true;
        }
    }

    unsigned nFileSize = 0;
    bool bReadFailed = false;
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

int Rotate_i(const char* source, int code, CProgressBase* progress, const char* target) {
    if (source == nullptr || *source == '\0') return ROTATE_NO_SOURCE_NAME;

    CamFileStatus status = {};
    int known;
    try {
        known = GetFileStatus(source, &status);
    } catch (CLumoraFileException* e) {
        ReleaseFileException(e);
        known = 0;
    }
    if (!known) return ROTATE_SOURCE_MISSING;
    if (status.size < kRotateMinimumFileSize) return ROTATE_SOURCE_TOO_SMALL;

    const bool inPlace = target == nullptr;
    if (inPlace && (status.attributes & FILE_ATTRIBUTE_READONLY)) return ROTATE_SOURCE_READ_ONLY;
    const unsigned freeBytes = GetFreeDiskSpace(inPlace ? source : target, nullptr);
    if (static_cast<uint64_t>(freeBytes) < static_cast<uint64_t>(status.size) * 3 / 2)
        return ROTATE_NO_DISK_SPACE;

    if (progress != nullptr) progress->Begin();
    const std::string outputName =
        inPlace ? DirectoryOf(source) + kRotateTemporaryName : std::string(target);

    int result = ROTATE_OK;
    {
        CCheckedInputStream input;
        input.ExpectSize_v(status.size);
        CTemporaryOutputStream output;
        // The source is held without sharing from here on: a target that is the
        // source by another name cannot be opened, let alone emptied.
        if (!input.Open(source, kSourceMode, nullptr)) {
            result = ROTATE_SOURCE_OPEN;
        } else if (inPlace ? !output.CreateNew_b(outputName.c_str())
                           : !output.Open(outputName.c_str(), kTargetMode, nullptr)) {
            CloseQuietly(input);
            result = ROTATE_OUTPUT_CREATE;
        } else {
            bool done =
                DoJPEGOperation_b(&input, &output, code, progress) && !input.HasReadFailed_b();
            // An output with a failed write is incomplete, whatever the engine saw.
            done = FinishOutput_b(output, inPlace) && done;
            CloseQuietly(input);
            if (done) {
                Trace("Success!");
            } else {
                result = ROTATE_OPERATION_FAILED;
                if (!DeleteFileA(outputName.c_str())) {
                    Trace("Error deleting target file %s\n", outputName.c_str());
                    result += ROTATE_OUTPUT_LEFT_BEHIND;
                }
                Trace("Error...DoJPEGOperation_b failed!");
            }
        }
    }

    // One step from the old picture to the new: at no moment is there no
    // complete picture under the source's name.
    if (result == ROTATE_OK && inPlace &&
        !MoveFileExA(outputName.c_str(), source,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Trace("Error renaming file %s to %s\n", outputName.c_str(), source);
        result = ROTATE_RENAME;
        if (!DeleteFileA(outputName.c_str())) {
            Trace("Error deleting target file %s\n", outputName.c_str());
            result = ROTATE_RENAME_AND_DELETE;
        }
    }

    if (progress != nullptr) progress->End();
    return result;
}

}  // namespace

int RotateJpegFile_i(const char* source, int code, CProgressBase* progress, const char* target) {
    try {
        return Rotate_i(source, code, progress, target);
    } catch (CLumoraFileException* e) {
        ReleaseFileException(e);
    } catch (...) {
    }
    return ROTATE_OPERATION_FAILED;
}

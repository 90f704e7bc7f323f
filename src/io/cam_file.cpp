/*
 * Wraps one platform file handle and reports each failure as a Status that carries the file's
 * name. The handle and the ownsHandle flag are the shared state: Open sets the flag to 1, Borrow_v
 * leaves it 0, and the destructor, Open and Borrow_v close an old handle only where it is 1. Calls
 * that need a handle check it first, and platform results pass through Named on the way out.
 * SetLength and GetLength are built on Seek, so they work through the same file position that Read
 * and Write use.
 */
#include "io/cam_file.h"

#include <new>
#include <utility>

using lmr::Status;
namespace platform = lmr::platform;

namespace {

Status NotOpen(const std::string& name) {
    return Status::Fail(lmr::Fault::BadArgument, "the file is not open", name);
}

}  // namespace

CCamFile::CCamFile() : ownsHandle(0) {}

// A success, or a failure that already says where it happened, passes unchanged, so the innermost
// place is kept.
Status CCamFile::Named(Status status) const noexcept {
    if (status.ok() || !status.where().empty()) return status;
    try {
        return std::move(status).At(strName);
    } catch (const std::bad_alloc&) {
        return status;
    }
}

// The result of Open is dropped here, as a constructor cannot return it.
CCamFile::CCamFile(const char* name, unsigned mode) : ownsHandle(0) {
    // Non-virtual on purpose: a derived class is not yet constructed here.
    static_cast<void>(CCamFile::Open(name, mode));
}

CCamFile::~CCamFile() {
    if (ownsHandle == 1 && hFile) static_cast<void>(platform::FileClose(hFile));
    hFile = {};
    ownsHandle = 0;
}

void CCamFile::Borrow_v(platform::FileHandle handle, const std::string& name) {
    if (ownsHandle == 1 && hFile) static_cast<void>(platform::FileClose(hFile));
    hFile = handle;
    ownsHandle = 0;
    strName = name;
}

Status CCamFile::GetPosition(unsigned* position) {
    *position = 0;
    if (!hFile) return NotOpen(strName);
    return Named(platform::FileSeek(hFile, 0, platform::FileOrigin::Current, position));
}

Status CCamFile::Open(const char* name, unsigned mode) {
    // An open object would otherwise lose its handle, and with it the lock on its file.
    if (ownsHandle == 1 && hFile) static_cast<void>(platform::FileClose(hFile));
    ownsHandle = 0;
    hFile = {};
    strName = name != nullptr ? name : "";

    platform::FileAccess access;
    // Only the two low bits choose the access; CAMFILE_CREATE is tested separately below.
    switch (mode & 0x3u) {
        case CAMFILE_READ:
            access = platform::FileAccess::Read;
            break;
        case CAMFILE_WRITE:
            access = platform::FileAccess::Write;
            break;
        default:
            access = platform::FileAccess::ReadWrite;
            break;
    }
    const auto creation = (mode & CAMFILE_CREATE) ? platform::FileCreation::CreateAlways
                                                  : platform::FileCreation::OpenExisting;
    LMR_TRY(platform::FileOpen(name, access, creation, &hFile));
    // Set only after the open succeeded, so a failed one leaves nothing for the destructor to
    // close.
    ownsHandle = 1;
    return Status::Ok();
}

Status CCamFile::Seek(int32_t offset, unsigned origin, unsigned* position) {
    if (position != nullptr) *position = 0;
    if (!hFile) return NotOpen(strName);
    if (origin > CAMFILE_END)
        return Status::Fail(lmr::Fault::BadArgument, "no such seek origin", strName);
    return Named(
        platform::FileSeek(hFile, offset, static_cast<platform::FileOrigin>(origin), position));
}

Status CCamFile::SetLength(unsigned length) {
    // The offset is signed: a length past 2^31 - 1 cannot be reached from the start.
    if (length > 0x7FFFFFFFu)
        return Status::Fail(lmr::Fault::Unsupported, "a file of 2 GiB or more", strName);
    // The end is set at the current position, so the seek must come first; the position stays at
    // the new end.
    unsigned reached = 0;
    LMR_TRY(Seek(static_cast<int32_t>(length), CAMFILE_BEGIN, &reached));
    if (reached != length)
        return Status::Fail(lmr::Fault::Internal, "the file did not reach its length", strName);
    if (!hFile) return NotOpen(strName);
    return Named(platform::FileSetEnd(hFile));
}

Status CCamFile::GetLength(unsigned* length) {
    *length = 0;
    unsigned noted = 0;
    LMR_TRY(Seek(0, CAMFILE_CURRENT, &noted));
    Status found = Seek(0, CAMFILE_END, length);
    if (noted <= 0x7FFFFFFFu) {
        Status back = Seek(static_cast<int32_t>(noted), CAMFILE_BEGIN, nullptr);
        // A failed return to the old position is reported only if the length itself was found;
        // otherwise the first failure stands.
        if (found.ok()) found = std::move(back);
    }
    return found;
}

Status CCamFile::Read(void* buffer, unsigned count, unsigned* got) {
    *got = 0;
    // Zero bytes succeed even when no file is open.
    if (count == 0) return Status::Ok();
    if (!hFile) return NotOpen(strName);
    return Named(platform::FileRead(hFile, buffer, count, got));
}

Status CCamFile::Write(const void* buffer, unsigned count) {
    if (count == 0) return Status::Ok();
    if (!hFile) return NotOpen(strName);
    return Named(platform::FileWrite(hFile, buffer, count));
}

Status CCamFile::Flush() {
    if (!hFile) return Status::Ok();
    return Named(platform::FileFlush(hFile));
}

Status CCamFile::Close() {
    if (!hFile) return Status::Ok();
    const platform::FileHandle file = hFile;
    // Cleared before the close, so that even if it fails the destructor does not close the same
    // handle again.
    hFile = {};
    ownsHandle = 0;
    return Named(platform::FileClose(file));
}

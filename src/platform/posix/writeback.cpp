// StartFileWriteback and WriteBehind on POSIX: sync_file_range where the
// system has it.
#include "platform/file_writeback.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/posix/kernel_object.h"

namespace lmr::platform {

namespace {

// Written bytes gathered before their writeback starts: large enough that the
// calls cost nothing beside the writes, small enough that the final flush
// finds little left.
constexpr uint64_t kWriteBehindStep = 1u << 20;

posix::ObjectRef WritableFile(FileHandle handle) {
    posix::ObjectRef object = posix::LookupObject(static_cast<HANDLE>(handle.value));
    if (!object || object->kind != posix::ObjectKind::File || object->fd < 0) return nullptr;
    return object;
}

}  // namespace

void StartFileWriteback(FileHandle file) {
    const posix::ObjectRef object = WritableFile(file);
    if (!object) return;
#if defined(SYNC_FILE_RANGE_WRITE)
    // Only a hint: a failure here shows again in the flush that follows.
    (void)::sync_file_range(object->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void WriteBehind(FileHandle file) {
    const posix::ObjectRef object = WritableFile(file);
    if (object) object->writeBehind = posix::WriteBehindState{true, 0, 0, 0};
}

namespace posix {

void NoteWrittenBehind(KernelObject& file, size_t count) {
    WriteBehindState& state = file.writeBehind;
    const off_t end = ::lseek(file.fd, 0, SEEK_CUR);
    if (end < 0) return;
    const int64_t start = static_cast<int64_t>(end) - static_cast<int64_t>(count);
    // Writes may go anywhere (a bitmap is written from its last row up, a
    // header last): the span covers all of them since the last start.
    state.nLow = state.nUnsent == 0 ? start : std::min(state.nLow, start);
    state.nHigh = state.nUnsent == 0 ? end : std::max<int64_t>(state.nHigh, end);
    state.nUnsent += count;
    if (state.nUnsent < kWriteBehindStep) return;
#if defined(SYNC_FILE_RANGE_WRITE)
    // Only a hint, as above; pages already clean in the span cost nothing.
    (void)::sync_file_range(file.fd, state.nLow, state.nHigh - state.nLow, SYNC_FILE_RANGE_WRITE);
#endif
    state.nUnsent = 0;
}

}  // namespace posix

}  // namespace lmr::platform

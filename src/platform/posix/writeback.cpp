// StartFileWriteback on POSIX: sync_file_range where the system has it.
#include "platform/file_writeback.h"

#include <fcntl.h>

#include "platform/posix/kernel_object.h"

namespace lmr::platform {

void StartFileWriteback(HANDLE file) {
    const posix::ObjectRef object = posix::LookupObject(file);
    if (!object || object->kind != posix::ObjectKind::File || object->fd < 0) return;
#if defined(SYNC_FILE_RANGE_WRITE)
    // Only a hint: a failure here shows again in the flush that follows.
    (void)::sync_file_range(object->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace lmr::platform

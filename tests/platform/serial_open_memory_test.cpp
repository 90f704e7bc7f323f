// A serial port whose open runs out of memory gives the device back: with
// each allocation of the open made to fail in turn, the open fails (with
// ERROR_NOT_ENOUGH_MEMORY, or the exception before the device was touched),
// no descriptor stays behind, and the port opens again at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <string>

#include "platform/win32.h"
#include "support/allocation_faults.h"

namespace {

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

HANDLE OpenPort() {
    return CreateFileA("COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(SerialOpenOutOfMemory, GivesTheDeviceBack) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    setenv("LMR_COM6", ptsname(master), 1);
    const HANDLE first = OpenPort();
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(CloseHandle(first));
    const int descriptors = OpenDescriptors();

    long n = 0;
    int memoryErrors = 0;
    for (;; ++n) {
        HANDLE port = INVALID_HANDLE_VALUE;
        bool threw = false;
        allocation_faults::FailAllocationAt(n);
        try {
            port = OpenPort();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const DWORD error = GetLastError();
        allocation_faults::Disarm();
        if (allocation_faults::AllocationsSinceArmed() <= n) {
            EXPECT_NE(port, INVALID_HANDLE_VALUE) << "no allocation failed, the open works";
            if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
            break;
        }
        EXPECT_EQ(port, INVALID_HANDLE_VALUE) << "allocation " << n;
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        if (!threw) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << "allocation " << n;
            ++memoryErrors;
        }
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor stayed open at allocation " << n;
        const HANDLE again = OpenPort();
        EXPECT_NE(again, INVALID_HANDLE_VALUE)
            << "the port stayed locked after allocation " << n << " failed: " << GetLastError();
        if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
    }
    EXPECT_GT(n, 0) << "the open allocated nothing";
    EXPECT_GT(memoryErrors, 0) << "no allocation failed once the device was open";
    unsetenv("LMR_COM6");
    close(master);
}

}  // namespace

// A whole camera session as a Windows host runs it, linked with lumora.dll
// through its import library: open on a COM port with the line speed found
// automatically, count the pictures, download one into a file and into a
// memory block, close.
//
//   camera_session.exe <port> <picture> <file>
//
// The caller compares <file> with the camera's picture. Prints one line per
// step and ends with "N passed, N failed"; the exit code is 1 on any failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumora/lumora.h"

// A 64-bit host has only the LMR_ names; so has one that g++ links against
// lumora.lib, which names the aliases as Microsoft's compiler does
// (msvc_host.cpp calls them so).
#if !defined(LMR_HAS_ALIASES) || defined(LMR_SESSION_PREFIXED_NAMES)
#define OpenCamera LMR_OpenCamera
#define IsCameraOpen LMR_IsCameraOpen
#define GetPicture_Memory LMR_GetPicture_Memory
#define CloseCamera LMR_CloseCamera
#endif

namespace {

int g_passed = 0;
int g_failed = 0;

bool Step(const char* what, long got, long expected) {
    bool ok = got == expected;
    std::printf("%s %s: %ld%s\n", ok ? "ok    " : "FAILED", what, got,
                ok ? "" : (" expected " + std::to_string(expected)).c_str());
    ++(ok ? g_passed : g_failed);
    return ok;
}

std::vector<unsigned char> ReadAll(const char* path) {
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        unsigned char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

void Progress(int16_t percent) {
    static int16_t last = -1;
    if (percent < last) std::printf("FAILED progress went back from %d to %d\n", last, percent);
    if (percent < last) ++g_failed;
    last = percent;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: camera_session <port> <picture> <file>\n");
        return 2;
    }
    const int16_t port = static_cast<int16_t>(std::atoi(argv[1]));
    const int16_t picture = static_cast<int16_t>(std::atoi(argv[2]));
    const char* file = argv[3];

    Step("IsCameraOpen before the open", LMR_IsCameraOpen(), 0);
    if (!Step("OpenCamera(port, automatic speed)", OpenCamera(port, 0), LMR_OK)) {
        std::printf("%d passed, %d failed\n", g_passed, g_failed);
        return 1;
    }
    Step("IsCameraOpen", IsCameraOpen(), 1);

    tagCONNECTIONINFO connection{};
    connection.nSize = sizeof connection;
    Step("GetConnectionInfo", LMR_GetConnectionInfo(&connection), LMR_OK);
    Step("connection port", connection.nPort, port);
    std::printf("       line speed %ld baud\n", static_cast<long>(connection.lBaudRate));
    Step("line speed above the starting 19200", connection.lBaudRate > 19200, 1);

    int16_t taken = LMR_GetNumberPicturesTaken();
    Step("pictures taken include the one to download", taken >= picture, 1);

    DeleteFileA(file);
    Step("GetPicture_File", LMR_GetPicture_File(picture, 0, file, Progress), LMR_OK);
    const std::vector<unsigned char> fromFile = ReadAll(file);
    Step("downloaded file is a JPEG picture",
         fromFile.size() > 4 && fromFile[0] == 0xFF && fromFile[1] == 0xD8, 1);

    void* block = nullptr;
    Step("GetPicture_Memory (alias)", GetPicture_Memory(picture, 0, &block, nullptr), LMR_OK);
    if (block != nullptr) {
        HGLOBAL h = static_cast<HGLOBAL>(block);
        SIZE_T size = GlobalSize(h);
        const unsigned char* bytes = static_cast<const unsigned char*>(GlobalLock(h));
        Step("memory block holds the same bytes as the file",
             bytes != nullptr && size >= fromFile.size() &&
                 std::memcmp(bytes, fromFile.data(), fromFile.size()) == 0,
             1);
        GlobalUnlock(h);
        Step("memory block freed", GlobalFree(h) == nullptr, 1);
    }

    Step("CloseCamera", LMR_CloseCamera(), LMR_OK);
    Step("IsCameraOpen after the close", LMR_IsCameraOpen(), 0);
    Step("CloseCamera again", CloseCamera(), LMR_ERR_NOT_OPEN);

    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}

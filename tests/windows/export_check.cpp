// A Windows host's view of lumora.dll: loads it at run time, looks up every
// export of the module-definition file by name and by ordinal, checks that
// nothing else is exported, and calls each alias and its LMR_ function with
// the same arguments in states that need no camera.
//
//   export_check.exe <lumora.dll> <lumora.def>
//
// Ends with the line "N passed, N failed"; the exit code is 1 on any failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lumora/lumora.h"

namespace {

int g_passed = 0;
int g_failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

struct DefExport {
    std::string sName;      // exported name
    unsigned nOrdinal = 0;  // its ordinal
    std::string sFunction;  // the LMR_ function it stands for
};

// Reads the EXPORTS section: "NAME @ord" or "NAME=internal @ord".
std::vector<DefExport> ReadDef(const char* path) {
    std::vector<DefExport> exports;
    std::ifstream in(path);
    std::string line;
    bool inExports = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';') continue;
        std::istringstream words(line);
        std::string name, ord;
        words >> name >> ord;
        if (name == "EXPORTS") {
            inExports = true;
            continue;
        }
        if (!inExports || ord.size() < 2 || ord[0] != '@') continue;
        DefExport e;
        e.sName = name.substr(0, name.find('='));
        e.nOrdinal = static_cast<unsigned>(std::stoul(ord.substr(1)));
        if (e.sName[0] == '?')  // ?Name@@... stands for LMR_Name
            e.sFunction = "LMR_" + e.sName.substr(1, e.sName.find("@@") - 1);
        else
            e.sFunction = e.sName;
        exports.push_back(e);
    }
    return exports;
}

// Calls one function through a pointer of its declared type.
template <typename Fn>
Fn As(FARPROC p) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

struct Call {
    const char* pszFunction;
    // Calls the function at p; writes what the call left behind into out.
    int16_t (*pfnRun)(FARPROC p, std::string& out);
    bool bHasExpected;
    int16_t nExpected;  // for the state without a connection
};

std::string g_missing;  // a file that does not exist
std::string g_target;   // an output path in a fresh folder

int16_t RunClose(FARPROC p, std::string&) {
    return As<decltype(&LMR_CloseCamera)>(p)();
}
int16_t RunConvertFile(FARPROC p, std::string& out) {
    int16_t rc = As<decltype(&LMR_Convert_File)>(p)(g_missing.c_str(), g_target.c_str(), nullptr);
    out = GetFileAttributesA(g_target.c_str()) == INVALID_FILE_ATTRIBUTES ? "no target" : "target";
    DeleteFileA(g_target.c_str());
    return rc;
}
int16_t RunConvertMemory(FARPROC p, std::string&) {
    void* target = nullptr;
    return As<decltype(&LMR_Convert_Memory)>(p)(nullptr, &target, nullptr);
}
int16_t RunConvertMemoryNullTarget(FARPROC p, std::string&) {
    HGLOBAL source = GlobalAlloc(GMEM_MOVEABLE, 16);
    int16_t rc = As<decltype(&LMR_Convert_Memory)>(p)(source, nullptr, nullptr);
    GlobalFree(source);
    return rc;
}
int16_t RunEraseAll(FARPROC p, std::string&) {
    return As<decltype(&LMR_EraseAllPictures)>(p)();
}
int16_t RunErase(FARPROC p, std::string&) {
    return As<decltype(&LMR_ErasePicture)>(p)(1);
}
int16_t RunVersion(FARPROC p, std::string& out) {
    int16_t major = 0, minor = 0;
    int16_t rc = As<decltype(&LMR_GetAPIVersion)>(p)(&major, &minor);
    out = std::to_string(major) + "." + std::to_string(minor);
    return rc;
}
int16_t RunVersionNull(FARPROC p, std::string& out) {
    int16_t major = 7;
    int16_t rc = As<decltype(&LMR_GetAPIVersion)>(p)(&major, nullptr);
    out = std::to_string(major);
    return rc;
}
int16_t RunGetCameraInfo(FARPROC p, std::string&) {
    tagCAMERAINFO info{};
    info.nSize = LMR_CAMERAINFO_SIZE;
    return As<decltype(&LMR_GetCameraInfo)>(p)(&info);
}
int16_t RunGetConnectionInfo(FARPROC p, std::string&) {
    tagCONNECTIONINFO info{};
    info.nSize = sizeof info;
    return As<decltype(&LMR_GetConnectionInfo)>(p)(&info);
}
int16_t RunFileInformation(FARPROC p, std::string&) {
    tagPICTUREINFO info{};
    info.nSize = LMR_PICTUREINFO_SIZE;
    return As<decltype(&LMR_GetFileInformation)>(p)(g_missing.c_str(), &info);
}
int16_t RunRemaining(FARPROC p, std::string&) {
    return As<decltype(&LMR_GetNumberPicturesRemaining)>(p)();
}
int16_t RunTaken(FARPROC p, std::string&) {
    return As<decltype(&LMR_GetNumberPicturesTaken)>(p)();
}
int16_t RunPictureInformation(FARPROC p, std::string&) {
    tagPICTUREINFO info{};
    info.nSize = LMR_PICTUREINFO_SIZE;
    return As<decltype(&LMR_GetPictureInformation)>(p)(1, &info);
}
int16_t RunGetPictureFile(FARPROC p, std::string& out) {
    int16_t rc = As<decltype(&LMR_GetPicture_File)>(p)(1, 0, g_target.c_str(), nullptr);
    out = GetFileAttributesA(g_target.c_str()) == INVALID_FILE_ATTRIBUTES ? "no target" : "target";
    DeleteFileA(g_target.c_str());
    return rc;
}
int16_t RunGetPictureFileNull(FARPROC p, std::string&) {
    return As<decltype(&LMR_GetPicture_File)>(p)(1, 0, nullptr, nullptr);
}
int16_t RunGetPictureMemory(FARPROC p, std::string&) {
    void* block = nullptr;
    return As<decltype(&LMR_GetPicture_Memory)>(p)(1, 0, &block, nullptr);
}
int16_t RunGetPictureMemoryNull(FARPROC p, std::string&) {
    return As<decltype(&LMR_GetPicture_Memory)>(p)(1, 0, nullptr, nullptr);
}
int16_t RunIsOpen(FARPROC p, std::string&) {
    return As<decltype(&LMR_IsCameraOpen)>(p)();
}
int16_t RunOpenNegativePort(FARPROC p, std::string&) {
    return As<decltype(&LMR_OpenCamera)>(p)(-1, 0);
}
int16_t RunProtect(FARPROC p, std::string&) {
    return As<decltype(&LMR_ProtectPicture)>(p)(1, 1);
}
int16_t RunSetCameraInfo(FARPROC p, std::string&) {
    tagCAMERAINFO info{};
    info.nSize = LMR_CAMERAINFO_SIZE;
    return As<decltype(&LMR_SetCameraInfo)>(p)(&info);
}
int16_t RunSetPictureFile(FARPROC p, std::string&) {
    return As<decltype(&LMR_SetPicture_File)>(p)(g_missing.c_str(), nullptr);
}
int16_t RunSetPictureMemory(FARPROC p, std::string&) {
    return As<decltype(&LMR_SetPicture_Memory)>(p)(nullptr, nullptr);
}
int16_t RunTake(FARPROC p, std::string&) {
    return As<decltype(&LMR_TakePicture)>(p)(0);
}
int16_t RunRotate(FARPROC p, std::string& out) {
    int16_t rc = As<decltype(&LMR_RotateFile)>(p)(g_missing.c_str(), g_target.c_str(), 90, nullptr);
    out = GetFileAttributesA(g_target.c_str()) == INVALID_FILE_ATTRIBUTES ? "no target" : "target";
    DeleteFileA(g_target.c_str());
    return rc;
}
int16_t RunLcd(FARPROC p, std::string&) {
    return As<decltype(&LMR_SetLCDMode)>(p)(1);
}
int16_t RunInternal1(FARPROC p, std::string&) {
    return As<decltype(&LMR_Internal1)>(p)(1, -2, 3, 0x7fffffff);
}

// Without a connection every camera function gives LMR_ERR_NOT_OPEN, after
// the argument checks that come before the camera frame. The picture tools
// on a missing file must fail; their exact code is theirs to choose. A null
// source handle cannot be locked; a null target is a null argument.
const Call kCalls[] = {
    {"LMR_CloseCamera", RunClose, true, LMR_ERR_NOT_OPEN},
    {"LMR_Convert_File", RunConvertFile, false, 0},
    {"LMR_Convert_Memory", RunConvertMemory, true, LMR_ERR_LOCK},
    {"LMR_Convert_Memory", RunConvertMemoryNullTarget, true, LMR_ERR_NULL_ARGUMENT},
    {"LMR_EraseAllPictures", RunEraseAll, true, LMR_ERR_NOT_OPEN},
    {"LMR_ErasePicture", RunErase, true, LMR_ERR_NOT_OPEN},
    {"LMR_GetAPIVersion", RunVersion, true, LMR_OK},
    {"LMR_GetAPIVersion", RunVersionNull, true, LMR_ERR_NULL_ARGUMENT},
    {"LMR_GetCameraInfo", RunGetCameraInfo, true, LMR_ERR_NOT_OPEN},
    {"LMR_GetConnectionInfo", RunGetConnectionInfo, true, LMR_ERR_NOT_OPEN},
    {"LMR_GetFileInformation", RunFileInformation, false, 0},
    {"LMR_GetNumberPicturesRemaining", RunRemaining, true, LMR_ERR_NOT_OPEN},
    {"LMR_GetNumberPicturesTaken", RunTaken, true, LMR_ERR_NOT_OPEN},
    {"LMR_GetPictureInformation", RunPictureInformation, true, LMR_ERR_NOT_OPEN},
    {"LMR_GetPicture_File", RunGetPictureFile, true, LMR_ERR_NOT_OPEN},
    {"LMR_GetPicture_File", RunGetPictureFileNull, true, LMR_ERR_NULL_ARGUMENT},
    {"LMR_GetPicture_Memory", RunGetPictureMemory, true, LMR_ERR_NOT_OPEN},
    {"LMR_GetPicture_Memory", RunGetPictureMemoryNull, true, LMR_ERR_NULL_ARGUMENT},
    {"LMR_IsCameraOpen", RunIsOpen, true, 0},
    {"LMR_OpenCamera", RunOpenNegativePort, true, LMR_ERR_OPEN_FAILED},
    {"LMR_ProtectPicture", RunProtect, true, LMR_ERR_NOT_OPEN},
    {"LMR_SetCameraInfo", RunSetCameraInfo, true, LMR_ERR_NOT_OPEN},
    {"LMR_SetPicture_File", RunSetPictureFile, true, LMR_ERR_FILE_OPEN},
    {"LMR_SetPicture_Memory", RunSetPictureMemory, true, LMR_ERR_NULL_ARGUMENT},
    {"LMR_TakePicture", RunTake, true, LMR_ERR_NOT_OPEN},
    {"LMR_RotateFile", RunRotate, false, 0},
    {"LMR_SetLCDMode", RunLcd, true, LMR_ERR_NOT_OPEN},
    {"LMR_Internal1", RunInternal1, true, LMR_OK},
};

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: export_check <lumora.dll> <lumora.def>\n");
        return 2;
    }
    const std::vector<DefExport> exports = ReadDef(argv[2]);
    Check(exports.size() == 45,
          "the module-definition file lists 45 exports, not " + std::to_string(exports.size()));

    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == nullptr) {
        std::printf("FAILED: LoadLibrary(%s): error %lu\n", argv[1], GetLastError());
        std::printf("%d passed, %d failed\n", g_passed, g_failed + 1);
        return 1;
    }

    // Scratch paths in a fresh folder of our own.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder =
        std::string(temp) + "lmr_export_check_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    g_missing = folder + "\\missing.jpg";
    g_target = folder + "\\target.bmp";

    // Every export by name and by ordinal, both at the same address.
    std::map<std::string, FARPROC> byFunction;  // LMR_ name -> its address
    std::map<std::string, FARPROC> byAlias;     // LMR_ name -> its alias's address
    for (const DefExport& e : exports) {
        FARPROC named = GetProcAddress(dll, e.sName.c_str());
        FARPROC numbered = GetProcAddress(dll, MAKEINTRESOURCEA(e.nOrdinal));
        Check(named != nullptr, "export " + e.sName + " found by name");
        Check(numbered != nullptr, "ordinal " + std::to_string(e.nOrdinal) + " found");
        Check(named == numbered, e.sName + " by name (" + Hex((void*)named) + ") and ordinal " +
                                     std::to_string(e.nOrdinal) + " (" + Hex((void*)numbered) +
                                     ") are the same function");
        (e.sName == e.sFunction ? byFunction : byAlias)[e.sFunction] = named;
    }
    Check(byFunction.size() == 24, "24 LMR_ functions");
    Check(byAlias.size() == 21, "21 aliases");

    // Nothing else: no other ordinal answers, and no stray names.
    std::map<unsigned, bool> listed;
    for (const DefExport& e : exports) listed[e.nOrdinal] = true;
    int strays = 0;
    for (unsigned ord = 1; ord < 1024; ++ord) {
        if (!listed.count(ord) && GetProcAddress(dll, MAKEINTRESOURCEA(ord)) != nullptr) {
            ++strays;
            std::printf("  unexpected export at ordinal %u\n", ord);
        }
    }
    Check(strays == 0, "no export outside the module-definition file");
    // The memory-block functions are the system's own on Windows.
    for (const char* name : {"GlobalAlloc", "GlobalFree", "GlobalLock", "GlobalUnlock",
                             "GlobalSize", "GlobalReAlloc", "_Z11CloseCamerav"}) {
        Check(GetProcAddress(dll, name) == nullptr, std::string(name) + " is not exported");
    }

    // Each function in a state that needs no camera; each alias gives the
    // same result and leaves the same behind.
    for (const Call& call : kCalls) {
        auto fn = byFunction.find(call.pszFunction);
        if (fn == byFunction.end() || fn->second == nullptr) {
            Check(false, std::string(call.pszFunction) + " callable");
            continue;
        }
        std::string sideEffect;
        int16_t rc = call.pfnRun(fn->second, sideEffect);
        std::string label = std::string(call.pszFunction) + " (case " +
                            std::to_string(&call - kCalls) + ") returned " + std::to_string(rc);
        if (call.bHasExpected)
            Check(rc == call.nExpected, label + ", expected " + std::to_string(call.nExpected));
        else
            Check(rc < 0, label + ", expected a failure code");
        if (std::strcmp(call.pszFunction, "LMR_GetAPIVersion") == 0 && rc == LMR_OK)
            Check(sideEffect == "1.20", "interface version " + sideEffect + ", expected 1.20");
        if (call.pfnRun == RunGetPictureFile)
            Check(sideEffect == "no target", label + " without a connection made no file");

        auto alias = byAlias.find(call.pszFunction);
        if (alias == byAlias.end()) continue;  // no alias for this one
        std::string aliasSideEffect;
        int16_t aliasRc = call.pfnRun(alias->second, aliasSideEffect);
        Check(aliasRc == rc && aliasSideEffect == sideEffect,
              label + "; its alias returned " + std::to_string(aliasRc) +
                  (aliasSideEffect == sideEffect ? "" : " and left " + aliasSideEffect));
    }
    Check(As<decltype(&LMR_IsCameraOpen)>(byFunction["LMR_IsCameraOpen"])() == 0,
          "still no connection at the end");

    RemoveDirectoryA(folder.c_str());
    FreeLibrary(dll);
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}

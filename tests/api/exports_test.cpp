// What the shared library exports, and what the interface-level functions
// answer without a camera.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "lumora/lumora.h"

extern "C" int lmr_c_record_sizes(int which);

namespace {

std::set<std::string> DynamicSymbols(bool demangle) {
    std::set<std::string> names;
    const std::string cmd = std::string("nm -D --defined-only ") + (demangle ? "-C " : "") + "'" +
                            LMR_LIBRARY_FILE + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // "<address> <type> <name>"; the name may hold spaces once demangled.
        const size_t first = s.find(' ');
        if (first == std::string::npos || first + 3 > s.size()) continue;
        const char type = s[first + 1];
        if (type != 'T' && type != 'W' && type != 'D' && type != 'B' && type != 'R') continue;
        std::string name = s.substr(first + 3);
        const size_t at = name.find('@');
        if (at != std::string::npos) name.resize(at);
        names.insert(name);
    }
    pclose(p);
    return names;
}

// The 24 prefixed functions of the export table.
const char* const kPrefixed[] = {
    "LMR_CloseCamera",        "LMR_Convert_File",
    "LMR_Convert_Memory",     "LMR_EraseAllPictures",
    "LMR_ErasePicture",       "LMR_GetAPIVersion",
    "LMR_GetCameraInfo",      "LMR_GetConnectionInfo",
    "LMR_GetFileInformation", "LMR_GetNumberPicturesRemaining",
    "LMR_GetNumberPicturesTaken", "LMR_GetPictureInformation",
    "LMR_GetPicture_File",    "LMR_GetPicture_Memory",
    "LMR_IsCameraOpen",       "LMR_OpenCamera",
    "LMR_ProtectPicture",     "LMR_SetCameraInfo",
    "LMR_SetPicture_File",    "LMR_SetPicture_Memory",
    "LMR_TakePicture",        "LMR_RotateFile",
    "LMR_SetLCDMode",         "LMR_Internal1",
};

// The 21 aliases with the parameter types of the interface, as the
// platform's compiler spells them once demangled.
const char* const kAliases[] = {
    "CloseCamera()",
    "Convert_File(char const*, char const*, void (*)(short))",
    "Convert_Memory(void*, void**, void (*)(short))",
    "EraseAllPictures()",
    "ErasePicture(short)",
    "GetAPIVersion(short*, short*)",
    "GetCameraInfo(tagCAMERAINFO*)",
    "GetConnectionInfo(tagCONNECTIONINFO*)",
    "GetFileInformation(char const*, tagPICTUREINFO*)",
    "GetNumberPicturesRemaining()",
    "GetNumberPicturesTaken()",
    "GetPictureInformation(short, tagPICTUREINFO*)",
    "GetPicture_File(short, short, char const*, void (*)(short))",
    "GetPicture_Memory(short, short, void**, void (*)(short))",
    "IsCameraOpen()",
    "OpenCamera(short, long)",
    "ProtectPicture(short, short)",
    "SetCameraInfo(tagCAMERAINFO*)",
    "SetPicture_File(char const*, void (*)(short))",
    "SetPicture_Memory(void*, void (*)(short))",
    "TakePicture(short)",
};

const char* const kGlobalMemory[] = {"GlobalAlloc", "GlobalLock",    "GlobalUnlock",
                                     "GlobalSize",  "GlobalReAlloc", "GlobalFree"};

TEST(Exports, DynamicSymbolTableHoldsExactlyTheInterface) {
    const std::set<std::string> raw = DynamicSymbols(false);
    const std::set<std::string> demangled = DynamicSymbols(true);
    ASSERT_FALSE(raw.empty()) << "could not read the symbol table of " << LMR_LIBRARY_FILE;

    std::set<std::string> expected(std::begin(kPrefixed), std::end(kPrefixed));
    expected.insert(std::begin(kAliases), std::end(kAliases));
    expected.insert(std::begin(kGlobalMemory), std::end(kGlobalMemory));
    std::set<std::string> optional = {"GlobalFlags"};

    std::set<std::string> got;
    for (const std::string& name : demangled) {
        if (optional.count(name) == 0) got.insert(name);
    }
    EXPECT_EQ(got, expected);
    // The aliases are C++ functions; the prefixed ones have C linkage.
    EXPECT_EQ(raw.count("_Z11CloseCamerav"), 1u);
    EXPECT_EQ(raw.count("_Z10OpenCamerasl"), 1u);
    for (const char* name : kPrefixed) EXPECT_EQ(raw.count(name), 1u) << name;
}

TEST(Exports, RecordLayoutsMatchInC) {
    EXPECT_EQ(lmr_c_record_sizes(0), 8);
    EXPECT_EQ(lmr_c_record_sizes(1), 92);
    EXPECT_EQ(lmr_c_record_sizes(2), 72);
    EXPECT_EQ(lmr_c_record_sizes(3), 90);
}

TEST(Exports, ApiVersion) {
    int16_t major = 7, minor = 7;
    EXPECT_EQ(LMR_GetAPIVersion(&major, &minor), LMR_OK);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 20);
    major = minor = 7;
    EXPECT_EQ(LMR_GetAPIVersion(nullptr, &minor), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(LMR_GetAPIVersion(&major, nullptr), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 7);
}

TEST(Exports, Internal1AnswersOneWithAnyArguments) {
    EXPECT_EQ(LMR_Internal1(0, 0, 0, 0), LMR_OK);
    EXPECT_EQ(LMR_Internal1(-1, 0x7FFFFFFF, -5, 42), LMR_OK);
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
}

TEST(Exports, CameraFunctionsWithoutConnectionGiveNotOpen) {
    ASSERT_EQ(LMR_IsCameraOpen(), 0);
    tagCONNECTIONINFO conn{};
    tagCAMERAINFO cam{};
    cam.nSize = 92;
    tagPICTUREINFO pict{};
    char name[] = "never-written.jpg";
    void* block = nullptr;
    const int16_t results[] = {
        LMR_CloseCamera(),
        LMR_GetConnectionInfo(&conn),
        LMR_GetCameraInfo(&cam),
        LMR_SetCameraInfo(&cam),
        LMR_GetNumberPicturesTaken(),
        LMR_GetNumberPicturesRemaining(),
        LMR_TakePicture(0),
        LMR_ErasePicture(1),
        LMR_EraseAllPictures(),
        LMR_ProtectPicture(1, 1),
        LMR_SetLCDMode(0),
        LMR_GetPicture_File(1, 0, name, nullptr),
        LMR_GetPicture_Memory(1, 0, &block, nullptr),
        LMR_GetPictureInformation(1, &pict),
    };
    for (int16_t rc : results) EXPECT_EQ(rc, LMR_ERR_NOT_OPEN);
    EXPECT_EQ(block, nullptr);
    // Null pointers are refused before the connection is looked at.
    EXPECT_EQ(LMR_GetPicture_File(1, 0, nullptr, nullptr), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(LMR_GetPicture_Memory(1, 0, nullptr, nullptr), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(LMR_SetPicture_Memory(nullptr, nullptr), LMR_ERR_NULL_ARGUMENT);
}

// Each alias returns what its prefixed function returns.
TEST(Exports, AliasesForwardToThePrefixedFunctions) {
    int16_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(GetAPIVersion(&a, &b), LMR_GetAPIVersion(&c, &d));
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_EQ(GetAPIVersion(nullptr, &b), LMR_GetAPIVersion(nullptr, &d));
    EXPECT_EQ(IsCameraOpen(), LMR_IsCameraOpen());
    EXPECT_EQ(CloseCamera(), LMR_CloseCamera());
    EXPECT_EQ(OpenCamera(-1, 0), LMR_OpenCamera(-1, 0));
    EXPECT_EQ(TakePicture(0), LMR_TakePicture(0));
    EXPECT_EQ(ErasePicture(1), LMR_ErasePicture(1));
    EXPECT_EQ(EraseAllPictures(), LMR_EraseAllPictures());
    EXPECT_EQ(ProtectPicture(1, 0), LMR_ProtectPicture(1, 0));
    EXPECT_EQ(GetNumberPicturesTaken(), LMR_GetNumberPicturesTaken());
    EXPECT_EQ(GetNumberPicturesRemaining(), LMR_GetNumberPicturesRemaining());
    tagCONNECTIONINFO conn{};
    EXPECT_EQ(GetConnectionInfo(&conn), LMR_GetConnectionInfo(&conn));
    tagCAMERAINFO cam{};
    cam.nSize = 92;
    EXPECT_EQ(GetCameraInfo(&cam), LMR_GetCameraInfo(&cam));
    EXPECT_EQ(SetCameraInfo(&cam), LMR_SetCameraInfo(&cam));
    tagPICTUREINFO pict{};
    pict.nSize = 72;
    EXPECT_EQ(GetPictureInformation(1, &pict), LMR_GetPictureInformation(1, &pict));
    EXPECT_EQ(GetFileInformation("/nonexistent/picture.jpg", &pict),
              LMR_GetFileInformation("/nonexistent/picture.jpg", &pict));
    EXPECT_EQ(GetPicture_File(1, 0, nullptr, nullptr), LMR_GetPicture_File(1, 0, nullptr, nullptr));
    EXPECT_EQ(GetPicture_Memory(1, 0, nullptr, nullptr),
              LMR_GetPicture_Memory(1, 0, nullptr, nullptr));
    EXPECT_EQ(SetPicture_File("/nonexistent/picture.jpg", nullptr),
              LMR_SetPicture_File("/nonexistent/picture.jpg", nullptr));
    EXPECT_EQ(SetPicture_Memory(nullptr, nullptr), LMR_SetPicture_Memory(nullptr, nullptr));
    EXPECT_EQ(Convert_File("/nonexistent/a.jpg", "/nonexistent/a.bmp", nullptr),
              LMR_Convert_File("/nonexistent/a.jpg", "/nonexistent/a.bmp", nullptr));
    void* out = nullptr;
    EXPECT_EQ(Convert_Memory(nullptr, &out, nullptr), LMR_Convert_Memory(nullptr, &out, nullptr));
}

}  // namespace

// The shared library's dynamic symbol table holds exactly the interface. On
// Windows the export check of the DLL (tests/windows) does this job.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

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
    "LMR_CloseCamera",
    "LMR_Convert_File",
    "LMR_Convert_Memory",
    "LMR_EraseAllPictures",
    "LMR_ErasePicture",
    "LMR_GetAPIVersion",
    "LMR_GetCameraInfo",
    "LMR_GetConnectionInfo",
    "LMR_GetFileInformation",
    "LMR_GetNumberPicturesRemaining",
    "LMR_GetNumberPicturesTaken",
    "LMR_GetPictureInformation",
    "LMR_GetPicture_File",
    "LMR_GetPicture_Memory",
    "LMR_IsCameraOpen",
    "LMR_OpenCamera",
    "LMR_ProtectPicture",
    "LMR_SetCameraInfo",
    "LMR_SetPicture_File",
    "LMR_SetPicture_Memory",
    "LMR_TakePicture",
    "LMR_RotateFile",
    "LMR_SetLCDMode",
    "LMR_Internal1",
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
    // The companion exports for the library's own tools: why the last call failed,
    expected.insert("lmr_failure_cause");
    expected.insert("lmr_failure_kind");  // ... and what kind of failure it was,
    // ... the turn with lmr's options,
    expected.insert("lmr_rotate_file");
    expected.insert("lmr_rotate_commit_held");   // ... and the turns it holds for a batch
    expected.insert("lmr_rotate_recoded");       // ... whether the last turn re-coded
    expected.insert("lmr_set_download_verify");  // lmr camera get --verify
    // ... what a conversion noticed or a turn did, and the library's file writer.
    expected.insert("lmr_conversion_warning");
    expected.insert("lmr_rotate_warning");
    expected.insert("lmr_write_file");
    expected.insert("lmr_set_trace");        // the trace for a bug report (lmr --debug)
    expected.insert("lmr_transfer_size");    // the bytes behind lmr's progress line
    expected.insert("lmr_stop_call");        // a progress callback ends its call
    expected.insert("lmr_get_line_health");  // sync's line summary, the bad-line advice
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

}  // namespace

#include "session/replacing_file_sink.h"

#include <cstdio>

CReplacingFileSink::CReplacingFileSink(const char* fileName)
    : strTarget(fileName ? fileName : "") {}

int CReplacingFileSink::OpenWrite() {
    pTemp.reset();
    if (strTarget.empty()) return DATA_SINK_FAILED;
    for (int n = 0; n < 100; ++n) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".lmrpart%02d", n);
        auto temp = std::make_unique<CExclusiveFileSink>(strTarget + suffix);
        if (temp->OpenWrite() == 0) {
            pTemp = std::move(temp);
            return 0;
        }
        if (temp->OpenError() != ERROR_FILE_EXISTS && temp->OpenError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return DATA_SINK_FAILED;
}

int CReplacingFileSink::Write(const void* buffer, int count) {
    return pTemp ? pTemp->Write(buffer, count) : 0;
}

int CReplacingFileSink::CloseWrite() {
    if (!pTemp || pTemp->CloseWrite() != 0) {
        pTemp.reset();
        return DATA_SINK_FAILED;
    }
    const bool replaced =
        MoveFileExA(pTemp->Name().c_str(), strTarget.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!replaced) DeleteFileA(pTemp->Name().c_str());
    pTemp.reset();
    return replaced ? 0 : DATA_SINK_FAILED;
}

int CReplacingFileSink::AbortWrite(int) {
    pTemp.reset();  // removes the unfinished file
    return 0;
}

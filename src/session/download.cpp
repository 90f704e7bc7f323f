// Picture and thumbnail download into a file or a new memory block.
#include "session/connection.h"
#include "io/memory_data.h"
#include "io/progress.h"
#include "io/transfer_adapters.h"
#include "link/camera.h"
#include "link/serial_port.h"
#include "lumora/lumora.h"
#include "platform/win32.h"
#include "session/replacing_file_sink.h"

namespace {

constexpr int kAttempts = 3;

// The start byte of a data packet is not covered by its checksum: one bad bit
// can turn "more follows" into "last" and end a transfer early; and a damaged
// acknowledgement makes the camera send a packet again that is taken for the
// next one. A transfer that does not bring exactly the size the camera
// reported is therefore a failed attempt, and the sink below it is aborted
// rather than closed.
class CSizeCheckedSink : public CDataSink {
  public:
    CSizeCheckedSink(CDataSink& sink, long expected) : rSink(sink), lExpected(expected) {}
    int OpenWrite() override {
        lReceived = 0;
        bComplete = bShort = false;
        return rSink.OpenWrite();
    }
    int Write(const void* buffer, int count) override {
        const int written = rSink.Write(buffer, count);
        if (written > 0) lReceived += written;
        return written;
    }
    int CloseWrite() override {
        if (lReceived != lExpected) {
            bShort = lReceived < lExpected;
            rSink.AbortWrite(DATA_SINK_FAILED);
            return DATA_SINK_FAILED;
        }
        bComplete = rSink.CloseWrite() == 0;
        return bComplete ? 0 : DATA_SINK_FAILED;
    }
    int AbortWrite(int reason) override { return rSink.AbortWrite(reason); }
    // The camera read does not look at how the sink closed; the download does.
    bool Complete() const { return bComplete; }
    // The camera's last packet came before the reported size was reached.
    bool Short() const { return bShort; }

  private:
    CDataSink& rSink;
    long lExpected;
    long lReceived = 0;
    bool bComplete = false;
    bool bShort = false;
};

// After a transfer that ended early the camera is still sending the rest of
// the picture: cancel it and let the line fall quiet before the next attempt
// (a 4 KB packet takes over two seconds at 19200 baud).
void CancelRunawayTransfer(CCamera& cam) {
    cam.SendCameraByte(0x18);
    const SerialPortOps& ops = cam.GetPortOps();
    for (int i = 0; i < 40; ++i) {
        BusyWait(100);
        int waiting = 0;
        if (!ops.GetInputCount(&waiting) || waiting == 0) break;
        ops.PurgePort();
    }
}

int16_t DownloadPicture(int16_t picture, int16_t thumbnail, const char* fileName, void** block,
                        ProgressCallback callback, bool toFile) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    CCamera& cam = TheCamera();
    const long count = cam.GetPicturesTaken();
    if (count < 0) return LMR_ERR_COUNT_FAILED;
    if (picture < 0 || picture > count || (picture == 0 && !Flags().bPictureZeroAvailable)) {
        return LMR_ERR_BAD_PICTURE;
    }
    Flags().bPictureZeroAvailable = false;
    if (!toFile) *block = nullptr;

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const long size = thumbnail ? cam.GetThumbnailSize(picture) : cam.GetPictureSize(picture);
        if (size <= 0 || size > 0x7FFFFFFFL) continue;  // no answer
        CProgress progress(callback);
        CProgressBase* progressObject = callback != nullptr ? &progress : nullptr;
        bool ok = false;
        if (toFile) {
            CReplacingFileSink file(fileName);
            CSizeCheckedSink checked(file, size);
            CTransferSink sink(&checked, progressObject, static_cast<int32_t>(size));
            ok = thumbnail ? cam.ReadThumbnail(picture, &sink) : cam.ReadPicture(picture, &sink);
            // A short file, or one that could not be closed or put in place,
            // is no download.
            if (ok && checked.Short()) CancelRunawayTransfer(cam);
            ok = ok && checked.Complete();
        } else {
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<size_t>(size));
            if (memory == nullptr) return LMR_ERR_DOWNLOAD_FAILED;
            void* bytes = GlobalLock(memory);
            if (bytes == nullptr) {
                GlobalFree(memory);
                return LMR_ERR_DOWNLOAD_FAILED;
            }
            {
                CMemoryData data(bytes, static_cast<int32_t>(size));
                CSizeCheckedSink checked(data, size);
                CTransferSink sink(&checked, progressObject, static_cast<int32_t>(size));
                ok =
                    thumbnail ? cam.ReadThumbnail(picture, &sink) : cam.ReadPicture(picture, &sink);
                if (ok && checked.Short()) CancelRunawayTransfer(cam);
                ok = ok && checked.Complete();
            }
            GlobalUnlock(memory);
            if (ok) {
                *block = memory;
            } else {
                GlobalFree(memory);
            }
        }
        if (ok) return LMR_OK;
    }
    return LMR_ERR_DOWNLOAD_FAILED;
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_GetPicture_File(int16_t picture, int16_t thumbnail,
                                             const char* fileName, ProgressCallback progress) {
    if (fileName == nullptr) return LMR_ERR_NULL_ARGUMENT;
    return DownloadPicture(picture, thumbnail, fileName, nullptr, progress, true);
}

LMR_API int16_t LMR_CALL LMR_GetPicture_Memory(int16_t picture, int16_t thumbnail, void** block,
                                               ProgressCallback progress) {
    if (block == nullptr) return LMR_ERR_NULL_ARGUMENT;
    return DownloadPicture(picture, thumbnail, nullptr, block, progress, false);
}

}  // extern "C"

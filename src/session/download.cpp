// Picture and thumbnail download into a file or a new memory block.
//
// Every read of the picture lands in a copy of our own; the caller's file or
// block receives a copy only once the download is sure of it. The camera's
// 16-bit packet sum misses damage that leaves the sum unchanged (one bit set
// in one byte, the same bit cleared in another), so a copy is accepted on its
// own only when it came over a line that damaged nothing the link saw and it
// passes the picture check; otherwise the picture is read again and accepted
// when two reads agree byte for byte. A picture that really is damaged in the
// camera thus still comes home, unchanged, after two reads.
#include "session/download.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "session/connection.h"
#include "io/progress.h"
#include "io/safe_file_sink.h"
#include "io/transfer_adapters.h"
#include "link/camera.h"
#include "link/serial_port.h"
#include "lumora/lumora.h"
#include "platform/global_memory.h"
#include "platform/status.h"
#include "session/picture_check.h"

namespace lmr::session {

namespace {

constexpr int kAttempts = 3;
// A copy grows with the data that arrives, not with the size the camera
// claims; this much is set aside at the start.
constexpr size_t kInitialReserve = 1u << 20;

std::atomic<DownloadCheck> gCheck{DownloadCheck::kDefault};

using Bytes = std::vector<unsigned char>;

// One read's copy of the picture. The start byte of a data packet is not
// covered by its checksum: one bad bit can turn "more follows" into "last"
// and end a transfer early; and a damaged acknowledgement makes the camera
// send a packet again that is taken for the next one. A transfer that does
// not bring exactly the size the camera reported fails to close (Truncated)
// or to store the surplus (Corrupt).
class CCopySink : public CDataSink {
  public:
    CCopySink(Bytes& bytes, long expected) : rBytes(bytes), lExpected(expected) {}
    Status OpenWrite() override {
        rBytes.clear();
        rBytes.reserve(std::min<size_t>(static_cast<size_t>(lExpected), kInitialReserve));
        return Status::Ok();
    }
    Status Write(const void* buffer, int count) override {
        if (count < 0) return Status::Fail(Fault::Internal, "a negative byte count");
        if (rBytes.size() + static_cast<size_t>(count) > static_cast<size_t>(lExpected))
            return Status::Fail(Fault::Corrupt, "the camera sent more than the " +
                                                    std::to_string(lExpected) +
                                                    " bytes it reported");
        const auto* p = static_cast<const unsigned char*>(buffer);
        rBytes.insert(rBytes.end(), p, p + count);
        return Status::Ok();
    }
    Status CloseWrite() override {
        if (rBytes.size() >= static_cast<size_t>(lExpected)) return Status::Ok();
        return Status::Fail(Fault::Truncated, "the camera ended the data after " +
                                                  std::to_string(rBytes.size()) + " of " +
                                                  std::to_string(lExpected) + " bytes");
    }
    void AbortWrite() override {}

  private:
    Bytes& rBytes;
    long lExpected;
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

// One read of the object, in up to three attempts: size, then data.
Status ReadCopy(CCamera& cam, int16_t picture, bool thumbnail, ProgressCallback callback,
                Bytes& bytes, bool& damaged) {
    Status last = Status::Fail(Fault::NoAnswer, "the camera did not report the size");
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        long size = 0;
        Status sized =
            thumbnail ? cam.GetThumbnailSize(picture, &size) : cam.GetPictureSize(picture, &size);
        if (!sized.ok()) {
            last = std::move(sized);
            continue;
        }
        if (size <= 0 || size > 0x7FFFFFFFL) {
            last = Status::Fail(Fault::Protocol, "the camera reported a size of " +
                                                     std::to_string(static_cast<uint32_t>(size)) +
                                                     " bytes, which no picture has");
            continue;
        }
        SetTransferSize(size);
        CProgress progress(callback);
        CProgressBase* progressObject = callback != nullptr ? &progress : nullptr;
        CCopySink copy(bytes, size);
        CTransferSink sink(&copy, progressObject, static_cast<int32_t>(size));
        LinkReport report;
        Status read = thumbnail ? cam.ReadThumbnail(picture, &sink, &report)
                                : cam.ReadPicture(picture, &sink, &report);
        if (report.nDamaged > 0) damaged = true;
        // A stop asked by the caller ends the download; the link cancelled the read.
        if (read.ok() || read.fault() == Fault::Cancelled) return read;
        // Only the copy says Truncated: the camera is still sending the rest.
        if (read.fault() == Fault::Truncated) CancelRunawayTransfer(cam);
        last = std::move(read);
    }
    return last;
}

// Where the accepted copy goes. A file is created before anything is asked
// of the camera (nothing is read that cannot be stored) and replaces the
// named file only with the accepted copy.
class CDestination {
  public:
    CDestination(const char* fileName, void** block) : pFileName(fileName), pBlock(block) {}
    ~CDestination() {
        if (pFile) pFile->AbortWrite();
    }
    Status Open() {
        if (pFileName == nullptr) return Status::Ok();
        pFile = std::make_unique<CSafeFileSink>(pFileName);
        Status opened = pFile->OpenWrite();
        if (!opened.ok()) pFile.reset();
        return opened;
    }
    // The file's own cause when it cannot be written or put in place.
    Status Deliver(const Bytes& bytes) {
        if (pFile) {
            std::unique_ptr<CSafeFileSink> file = std::move(pFile);
            const int n = static_cast<int>(bytes.size());
            if (n > 0) {
                Status wrote = file->Write(bytes.data(), n);
                if (!wrote.ok()) {
                    file->AbortWrite();
                    return wrote;
                }
            }
            return file->CloseWrite();
        }
        lmr::CMemoryBlock memory;
        if (!memory.Allocate(bytes.size(), lmr::platform::BlockFill::Zeros).ok())
            return Status::Fail(Fault::NoMemory, "no memory block for the picture");
        {
            lmr::CBlockLock p;
            if (!p.Lock(memory.Get()).ok())
                return Status::Fail(Fault::NoMemory, "the memory block could not be locked");
            if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), p.As<unsigned char>());
        }
        *pBlock = memory.Release().value;
        return Status::Ok();
    }

  private:
    const char* pFileName;
    void** pBlock;
    std::unique_ptr<CSafeFileSink> pFile;
};

}  // namespace

Status DownloadPicture(int16_t picture, int16_t thumbnail, const char* fileName, void** block,
                       ProgressCallback callback) {
    SetTransferSize(0);
    LMR_TRY(CameraFrame());
    CCamera& cam = TheCamera();
    const long count = cam.GetPicturesTaken();
    if (count < 0)
        return Status::Fail(Fault::NoAnswer, "the camera did not report its picture count")
            .WithResult(LMR_ERR_COUNT_FAILED);
    if (picture < 0 || picture > count || (picture == 0 && !Flags().bPictureZeroAvailable)) {
        return Status::Fail(Fault::NotFound, picture == 0
                                                 ? "no picture is held as picture 0"
                                                 : "no such picture: the camera holds " +
                                                       std::to_string(count) + " picture(s)")
            .WithResult(LMR_ERR_BAD_PICTURE);
    }
    Flags().bPictureZeroAvailable = false;

    const bool isThumbnail = thumbnail != 0;
    const bool verify = GetDownloadCheck() == DownloadCheck::kVerify;
    CDestination destination(fileName, block);
    LMR_TRY(destination.Open().WithResult(LMR_ERR_DOWNLOAD_FAILED));
    std::vector<Bytes> copies;
    std::string firstDoubt;
    for (int reads = 0; reads < kMaxPictureReads; ++reads) {
        Bytes bytes;
        bool damaged = false;
        Status read = ReadCopy(cam, picture, isThumbnail, callback, bytes, damaged);
        if (!read.ok()) return std::move(read).WithResult(LMR_ERR_DOWNLOAD_FAILED);
        for (const Bytes& earlier : copies) {
            if (earlier == bytes)
                return destination.Deliver(bytes).WithResult(LMR_ERR_DOWNLOAD_FAILED);
        }
        if (copies.empty() && !verify) {
            Status check = isThumbnail ? CheckThumbnailObject(bytes.data(), bytes.size())
                                       : CheckJpegImage(bytes.data(), bytes.size());
            // Damage the sum saw anywhere since the open says the line can
            // also bring damage it does not see.
            const bool lineDamaged = damaged || cam.History().nDamaged > 0;
            if (check.ok() && !lineDamaged)
                return destination.Deliver(bytes).WithResult(LMR_ERR_DOWNLOAD_FAILED);
            firstDoubt = check.ok() ? "the line damaged data packets" : check.reason();
            cam.NotePictureReadAgain();
        }
        copies.push_back(std::move(bytes));
    }
    std::string reason =
        "no two of " + std::to_string(kMaxPictureReads) + " reads agree byte for byte";
    if (!firstDoubt.empty()) reason += " (the first was doubtful: " + firstDoubt + ")";
    return Status::Fail(Fault::Corrupt, reason).WithResult(LMR_ERR_DOWNLOAD_FAILED);
}

void SetDownloadCheck(DownloadCheck check) {
    gCheck = check;
}

DownloadCheck GetDownloadCheck() {
    return gCheck;
}

namespace {
long gTransferSize = 0;
}

void SetTransferSize(long size) {
    gTransferSize = size;
}

long GetTransferSize() {
    return gTransferSize;
}

}  // namespace lmr::session

// Picture upload against the in-process camera model on the virtual clock.
// Every test runs in a fresh current directory of its own, since the
// temporary copy of a turned picture is made in the current directory. The
// packets the tests expect are built here from the protocol's byte layout.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camsim/inprocess_port.h"
#include "camsim/jpeg_codec.h"
#include "camsim/sample_pictures.h"
#include "io/file_data.h"
#include "io/memory_data.h"
#include "link/camera.h"
#include "link/serial_port.h"
#include "lumora/lumora.h"
#include "lumora_build_config.h"
#include "pictinfo/camera_image_info.h"
#include "platform/tick_source.h"
#include "platform/win32.h"
#include "support/host_packets.h"

namespace upload {

namespace fs = std::filesystem;
using host_packets::Bytes;
using lmr::camsim::CameraConfig;
using lmr::camsim::CInProcessRig;
using lmr::camsim::CPictureStore;
using lmr::camsim::PortOp;

inline constexpr char kTemporaryName[] = "~~LumoraTmp.###";

using host_packets::Action;
using host_packets::Packet;
using host_packets::ReadLong;
using host_packets::WriteLong;
inline Bytes OpenStream(uint8_t reg) {
    return host_packets::WriteData(reg);
}
inline Bytes GuardWrite() {
    return WriteLong(32, static_cast<int32_t>(LMR_UPLOAD_GUARD));
}

// One data packet of the upload stream as it went out.
struct DataPacket {
    uint8_t nType = 0;  // 0x02 more follows, 0x03 the last
    uint8_t nSequence = 0;
    Bytes data;
    bool bChecksumGood = false;
};

inline Bytes ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteWholeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
inline bool NameExists(const char* name) {
    std::error_code ec;
    return fs::symlink_status(name, ec).type() != fs::file_type::not_found;
}

// A picture as the camera stores it. The default is MCU-aligned, so that a
// lossless turn there and back decodes to the same pixels.
inline lmr::camsim::CameraPicture MakeCameraPicture(const std::string& type = "QA64",
                                                    int width = 640, int height = 480,
                                                    const std::string& userItems = "",
                                                    uint32_t seed = 7) {
    lmr::camsim::SamplePictureSpec spec;
    spec.nWidth = width;
    spec.nHeight = height;
    spec.nSeed = seed;
    spec.info.sType = type;
    spec.info.lResolution = 1;
    spec.info.lTimeDate = 946684800 + static_cast<int32_t>(seed) * 3600;
    spec.info.sUserItems = userItems;
    return lmr::camsim::MakeSamplePicture(spec);
}
inline lmr::camsim::StoredPicture Stored(lmr::camsim::CameraPicture made) {
    lmr::camsim::StoredPicture stored;
    stored.picture = std::move(made.picture);
    stored.thumbnail = std::move(made.thumbnail);
    stored.sOrigin = "test";
    return stored;
}

// The rotation the block of a picture records, or -1 when it has no block.
inline int RecordedRotation(const Bytes& jpeg) {
    Bytes copy = jpeg;
    CMemoryData data(copy.data(), static_cast<int32_t>(copy.size()));
    CCameraImageInfo info;
    if (info.Parse_i(&data) != 1) return -1;
    return info.nRotation;
}

inline lmr::camsim::RgbImage Decode(const Bytes& jpeg) {
    lmr::camsim::RgbImage image;
    std::string error;
    int w = 0, h = 0;
    if (!lmr::camsim::FrameSize(jpeg.data(), jpeg.size(), &w, &h)) return image;
    if (!lmr::camsim::DecompressSmall(jpeg.data(), jpeg.size(), w, h, &image, &error)) {
        return lmr::camsim::RgbImage();
    }
    return image;
}

// A movable global block holding the bytes, unlocked, as a host passes it.
inline HGLOBAL BlockWith(const Bytes& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == nullptr) return nullptr;
    void* p = GlobalLock(block);
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(p));
    GlobalUnlock(block);
    return block;
}

class UploadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        original = fs::current_path();
        static int serial = 0;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("lmr-upload-" + std::to_string(static_cast<long long>(::getpid())) + "-" +
               std::to_string(++serial) + "-" + test->name());
        fs::remove_all(dir);
        ASSERT_TRUE(fs::create_directories(dir));
        fs::current_path(dir);
    }
    void TearDown() override {
        CCamera& cam = TheCamera();
        if (rig) cam.Disconnect();
        // As a freshly loaded library has it.
        cam.SetPortOps(CSerialPort::Ops());
        lmr::platform::InstallVirtualClock(nullptr);
        static_cast<void>(cam.SetBaudRate(19200));
        cam.SetPace(-1);
        cam.SetPortIndex(-1);
        rig.reset();
        fs::current_path(original);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The camera with these pictures behind the library's port table, opened
    // on COM1 at the fastest speed; the log starts after the open.
    void Open(CPictureStore store, const CameraConfig& config = CameraConfig()) {
        rig = std::make_unique<CInProcessRig>(config, std::move(store));
        TheCamera().SetPortOps(rig->Ops());
        lmr::platform::InstallVirtualClock(&rig->clock);
        ASSERT_EQ(LMR_OpenCamera(1, 0), LMR_OK);
        rig->port.ClearLog();
    }
    void OpenWith(std::vector<lmr::camsim::CameraPicture> pictures,
                  const CameraConfig& config = CameraConfig()) {
        CPictureStore store;
        for (auto& p : pictures) store.Add(Stored(std::move(p)));
        Open(std::move(store), config);
    }
    size_t StoreCount() const { return rig->model.Store().Count(); }
    const Bytes& StoredPicture(int n) const { return rig->model.Store().Find(n)->picture; }

    // Downloads picture n into a file of the current directory.
    Bytes Download(int n, const char* name) {
        EXPECT_EQ(LMR_GetPicture_File(static_cast<int16_t>(n), 0, name, nullptr), LMR_OK);
        return ReadWholeFile(name);
    }

    std::vector<Bytes> Writes() const {
        std::vector<Bytes> out;
        for (const auto& e : rig->port.Writes()) out.push_back(e.bytes);
        return out;
    }
    // Index of the first write equal to packet at or after from; -1 if none.
    long FindWrite(const Bytes& packet, size_t from = 0) const {
        const std::vector<Bytes> w = Writes();
        for (size_t i = from; i < w.size(); ++i)
            if (w[i] == packet) return static_cast<long>(i);
        return -1;
    }
    int CountWrites(const Bytes& packet) const {
        int n = 0;
        for (const Bytes& w : Writes()) n += w == packet ? 1 : 0;
        return n;
    }
    // The data packets that followed the opening of the stream to register 29.
    std::vector<DataPacket> StreamPackets() const {
        std::vector<DataPacket> out;
        const std::vector<Bytes> w = Writes();
        const long open = FindWrite(OpenStream(29));
        if (open < 0) return out;
        for (size_t i = static_cast<size_t>(open) + 1; i < w.size(); ++i) {
            const Bytes& b = w[i];
            if (b.size() < 6 || (b[0] != 0x02 && b[0] != 0x03)) continue;
            const size_t n = b[2] | (b[3] << 8);
            if (b.size() != n + 6) continue;
            DataPacket p;
            p.nType = b[0];
            p.nSequence = b[1];
            p.data.assign(b.begin() + 4, b.begin() + 4 + static_cast<long>(n));
            unsigned sum = 0;
            for (uint8_t x : p.data) sum += x;
            p.bChecksumGood =
                b[4 + n] == static_cast<uint8_t>(sum) && b[5 + n] == static_cast<uint8_t>(sum >> 8);
            out.push_back(std::move(p));
            if (b[0] == 0x03) break;
        }
        return out;
    }
    static Bytes Payload(const std::vector<DataPacket>& packets) {
        Bytes all;
        for (const auto& p : packets) all.insert(all.end(), p.data.begin(), p.data.end());
        return all;
    }
    // Nothing of a picture went to the camera: no guard, no stream.
    void ExpectNothingSent() const {
        EXPECT_EQ(CountWrites(GuardWrite()), 0);
        EXPECT_EQ(FindWrite(OpenStream(29)), -1);
        EXPECT_EQ(FindWrite(Action(11, 0)), -1);
    }

    fs::path original;
    fs::path dir;
    std::unique_ptr<CInProcessRig> rig;
};

}  // namespace upload

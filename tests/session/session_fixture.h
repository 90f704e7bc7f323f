// The exported camera functions against the in-process camera model on the
// virtual clock. The packets the tests expect are built here from the
// protocol's byte layout, not taken from the link code.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/connection.h"
#include "camsim/inprocess_port.h"
#include "camsim/sample_pictures.h"
#include "link/camera.h"
#include "link/serial_port.h"
#include "lumora/lumora.h"
#include "platform/tick_source.h"
#include "support/host_packets.h"

namespace session {

using host_packets::Bytes;
using lmr::camsim::CameraConfig;
using lmr::camsim::CInProcessRig;
using lmr::camsim::CPictureStore;
using lmr::camsim::FaultEvent;
using lmr::camsim::FaultKind;
using lmr::camsim::FaultTrigger;
using lmr::camsim::PortOp;
using lmr::camsim::PortState;

using host_packets::Action;
using host_packets::EndOfConnection;
using host_packets::Hex;
using host_packets::Joined;
using host_packets::Le32;
using host_packets::LineSpeed;
using host_packets::Packet;
using host_packets::ReadLong;
using host_packets::ReadObject;
using host_packets::WriteData;
using host_packets::WriteLong;

// A small picture made the way the camera stores it.
inline lmr::camsim::StoredPicture MakePicture(uint32_t seed, int width = 320, int height = 240,
                                              const std::string& type = "QA64") {
    lmr::camsim::SamplePictureSpec spec;
    spec.nWidth = width;
    spec.nHeight = height;
    spec.nSeed = seed;
    spec.info.sType = type;
    spec.info.lTimeDate = 946684800 + static_cast<int32_t>(seed) * 3600;
    lmr::camsim::CameraPicture made = lmr::camsim::MakeSamplePicture(spec);
    lmr::camsim::StoredPicture stored;
    stored.picture = std::move(made.picture);
    stored.thumbnail = std::move(made.thumbnail);
    stored.sOrigin = "picture " + std::to_string(seed);
    return stored;
}

inline CPictureStore MakeStore(int count, const std::string& type = "QA64") {
    CPictureStore store;
    for (int i = 1; i <= count; ++i)
        store.Add(MakePicture(static_cast<uint32_t>(i), 320, 240, type));
    return store;
}

inline CameraConfig TypeConfig(const std::string& type) {
    CameraConfig config;
    config.sCameraType = type;
    return config;
}

class SessionTest : public ::testing::Test {
  protected:
    // Builds the camera and puts it behind the library's port table.
    void Start(const CameraConfig& config = CameraConfig(),
               std::optional<CPictureStore> store = std::nullopt) {
        if (store) {
            rig = std::make_unique<CInProcessRig>(config, std::move(*store));
        } else {
            rig = std::make_unique<CInProcessRig>(config, MakeStore(3, config.sCameraType));
        }
        TheCamera().SetPortOps(rig->Ops());
        lmr::platform::InstallVirtualClock(&rig->clock);
    }
    // Start, then LMR_OpenCamera(1, baud) with the log cleared afterwards.
    void StartOpen(const CameraConfig& config = CameraConfig(),
                   std::optional<CPictureStore> store = std::nullopt, long baud = 0) {
        Start(config, std::move(store));
        ASSERT_EQ(LMR_OpenCamera(1, baud), LMR_OK);
        rig->port.ClearLog();
    }

    void TearDown() override {
        CCamera& cam = TheCamera();
        if (rig) cam.Disconnect();
        // As a freshly loaded library has it.
        cam.SetPortOps(CSerialPort::Ops());
        lmr::platform::InstallVirtualClock(nullptr);
        static_cast<void>(cam.SetBaudRate(19200));  // port closed: only recorded
        cam.SetPace(-1);
        cam.SetPortIndex(-1);
        Flags() = LibraryFlags{};
        rig.reset();
    }

    std::vector<Bytes> Writes() const {
        std::vector<Bytes> out;
        for (const auto& e : rig->port.Writes()) out.push_back(e.bytes);
        return out;
    }
    // The packets written (each write that starts with 0x1B), in order.
    std::vector<Bytes> Packets() const {
        std::vector<Bytes> out;
        for (const auto& e : rig->port.Writes())
            if (!e.bytes.empty() && e.bytes[0] == 0x1B) out.push_back(e.bytes);
        return out;
    }
    int CountPackets(const Bytes& packet) const {
        int n = 0;
        for (const Bytes& p : Packets()) n += p == packet ? 1 : 0;
        return n;
    }
    // The packets of one type (payload byte 0) or of the 0x53 kind (type -1).
    std::vector<Bytes> PacketsOfType(int type) const {
        std::vector<Bytes> out;
        for (const Bytes& p : Packets()) {
            if (p.size() < 6) continue;
            if (type < 0 ? p[1] == 0x53 : (p[1] == 0x43 && p[4] == type)) out.push_back(p);
        }
        return out;
    }
    // Makes the next `times` conversations of a command (packet type and
    // register) go unanswered: the packet and its six repetitions.
    void SilenceCommand(int type, int reg, int times = 1) {
        // The model takes in what is already on the line first, so that the
        // last packet of an earlier exchange is not counted here.
        rig->clock.AdvanceMs(1);
        rig->model.Advance(rig->NowMicros());
        for (int i = 0; i < times; ++i) {
            FaultEvent e;
            e.eKind = FaultKind::kSilence;
            e.eTrigger = FaultTrigger::kCommand;
            e.nAt = static_cast<uint32_t>(1 + 7 * i);
            e.nCount = 7;
            e.nType = type;
            e.nRegister = reg;
            rig->model.Faults().Add(e);
        }
    }

    std::unique_ptr<CInProcessRig> rig;
};

}  // namespace session

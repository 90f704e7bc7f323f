// A camera object on the scripted peer, with the helpers the link tests share.
#pragma once

#include <gtest/gtest.h>

#include "link/camera.h"
#include "scripted_peer.h"

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override { camera.SetPortOps(ScriptedPeer::Ops()); }
    // No end-of-connection traffic when the fixture's camera goes away.
    void TearDown() override { peer.open = false; }

    // The camera answers every command packet (first byte 0x1B) with reply(packet)
    // and says nothing to single control bytes.
    void OnCommand(std::function<Bytes(const Bytes&)> reply) {
        peer.onWrite = [this, reply](const Bytes& w) {
            if (!w.empty() && w[0] == 0x1B) peer.Send(reply(w));
        };
    }

    std::vector<std::string> WrittenHex() const {
        std::vector<std::string> out;
        for (const auto& e : peer.Writes()) out.push_back(Hex(e.bytes));
        return out;
    }

    double NowMs() { return static_cast<double>(peer.clock.NowMicros()) / 1000.0; }

    ScriptedPeer peer;
    CCamera camera;
};

// The 32-bit register value packet the camera sends for a read.
inline Bytes LongAnswer(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return DataPacket(0x03, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
}

inline Bytes Sequence(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i * 7);
    return b;
}

// A camera played by the fuzzer's input behind the in-process port, on a
// virtual clock that moves fast enough for busy waits to cost little.
//
// The input after the caller's own leading bytes is a list of answers: after
// each write of the host the next answer becomes readable. An answer is a
// length byte (255: two more bytes give the length, little-endian) and that
// many bytes. When the input is spent the camera is silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "camsim/inprocess_port.h"

namespace lmr::fuzz {

class CFuzzCamera {
  public:
    CFuzzCamera(const uint8_t* data, size_t size);
    // A camera that answers through the given feed instead.
    explicit CFuzzCamera(lmr::camsim::CInProcessPort::Feed feed);
    ~CFuzzCamera();
    CFuzzCamera(const CFuzzCamera&) = delete;
    CFuzzCamera& operator=(const CFuzzCamera&) = delete;

  private:
    std::vector<uint8_t> Next();

    const uint8_t* pData_;
    size_t nSize_;
    size_t nAt_ = 0;
    lmr::platform::VirtualClock clock_;
    lmr::camsim::CInProcessPort port_;
};

// Bytes of a small picture with the camera's picture-information block
// (fuzz/pictinfo/seeds/fixed.jpg), for the uploads.
const std::vector<uint8_t>& SamplePicture();

}  // namespace lmr::fuzz

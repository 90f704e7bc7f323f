#include "fuzz_feed.h"

#include "camsim/picture_store.h"
#include "fuzz_sample_picture.h"
#include "link/camera.h"
#include "platform/tick_source.h"

namespace lmr::fuzz {

namespace {

// Every reading of the tick count moves the virtual clock five milliseconds:
// a thirty-second wait ends after six thousand reads, and no wait is shorter
// than it asked for.
constexpr uint32_t kStepMicros = 5000;

// The port wants a model behind it; with the feed in place it stays unused,
// so one (with its sample pictures) serves every input.
lmr::camsim::CCameraModel& IdleModel() {
    static lmr::camsim::CCameraModel model{lmr::camsim::CameraConfig{},
                                           lmr::camsim::CPictureStore{}};
    return model;
}

}  // namespace

CFuzzCamera::CFuzzCamera(const uint8_t* data, size_t size)
    : pData_(data), nSize_(size), clock_(kStepMicros), port_(IdleModel(), clock_) {
    lmr::platform::InstallVirtualClock(&clock_);
    port_.SetLogging(false);
    port_.SetFeed([this](const uint8_t*, size_t) { return Next(); });
    TheCamera().SetPortOps(lmr::camsim::CInProcessPort::Ops());
}

CFuzzCamera::CFuzzCamera(lmr::camsim::CInProcessPort::Feed feed)
    : pData_(nullptr), nSize_(0), clock_(kStepMicros), port_(IdleModel(), clock_) {
    lmr::platform::InstallVirtualClock(&clock_);
    port_.SetLogging(false);
    port_.SetFeed(std::move(feed));
    TheCamera().SetPortOps(lmr::camsim::CInProcessPort::Ops());
}

CFuzzCamera::~CFuzzCamera() {
    // Leaves no connection behind for the next input.
    port_.SetFeed(nullptr);
    if (port_.IsOpen()) port_.ClosePort();
    lmr::platform::InstallVirtualClock(nullptr);
}

std::vector<uint8_t> CFuzzCamera::Next() {
    if (nAt_ >= nSize_) return {};
    size_t length = pData_[nAt_++];
    if (length == 255) {
        if (nSize_ - nAt_ < 2) {
            nAt_ = nSize_;
            return {};
        }
        length = pData_[nAt_] | (static_cast<size_t>(pData_[nAt_ + 1]) << 8);
        nAt_ += 2;
    }
    if (length > nSize_ - nAt_) length = nSize_ - nAt_;
    std::vector<uint8_t> out(pData_ + nAt_, pData_ + nAt_ + length);
    nAt_ += length;
    return out;
}

const std::vector<uint8_t>& SamplePicture() {
    static const std::vector<uint8_t> picture(std::begin(kSamplePicture), std::end(kSamplePicture));
    return picture;
}

}  // namespace lmr::fuzz

// The fixed waits of the link, in milliseconds. Each one is part of what
// the camera expects on the line; none may change.
#pragma once

namespace lmr::link {

// After every change of the port's line speed.
constexpr unsigned kWaitLineChange = 60;
// After the wake-up byte, before the camera's answer is looked for.
constexpr unsigned kWaitWakeByte = 800;
// How long the camera has to answer the wake-up byte.
constexpr unsigned kWaitWakeAnswer = 1200;
// After sending a packet again.
constexpr unsigned kWaitResend = 55;
// After a large packet of an upload stream, at bulk pace.
constexpr unsigned kWaitUploadPacket = 48;
// After a damaged register value, before the line is purged.
constexpr unsigned kWaitDamagedValue = 300;
// After a damaged data packet, before the line is purged.
constexpr unsigned kWaitDamagedData = 500;
// Between the upload guard and the picture stream.
constexpr unsigned kWaitBeforeStream = 150;
// Between the end of an upload stream and the store action.
constexpr unsigned kWaitBeforeStore = 1500;
// Between an action and the wait for its completion.
constexpr unsigned kWaitBeforeCompletion = 300;
// The readiness wait after a completion byte.
constexpr unsigned kWaitReadyAfterCompletion = 7000;
// The completion wait of the item action.
constexpr unsigned kWaitItemCompletion = 40000;
// The shortest completion wait after an upload.
constexpr unsigned kWaitUploadCompletionMin = 15000;
// The time the camera is given to drop register 51 by itself.
constexpr unsigned kWaitGateRelease = 10000;

}  // namespace lmr::link

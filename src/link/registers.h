// The camera's register and action numbers, and the opcodes of the command
// packets that read and write them.
#pragma once

namespace lmr::link {

// Registers. Those marked "per picture" refer to the picture selected in
// kRegPictureSelect.
enum Register : int {
    kRegSetting1 = 1,  // also the readiness read of every camera function
    kRegSetting2 = 2,
    kRegSetting3 = 3,
    kRegPictureSelect = 4,
    kRegSetting6 = 6,
    kRegSetting7 = 7,
    kRegPicturesTaken = 10,
    kRegPicturesRemaining = 11,
    kRegPictureSize = 12,    // per picture
    kRegThumbnailSize = 13,  // per picture
    kRegPicture = 14,        // per picture, variable length
    kRegThumbnail = 15,      // per picture, variable length
    kRegSetting16 = 16,
    kRegLineSpeed = 17,  // only in the line-speed and end-of-connection packets
    kRegReady = 18,
    kRegText22 = 22,
    kRegSetting23 = 23,
    kRegSetting24 = 24,
    kRegText25 = 25,
    kRegText26 = 26,
    kRegCameraType = 27,
    kRegSetting28 = 28,
    kRegPictureUpload = 29,  // data stream
    kRegSetting30 = 30,
    kRegUploadGuard = 32,
    kRegSetting33 = 33,
    kRegSetting35 = 35,
    kRegSetting36 = 36,
    kRegText37 = 37,
    kRegSetting38 = 38,
    kRegPictureStatus = 39,    // per picture
    kRegPictureData44 = 44,    // per picture, variable length
    kRegPictureRecord47 = 47,  // per picture
    kRegMaker = 48,
    kRegSetting28Gate = 51,
    kRegSetting54 = 54,
    kRegSetting55 = 55,
    kRegItemSelect = 56,
    kRegItem57 = 57,
    kRegItemUpload = 58,  // data stream
    kRegSetting65 = 65,
    kRegPair69 = 69,
    kRegPair71 = 71,
    kRegSetting90 = 90,
};

// Actions: acknowledged at once, completed later with 0x05.
enum Action : int {
    kActionEraseLast = 0,
    kActionEraseAll = 1,
    kActionCapture = 2,
    kActionAction4 = 4,
    kActionCapturePictureZero = 5,
    kActionEraseSelected = 7,
    kActionLcdMode = 8,
    kActionProtect = 9,
    kActionStoreUpload = 11,
    kActionItem13 = 13,
};

// The first payload byte of a command packet.
enum Opcode : unsigned char {
    kOpSetLong = 0x00,
    kOpGetLong = 0x01,
    kOpAction = 0x02,
    kOpSetData = 0x03,  // a data block, a pair, or (without data) an upload stream
    kOpGetData = 0x04,
};

}  // namespace lmr::link

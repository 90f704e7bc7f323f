// The camera settings record: requested fields, the register-1 tables of
// the camera classes, the conflict rule, register 71 and the two failure
// rules (the read stops at its first failure, the write returns the code of
// the last field that failed).
#include <cstring>

#include "session_fixture.h"

namespace session {
namespace {

// Runs LMR_GetCameraInfo and LMR_SetCameraInfo against a modelled camera and checks the returned
// code, the record and the packets that went out. A test opens the connection with StartOpen, then
// sets the model's registers or silences a command, fills a record, makes the call and compares.
// The records mostly start from Nothing(), so that a test asks just for the fields it changes. The
// parameterised suites run one body over several camera types, because the type decides which
// register-1 table, conflict rule and register-71 handling apply.
constexpr char kIgnore[] = "__CamIgnore";

// Every field -1 and both texts ignored: nothing requested.
tagCAMERAINFO Nothing(int16_t size = LMR_CAMERAINFO_SIZE) {
    tagCAMERAINFO info;
    // Filling with 0xFF makes the signed fields -1 whatever their width. The size and the texts
    // must be set after this, or the fill would overwrite them.
    std::memset(&info, 0xFF, sizeof info);
    info.nSize = size;
    // The texts are cleared before the copy so that the bytes behind the terminator are zero and
    // not left at 0xFF.
    std::memset(info.szSetting22, 0, sizeof info.szSetting22);
    std::memset(info.szSetting26, 0, sizeof info.szSetting26);
    std::strcpy(info.szSetting22, kIgnore);
    std::strcpy(info.szSetting26, kIgnore);
    return info;
}

Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}
// Register 71 holds two values, sent one behind the other: Pair(60, 10) is the data expected when
// 60 is written to it.
Bytes Pair(int32_t first, int32_t second) {
    Bytes b = Le32(first);
    const Bytes s = Le32(second);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

class SettingsTest : public SessionTest {};

TEST_F(SettingsTest, NothingRequestedMeansNoTrafficAfterTheFrame) {
    StartOpen(TypeConfig("QA70"));
    tagCAMERAINFO info = Nothing();
    // The copy is compared byte by byte after both calls, so a field that is filled in without
    // being requested, such as the class or a picture count, fails the test.
    const tagCAMERAINFO before = info;
    EXPECT_EQ(LMR_GetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    EXPECT_EQ(Packets(), std::vector<Bytes>{ReadLong(1)});

    // Clearing the log here lets the packets of the write be compared without those of the read.
    rig->port.ClearLog();
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    // The frame and the camera-type string, read once for the class.
    EXPECT_EQ(Packets(), (std::vector<Bytes>{ReadLong(1), ReadObject(27)}));
}

TEST_F(SettingsTest, TheRecordIsChecked) {
    StartOpen();
    EXPECT_EQ(LMR_GetCameraInfo(nullptr), LMR_ERR_BAD_STRUCT);
    EXPECT_EQ(LMR_SetCameraInfo(nullptr), LMR_ERR_BAD_STRUCT);
    for (int16_t size : {int16_t{91}, int16_t{0}, int16_t{93}, int16_t{-1}}) {
        tagCAMERAINFO info = Nothing(size);
        // A valid request is put into the badly sized record. Register 7 still being 0 after the
        // loop shows that the size is checked before anything is written.
        info.nSetting7 = 9;
        EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_ERR_BAD_STRUCT) << size;
    }
    EXPECT_EQ(rig->model.Register(7), 0);
    // Reading accepts any size.
    tagCAMERAINFO info = Nothing(0);
    // Any value but -1 requests the field, so 0 is enough to have it read, even with a size of 0
    // that the write would refuse.
    info.nSetting16 = 0;
    EXPECT_EQ(LMR_GetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(info.nSetting16, 3);
}

TEST_F(SettingsTest, EveryFieldRead) {
    // Three pictures in a store of capacity 10 give the counts expected below: 3 taken and 10 - 3
    // = 7 remaining.
    CPictureStore store = MakeStore(3);
    CameraConfig config;
    config.nCapacity = 10;
    StartOpen(config, std::move(store));
    rig->model.SetRegister(16, 7);
    rig->model.SetRegister(1, 3);
    rig->model.SetRegister(7, 11);
    rig->model.SetRegister(3, 2500);
    rig->model.SetRegister(33, 44);
    rig->model.SetRegister(6, 1);
    rig->model.SetRegister(2, 123456);
    rig->model.SetText(22, "holiday");
    // Zero is not -1, so a cleared record requests the numeric fields.
    tagCAMERAINFO info{};
    info.nSize = LMR_CAMERAINFO_SIZE;
    // The field is filled with 'x' so that the comparison of all 32 bytes shows the tail being
    // cleared: 7 characters of "holiday" and 25 zeros.
    std::memset(info.szSetting22, 'x', sizeof info.szSetting22);
    // A value other than 0 tells a field that is set to 0 from one that is left alone.
    info.nSetting71 = 0x1234;
    ASSERT_EQ(LMR_GetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(info.nSize, LMR_CAMERAINFO_SIZE);
    EXPECT_EQ(info.nSetting16, 7);
    EXPECT_EQ(info.nSetting1, 4);  // index 3 on a class-3 camera
    EXPECT_EQ(info.nSetting7, 11);
    EXPECT_EQ(info.lSetting3, 2500);
    EXPECT_EQ(info.nSetting33, 44);
    EXPECT_EQ(info.nSetting6, 1);
    EXPECT_EQ(info.lSetting2, 123456);
    EXPECT_EQ(std::string(info.szSetting22, sizeof info.szSetting22),
              std::string("holiday") + std::string(25, '\0'));
    // The length is bounded by the field, because a text of 32 characters leaves no room for a
    // terminator.
    EXPECT_EQ(std::string(info.szSetting26, strnlen(info.szSetting26, 32)), rig->model.Text(26));
    EXPECT_EQ(info.nCameraClass, 3);
    EXPECT_EQ(info.nPicturesTaken, 3);
    EXPECT_EQ(info.nPicturesRemaining, 7);
    EXPECT_EQ(info.nSetting71, 0);  // not a class-4 camera
}

// A camera text longer than its register is cut to the register's 32 bytes
// and ends in "...", and the rest of the record is read as ever.
TEST_F(SettingsTest, AnOverLongCameraTextIsCutAndMarked) {
    CameraConfig config;
    config.bOverlongTexts = true;
    StartOpen(config);
    const std::string name = "a holiday in the mountains, with the family";  // 43 characters
    rig->model.SetText(22, name);
    rig->model.SetText(26, std::string(300, 'v'));
    rig->model.SetRegister(7, 11);
    tagCAMERAINFO info{};
    info.nSize = LMR_CAMERAINFO_SIZE;
    ASSERT_EQ(LMR_GetCameraInfo(&info), LMR_OK);
    // 29 characters and the three dots fill all 32 bytes, so the field has no terminator and must
    // be compared by its size. The name becomes "a holiday in the mountains, w...".
    EXPECT_EQ(std::string(info.szSetting22, sizeof info.szSetting22), name.substr(0, 29) + "...");
    EXPECT_EQ(std::string(info.szSetting26, sizeof info.szSetting26), std::string(29, 'v') + "...");
    EXPECT_EQ(info.nSetting7, 11);
    // The picture counts are read after the texts, so a correct count shows that the surplus bytes
    // did not upset the later reads.
    EXPECT_EQ(info.nPicturesTaken, 3);
}

TEST_F(SettingsTest, FailedReadsStoreTheirFailureValues) {
    StartOpen();
    // Type 1 is the read of a number. A failure on one of these registers neither ends the read
    // nor changes the returned code, unlike the cases of ReadStopTest. Silencing register 1 would
    // have another effect, since the frame reads it first to see whether the camera is ready.
    for (int reg : {16, 7, 3, 33, 6}) SilenceCommand(1, reg);
    tagCAMERAINFO info = Nothing();
    // The starting values differ from the failure values, so the checks below can tell a stored
    // failure from an untouched field. They also differ from -1, which would leave the fields
    // unread.
    info.nSetting16 = info.nSetting7 = info.nSetting33 = info.nSetting6 = 0;
    info.lSetting3 = 77;
    EXPECT_EQ(LMR_GetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(info.nSetting16, -1);
    EXPECT_EQ(info.nSetting7, 255);
    EXPECT_EQ(info.lSetting3, 0);
    EXPECT_EQ(info.nSetting33, 255);
    EXPECT_EQ(info.nSetting6, 255);
}

struct StopCase {
    // Type 1 reads a number and type 4 reads an object, as ReadLong and ReadObject do.
    int nType, nRegister;  // the read that fails
    int16_t expected;
};

class ReadStopTest : public SettingsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ReadStopTest, TheReadStopsAtItsFirstFailure) {
    const StopCase& c = GetParam();
    // The type has to be of class 4, or register 71 would not be read and its case could not fail.
    StartOpen(TypeConfig("QA70"));
    rig->model.SetRegister(2, 99);
    rig->model.SetRegister(7, 11);
    SilenceCommand(c.nType, c.nRegister);
    tagCAMERAINFO info{};
    info.nSize = LMR_CAMERAINFO_SIZE;
    info.nSetting7 = 0;
    info.lSetting2 = 0;
    std::strcpy(info.szSetting22, "");
    std::strcpy(info.szSetting26, "");
    // 1000 serves twice: it requests the field, and it marks the field as untouched if it is still
    // there afterwards.
    info.nCameraClass = 1000;
    info.nSetting1 = 1000;
    info.nPicturesTaken = 1000;
    info.nPicturesRemaining = 1000;
    info.nSetting71 = 1000;
    EXPECT_EQ(LMR_GetCameraInfo(&info), c.expected);
    EXPECT_EQ(info.nSetting7, 11);  // read before any of the stops
    const bool stoppedAt2 = c.nRegister == 2;
    // Register 2 is read before the texts and the camera type, so its 99 arrives in every case but
    // the one where its own read fails.
    EXPECT_EQ(info.lSetting2, stoppedAt2 ? 0 : 99);
    // What comes after the failure is left as it was.
    EXPECT_EQ(info.nPicturesTaken, c.nRegister == 71 ? 3 : 1000);
    // The counts come after the camera type and before register 71, so the register 71 case is the
    // one that has them filled in.
    EXPECT_EQ(info.nPicturesRemaining, c.nRegister == 71 ? 37 : 1000);
    // When register 71 itself fails, no promise is made here about what its field holds.
    if (c.nRegister != 71) {
        EXPECT_EQ(info.nSetting71, 1000);
    }
    EXPECT_EQ(info.nCameraClass, c.nRegister == 71 ? 4 : 1000);
}

INSTANTIATE_TEST_SUITE_P(Stops, ReadStopTest,
                         ::testing::Values(StopCase{1, 2, LMR_ERR_GET_SETTING2},
                                           StopCase{4, 22, LMR_ERR_GET_SETTING22},
                                           StopCase{4, 26, LMR_ERR_GET_SETTING26},
                                           StopCase{4, 27, LMR_ERR_GET_CAMERA_TYPE},
                                           StopCase{4, 71, LMR_ERR_GET_SETTING71}));

TEST_F(SettingsTest, Register71OnAClass4Camera) {
    StartOpen(TypeConfig("QA70"));
    tagCAMERAINFO info = Nothing();
    info.nSetting71 = 0;
    ASSERT_EQ(LMR_GetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(info.nSetting71, 100);

    rig->model.SetRegister(712, 9);  // the second value must be 10
    info.nSetting71 = 0;
    EXPECT_EQ(LMR_GetCameraInfo(&info), LMR_ERR_GET_SETTING71);

    rig->port.ClearLog();
    info = Nothing();
    info.nSetting71 = 60;
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_OK);  // answered only after more than a second
    // Exactly one packet is expected: the slow answer must be waited for and must not lead to the
    // write being repeated.
    EXPECT_EQ(CountPackets(WriteData(71, Pair(60, 10))), 1);
    tagCAMERAINFO back = Nothing();
    back.nSetting71 = 0;
    ASSERT_EQ(LMR_GetCameraInfo(&back), LMR_OK);
    // The write sent 10 as the second value, so the read that failed on the 9 above succeeds
    // again.
    EXPECT_EQ(back.nSetting71, 60);

    for (int16_t bad : {int16_t{51}, int16_t{157}}) {
        info.nSetting71 = bad;
        EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_ERR_SET_SETTING71) << bad;
    }
    EXPECT_EQ(CountPackets(WriteData(71, Pair(60, 10))), 1);
}

TEST_F(SettingsTest, Register71IsOnlyForClass4) {
    StartOpen(TypeConfig("QA48"));
    tagCAMERAINFO info = Nothing();
    info.nSetting71 = 60;
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_ERR_SET_SETTING71);
    // Type 3 is the write of data, so the refusal happens before anything is sent to register 71.
    EXPECT_TRUE(PacketsOfType(3).empty());
    // Reading on another class is not an error: the field is set to 0 without asking the camera,
    // and starting from 5 makes that visible.
    info.nSetting71 = 5;
    ASSERT_EQ(LMR_GetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(info.nSetting71, 0);
    EXPECT_EQ(CountPackets(ReadObject(71)), 0);
}

TEST_F(SettingsTest, TheShortRecordEndsBeforeRegister71) {
    StartOpen(TypeConfig("QA70"));
    // The buffer extends 8 bytes past the full record, so a store beyond either size of record
    // lands on a guard byte and is seen.
    alignas(4) unsigned char memory[sizeof(tagCAMERAINFO) + 8];
    std::memset(memory, 0xA5, sizeof memory);
    auto* info = reinterpret_cast<tagCAMERAINFO*>(memory);
    const tagCAMERAINFO nothing = Nothing(LMR_CAMERAINFO_SIZE_SHORT);
    // Only the short part is copied. The field for register 71 keeps the 0xA5 pattern, which is
    // not -1, so code that ignored nSize would take it as requested and read or write the
    // register.
    std::memcpy(memory, &nothing, LMR_CAMERAINFO_SIZE_SHORT);
    info->nSetting16 = 0;
    ASSERT_EQ(LMR_GetCameraInfo(info), LMR_OK);
    EXPECT_EQ(info->nSetting16, 3);
    info->nSetting7 = 5;
    ASSERT_EQ(LMR_SetCameraInfo(info), LMR_OK);
    EXPECT_EQ(rig->model.Register(7), 5);
    for (size_t i = LMR_CAMERAINFO_SIZE_SHORT; i < sizeof memory; ++i)
        EXPECT_EQ(memory[i], 0xA5) << i;
    EXPECT_EQ(CountPackets(ReadObject(71)), 0);
    EXPECT_TRUE(PacketsOfType(3).empty());
}

struct TableCase {
    const char* type;
    int32_t nIndex;  // register 1
    int16_t nValue;  // what the record shows
};

class ReadTableTest : public SettingsTest, public ::testing::WithParamInterface<TableCase> {};

// The same index shows different values by class: index 3 is 2 on a "QA9 ", but 4 on a "QA64" or a
// "FUPLOAD". An index without a value of its own shows 255, and 34 means 5 just in the last group.
TEST_P(ReadTableTest, Register1ShowsTheClassTableEntry) {
    const TableCase& c = GetParam();
    StartOpen(TypeConfig(c.type));
    rig->model.SetRegister(1, c.nIndex);
    tagCAMERAINFO info = Nothing();
    info.nSetting1 = 0;
    ASSERT_EQ(LMR_GetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(info.nSetting1, c.nValue);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ReadTableTest,
    ::testing::Values(
        // classes 0 and 1
        TableCase{"QA9 ", 1, 0}, TableCase{"QA9 ", 2, 1}, TableCase{"QA9 ", 3, 2},
        TableCase{"QA27", 34, 255}, TableCase{"QA27", 0, 255}, TableCase{"QA27", 4, 255},
        // classes 2, 3 and 550
        TableCase{"QA48", 1, 1}, TableCase{"QA64", 2, 3}, TableCase{"QA31", 3, 4},
        TableCase{"QA64", 34, 255}, TableCase{"QA48", 35, 255},
        // the others
        TableCase{"QA70", 1, 1}, TableCase{"QA70", 2, 3}, TableCase{"FUPLOAD", 3, 4},
        TableCase{"QA70", 34, 5}, TableCase{"QA57", 34, 5}, TableCase{"QA70", 33, 255},
        // outside 0 to 35: taken as 0
        TableCase{"QA70", 36, 255}, TableCase{"QA9 ", -1, 255}, TableCase{"QA64", 1000, 255}));

struct WriteCase {
    const char* type;
    int16_t nValue;
    int16_t expected;
    int32_t nIndex;   // register 1 afterwards (it starts at 2)
    bool bSetting90;  // register 90 is set to 2 first
};

class WriteTableTest : public SettingsTest, public ::testing::WithParamInterface<WriteCase> {};

// The write looks the value up in the table of the class and sends the first index that holds it.
// On a "QA9 " the value 255 stands at indexes 0, 4 and others, so register 1 becomes 0. A value
// with no index is refused and the register stays at 2.
TEST_P(WriteTableTest, TheValueIsTranslatedBackToTheFirstMatchingIndex) {
    const WriteCase& c = GetParam();
    StartOpen(TypeConfig(c.type));
    // The refused cases expect the register to be unchanged at 2, so the starting value is checked
    // first.
    ASSERT_EQ(rig->model.Register(1), 2);
    tagCAMERAINFO info = Nothing();
    info.nSetting1 = c.nValue;
    EXPECT_EQ(LMR_SetCameraInfo(&info), c.expected);
    EXPECT_EQ(rig->model.Register(1), c.nIndex);
    EXPECT_EQ(CountPackets(WriteLong(90, 2)), c.bSetting90 ? 1 : 0);
    if (c.bSetting90) {
        // Index 34 needs register 90 set to 2 beforehand. The order of the two writes is checked,
        // as well as there being no others.
        const std::vector<Bytes> writes = PacketsOfType(0);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], WriteLong(90, 2));
        EXPECT_EQ(writes[1], WriteLong(1, 34));
    }
    if (c.expected != LMR_OK) {
        // A refused value must not leave half of the work done, so neither register 90 nor
        // register 1 may be written.
        EXPECT_TRUE(PacketsOfType(0).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, WriteTableTest,
                         ::testing::Values(WriteCase{"QA9 ", 1, LMR_OK, 2, false},
                                           WriteCase{"QA9 ", 2, LMR_OK, 3, false},
                                           WriteCase{"QA9 ", 0, LMR_OK, 1, false},
                                           WriteCase{"QA9 ", 5, LMR_ERR_SET_SETTING1, 2, false},
                                           WriteCase{"QA9 ", 255, LMR_OK, 0, false},
                                           WriteCase{"QA27", 3, LMR_ERR_SET_SETTING1, 2, false},
                                           WriteCase{"QA48", 4, LMR_OK, 3, false},
                                           WriteCase{"QA64", 1, LMR_OK, 1, false},
                                           WriteCase{"QA31", 5, LMR_ERR_SET_SETTING1, 2, false},
                                           WriteCase{"QA48", 0, LMR_ERR_SET_SETTING1, 2, false},
                                           WriteCase{"QA70", 5, LMR_OK, 34, true},
                                           WriteCase{"QA57", 5, LMR_OK, 34, true},
                                           WriteCase{"QA70", 3, LMR_OK, 2, false},
                                           WriteCase{"QA70", 2, LMR_ERR_SET_SETTING1, 2, false}));

struct ConflictCase {
    const char* type;
    bool bRule;
};

class ConflictTest : public SettingsTest, public ::testing::WithParamInterface<ConflictCase> {};

// The rule compares the requested field with what the camera already holds, since the record asks
// for one of the two at a time. The error is that of the field being written, whichever register
// got its value first.
TEST_P(ConflictTest, Register6At2AndRegister1At1AreNotSetTogether) {
    const ConflictCase& c = GetParam();
    StartOpen(TypeConfig(c.type));
    const bool lowClass = std::string(c.type) == "QA9 " || std::string(c.type) == "QA27";
    // The write takes table values and not indexes: index 1 is the value 0 in classes 0 and 1, and
    // the value 1 in the other tables.
    const int16_t value1 = lowClass ? 0 : 1;  // both are index 1

    rig->model.SetRegister(6, 2);
    tagCAMERAINFO info = Nothing();
    info.nSetting1 = value1;
    EXPECT_EQ(LMR_SetCameraInfo(&info), c.bRule ? LMR_ERR_SET_SETTING1 : LMR_OK);
    EXPECT_EQ(rig->model.Register(1), c.bRule ? 2 : 1);

    // The other direction: register 1 is already at index 1 and register 6 is to become 2.
    // Register 6 goes back to 0 first, so that a refusal can be told from a write.
    rig->model.SetRegister(6, 0);
    rig->model.SetRegister(1, 1);
    info = Nothing();
    info.nSetting6 = 2;
    EXPECT_EQ(LMR_SetCameraInfo(&info), c.bRule ? LMR_ERR_SET_SETTING6 : LMR_OK);
    EXPECT_EQ(rig->model.Register(6), c.bRule ? 0 : 2);

    // Other values pass.
    rig->model.SetRegister(6, 0);
    // Register 1 is still at index 1 here, so it is the value 2 in register 6 that conflicts, not
    // any change to it.
    info.nSetting6 = 3;
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(rig->model.Register(6), 3);
}

// The rule does not follow the tables: "QA31" reads register 1 through the same table as "QA48"
// and "QA64" but has no conflict.
INSTANTIATE_TEST_SUITE_P(Classes, ConflictTest,
                         ::testing::Values(ConflictCase{"QA48", true}, ConflictCase{"QA64", true},
                                           ConflictCase{"QA70", true}, ConflictCase{"QA57", true},
                                           ConflictCase{"QA31", false}, ConflictCase{"QA9 ", false},
                                           ConflictCase{"QA27", false}));

TEST_F(SettingsTest, TheWriteReturnsTheCodeOfTheLastFailingField) {
    StartOpen();
    SilenceCommand(0, 33);
    tagCAMERAINFO info = Nothing();
    // Two fields fail here, in different ways: 50 is outside the range of register 3 and is never
    // sent, while the write to register 33 goes unanswered. The later one gives the code.
    info.lSetting3 = 50;
    info.nSetting33 = 4;
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_ERR_SET_SETTING33);
    EXPECT_EQ(CountPackets(WriteLong(3, 50)), 0);  // refused without sending

    // Every field is tried: the good ones are written, the last failure wins.
    rig->port.ClearLog();
    info = Nothing();
    info.nSetting1 = 77;      // no index has it
    // Only -1 means not requested, so other negative values are written.
    info.nSetting7 = -2;      // sign-extended on the wire
    info.lSetting3 = 125001;  // out of range
    info.nSetting33 = 9;
    info.nSetting6 = 1;
    info.lSetting2 = 31;
    std::strcpy(info.szSetting22, "holiday");
    info.nSetting71 = 60;  // not a class-4 camera
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_ERR_SET_SETTING71);
    EXPECT_EQ(CountPackets(WriteLong(7, -2)), 1);
    EXPECT_EQ(rig->model.Register(33), 9);
    EXPECT_EQ(rig->model.Register(6), 1);
    EXPECT_EQ(rig->model.Register(2), 31);
    EXPECT_EQ(CountPackets(WriteData(22, Text("holiday"))), 1);
    EXPECT_EQ(rig->model.Text(22), "holiday");
    EXPECT_EQ(rig->model.Register(3), 0);

    // Taking the failures away from the end uncovers the earlier ones: first the code of register
    // 71, then that of register 3, then that of register 1. This fixes the order in which the
    // fields are tried.
    info.nSetting71 = -1;
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_ERR_SET_SETTING3);
    // 125000 is the highest value accepted, one below the 125001 refused above.
    info.lSetting3 = 125000;
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_ERR_SET_SETTING1);
    EXPECT_EQ(rig->model.Register(3), 125000);
}

TEST_F(SettingsTest, TheTextIsSentUpToItsTerminatorAndNeverPastTheField) {
    StartOpen();
    tagCAMERAINFO info = Nothing();
    // memcpy is needed because strcpy would add a 33rd byte, beyond the field. The write has to
    // stop at 32 characters by itself, or it would send bytes of whatever follows in the record.
    std::memcpy(info.szSetting22, "exactly-thirty-two-characters-xx", 32);  // no terminator
    std::strcpy(info.szSetting26, kIgnore);
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_OK);
    EXPECT_EQ(CountPackets(WriteData(22, Text("exactly-thirty-two-characters-xx"))), 1);
    EXPECT_EQ(rig->model.Text(22), "exactly-thirty-two-characters-xx");
}

TEST_F(SettingsTest, AnUnreadableTypeCountsAsAnUnknownClassWhenWriting) {
    StartOpen(TypeConfig("QA64"));
    // The type is silenced after the open, because opening reads it too. The write then carries on
    // with the table of the unknown class, whereas the same failure ends LMR_GetCameraInfo with
    // LMR_ERR_GET_CAMERA_TYPE.
    SilenceCommand(4, 27);
    tagCAMERAINFO info = Nothing();
    info.nSetting1 = 5;  // only the unknown class's table has it
    EXPECT_EQ(LMR_SetCameraInfo(&info), LMR_OK);
    // In the table for "QA64" no index holds 5, so reaching index 34, with register 90 set for it,
    // shows that the other table was used.
    EXPECT_EQ(rig->model.Register(1), 34);
    EXPECT_EQ(rig->model.Register(90), 2);
}

}  // namespace
}  // namespace session

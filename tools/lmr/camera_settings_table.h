// The camera's settings as lmr shows and changes them: each field of
// tagCAMERAINFO with its register, whether it can be written and what it takes.
#pragma once
#include <string>
#include <vector>

#include "lumora/lumora.h"

namespace lmr_cli {

struct SettingSpec {
    const char* szName;     // "setting3"
    const char* szAbout;    // what the setting is, in the camera's terms
    const char* szAllowed;  // the values it takes, for people
    bool bWritable;
    bool bText;
    long long llLow, llHigh;  // numbers: the range lmr lets through
};

const std::vector<SettingSpec>& Settings();
const SettingSpec* FindSetting(const std::string& name);

// Checks NAME=VALUE without the camera and stores it in `info` (prepared with
// every field left alone); false with the reason.
bool StageSetting(tagCAMERAINFO& info, const std::string& assignment, std::string& why);
// Checks what depends on the connected camera's class; false with the reason.
bool CheckForClass(const tagCAMERAINFO& staged, int cameraClass, std::string& why);
// A field of a filled record as text ("57600", "\"Lumora\"").
std::string SettingValue(const tagCAMERAINFO& info, const SettingSpec& spec);
long SettingNumber(const tagCAMERAINFO& info, const SettingSpec& spec);

// "QA64: erases pictures one by one" for a camera class code.
std::string DescribeClass(int cameraClass);
// The setting1 values the class's table offers.
std::string Setting1Values(int cameraClass);

}  // namespace lmr_cli

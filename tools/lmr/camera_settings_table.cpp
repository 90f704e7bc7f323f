/*
 * Checks NAME=VALUE assignments and stores them in a camera record, and turns record fields back
 * into text. One table drives the lookup, the write permission and the basic limits, while
 * StageSetting adds the rules a simple range cannot express. Staging does not know the camera, so
 * CheckForClass must run afterwards, once the class is known. Between the two steps, -1 in a
 * number field means that the setting is left alone.
 */
#include "camera_settings_table.h"

#include <cstring>

#include "json_writer.h"
#include "text.h"

namespace lmr_cli {

namespace {

constexpr long long kShortLow = -32768, kShortHigh = 32767;
constexpr long long kLongLow = -2147483647LL - 1, kLongHigh = 2147483647LL;

// Accepts an optional sign and decimal digits, nothing else, so spaces and "0x10" fail. On failure
// out keeps its old value.
bool ParseNumber(const std::string& text, long long& out) {
    if (text.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        // Stopping just above 2^32 keeps the next multiplication far from overflow, however many
        // digits follow. The exact limits are left to the caller.
        if (v > 4294967296LL) return false;
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

// Built on the first call and constant from then on, so pointers from FindSetting stay valid. The
// two flags are writable and text, followed by the lowest and highest number. A new numeric entry
// also needs a line in StageSetting if writable, and one in SettingNumber to be shown.
const std::vector<SettingSpec>& Settings() {
    static const std::vector<SettingSpec> table = {
        {"setting1", "register 1: an index shown through the camera class's table",
         "classes 0, 1: 0, 1, 2; classes 2, 3, QA31: 1, 3, 4; others: 1, 3, 4, 5", true, false, 0,
         255},
        {"setting2", "register 2", "any 32-bit number except -1", true, false, kLongLow, kLongHigh},
        {"setting3", "register 3", "0, or 100 to 125000", true, false, 0, 125000},
        {"setting6", "register 6; 2 is refused while setting1 shows 1 (classes 2, 3, 4, unknown)",
         "-32768 to 32767 except -1", true, false, kShortLow, kShortHigh},
        {"setting7", "register 7", "-32768 to 32767 except -1", true, false, kShortLow, kShortHigh},
        {"setting16", "register 16", "read only", false, false, 0, 0},
        {"setting22", "register 22: a text of up to 32 characters", "up to 32 Latin-1 characters",
         true, true, 0, 0},
        {"setting26", "register 26: a text", "read only", false, true, 0, 0},
        {"setting33", "register 33", "-32768 to 32767 except -1", true, false, kShortLow,
         kShortHigh},
        {"setting71", "register 71: class 4 cameras only (0 on others)", "52 to 156 (class 4)",
         true, false, 52, 156},
    };
    return table;
}

const SettingSpec* FindSetting(const std::string& name) {
    for (const SettingSpec& s : Settings())
        if (name == s.szName) return &s;
    return nullptr;
}

// Every check comes before the first write, so a refused assignment leaves info unchanged and puts
// the reason in why.
bool StageSetting(tagCAMERAINFO& info, const std::string& assignment, std::string& why) {
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        why = "'" + assignment + "' is not NAME=VALUE";
        return false;
    }
    // Splits at the first equals sign, so a text value may itself contain more of them:
    // setting22=a=b stores "a=b".
    const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    const SettingSpec* spec = FindSetting(name);
    if (spec == nullptr) {
        why = "there is no setting '" + name + "' ('lmr camera settings' lists them)";
        return false;
    }
    if (!spec->bWritable) {
        why = name + " is read only";
        return false;
    }
    // Goes straight to szSetting22 without looking at the name, because that is the one writable
    // text in the table. Another writable text would need its own branch here.
    if (spec->bText) {
        std::string bytes;
        if (!ToCameraText(value, bytes)) {
            why = name + " takes Latin-1 characters only";
            return false;
        }
        // Counts converted bytes, not input characters. A text of exactly the field's size is
        // allowed and leaves no terminating zero, so readers must pass the size, as SettingValue
        // does.
        if (bytes.size() > sizeof info.szSetting22) {
            why = name + " takes up to 32 characters, not " + std::to_string(bytes.size());
            return false;
        }
        // Tests the beginning only, so a longer text that starts with the marker is refused too.
        if (bytes.rfind("__CamIgnore", 0) == 0) {
            why = "the text __CamIgnore means 'leave alone' and cannot be written";
            return false;
        }
        // Clears the tail, so that a shorter text does not keep the end of an earlier one.
        std::memset(info.szSetting22, 0, sizeof info.szSetting22);
        std::memcpy(info.szSetting22, bytes.data(), bytes.size());
        return true;
    }
    long long v = 0;
    if (!ParseNumber(value, v)) {
        why = name + "=" + value + ": not a number";
        return false;
    }
    // The table's range for setting3 is 0 to 125000, and this cuts out the gap: 0 and 100 pass, 50
    // does not.
    const bool inRange =
        v >= spec->llLow && v <= spec->llHigh && !(name == "setting3" && v > 0 && v < 100);
    // -1 is refused even inside the range, since in the record it would read as "not staged" and
    // the request would be lost silently.
    if (!inRange || v == -1) {
        why = name + "=" + value + " is out of range: " + name + " takes " + spec->szAllowed;
        return false;
    }
    if (name == "setting1") {
        // The union of the values for all classes, since the class is not known yet. 255 is
        // accepted as well, and CheckForClass lets it through for every class.
        static const long long allowed[] = {0, 1, 2, 3, 4, 5, 255};
        bool known = false;
        for (long long a : allowed) known = known || a == v;
        if (!known) {
            why = name + "=" + value + " is out of range: " + name + " takes " + spec->szAllowed;
            return false;
        }
    }
    if (name == "setting1") info.nSetting1 = static_cast<int16_t>(v);
    if (name == "setting2") info.lSetting2 = static_cast<int32_t>(v);
    if (name == "setting3") info.lSetting3 = static_cast<int32_t>(v);
    if (name == "setting6") info.nSetting6 = static_cast<int16_t>(v);
    if (name == "setting7") info.nSetting7 = static_cast<int16_t>(v);
    if (name == "setting33") info.nSetting33 = static_cast<int16_t>(v);
    if (name == "setting71") {
        info.nSetting71 = static_cast<int16_t>(v);
        // Marks the record as the size that includes setting71; CheckForClass looks at that field
        // only when nSize has this value.
        info.nSize = LMR_CAMERAINFO_SIZE;
    }
    return true;
}

// CheckForClass both prints this list and searches it, so the ", " separators are part of the
// contract.
std::string Setting1Values(int cameraClass) {
    if (cameraClass == 0 || cameraClass == 1) return "0, 1, 2";
    if (cameraClass == 2 || cameraClass == 3 || cameraClass == 550) return "1, 3, 4";
    return "1, 3, 4, 5";
}

bool CheckForClass(const tagCAMERAINFO& staged, int cameraClass, std::string& why) {
    if (staged.nSetting1 != -1 && staged.nSetting1 != 255) {
        const std::string values = Setting1Values(cameraClass);
        const std::string v = std::to_string(staged.nSetting1);
        // Wrapping the list and the value in separators makes only whole entries match. For class
        // 2 the text is ", 1, 3, 4,": " 3," is found, " 2," is not.
        if ((", " + values + ",").find(" " + v + ",") == std::string::npos) {
            why = "setting1=" + v + " is not offered by this camera (class " +
                  std::to_string(cameraClass) + " takes " + values + ")";
            return false;
        }
    }
    if (staged.nSize == LMR_CAMERAINFO_SIZE && staged.nSetting71 != -1 && cameraClass != 4) {
        why = "setting71 exists only on class 4 cameras (QA70); this one is class " +
              std::to_string(cameraClass);
        return false;
    }
    return true;
}

// A text setting or an unlisted name gives 0, which looks like a real value, so SettingValue
// handles the texts first.
long SettingNumber(const tagCAMERAINFO& info, const SettingSpec& spec) {
    const std::string n = spec.szName;
    if (n == "setting1") return info.nSetting1;
    if (n == "setting2") return info.lSetting2;
    if (n == "setting3") return info.lSetting3;
    if (n == "setting6") return info.nSetting6;
    if (n == "setting7") return info.nSetting7;
    if (n == "setting16") return info.nSetting16;
    if (n == "setting33") return info.nSetting33;
    if (n == "setting71") return info.nSetting71;
    return 0;
}

static std::string Quoted(const std::string& text) {
    std::string quoted(1, '"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

// Texts come back in quotes, so an empty one is still visible and differs from a number.
std::string SettingValue(const tagCAMERAINFO& info, const SettingSpec& spec) {
    const std::string n = spec.szName;
    if (n == "setting22") return Quoted(FieldText(info.szSetting22, sizeof info.szSetting22));
    if (n == "setting26") return Quoted(FieldText(info.szSetting26, sizeof info.szSetting26));
    return std::to_string(SettingNumber(info, spec));
}

// 550 and 255 are class numbers too. Setting1Values groups 550 with classes 2 and 3, while 255
// gets the longer list.
std::string DescribeClass(int cameraClass) {
    switch (cameraClass) {
        case 0:
            return "QA9: erases only the last picture, or all at once";
        case 1:
            return "QA27: erases one picture or all at once";
        case 2:
            return "QA48: erases pictures one by one";
        case 3:
            return "QA64: erases pictures one by one";
        case 4:
            return "QA70 or an upload file type: erases pictures one by one, has setting71";
        case 550:
            return "QA31: erases pictures one by one, checked by its maker name";
        case 255:
            return "QA57 or a type not known here, checked by its maker name";
        default:
            return "not a known class";
    }
}

}  // namespace lmr_cli

/*
 * Opens and closes the one camera connection a run uses, and turns library return codes into
 * messages and report entries. A command passes each return code through Check, which hands
 * anything but LMR_OK to Fail; that marks the run failed, and once the camera has stopped
 * answering it sets bEnded so that later failures stay silent. Open leaves the port it found in
 * the run, where PortLabel reads it for output. The camera class is read on first use and kept.
 * The number parsers work on text alone and need no connection.
 */
#include "camera_run.h"

#include <cstdio>
#include <cstring>

#include "failure_kinds.h"
#include "port_search.h"
#include "return_code_names.h"

namespace lmr_cli {

void CameraRun::Fail(const std::string& what, int16_t rc) {
    Fail(what, rc, LastCause());
}

// Marks the run failed even when it stays silent after bEnded. The cause comes in by value because
// it may be replaced or filled in here before it is reported.
void CameraRun::Fail(const std::string& what, int16_t rc, std::string cause) {
    bFailed = true;
    if (bEnded) return;
    if (CameraStoppedAnswering(rc)) {
        bEnded = true;
        const std::string where = nOf > 0 ? strBatch : what;
        cause = "the camera stopped answering";
        // Inside a batch the message names the batch and the position reached, such as "the camera
        // stopped answering during picture 3 of 8", in place of the single step that failed.
        if (nOf > 0)
            cause += " during picture " + std::to_string(nCurrent) + " of " + std::to_string(nOf);
        report.NoteError(FailureText(where, rc, cause));
        ReportFailure(where, rc, cause);
        return;
    }
    if (rc == LMR_ERR_BAD_PICTURE && cause.empty()) {
        // Say what the camera holds: numbers follow positions and shift.
        const int16_t count = LMR_GetNumberPicturesTaken();
        if (count >= 0)
            cause = "no such picture: the camera holds " + std::to_string(count) + " picture(s)";
    }
    report.NoteError(FailureText(what, rc, cause));
    ReportFailure(what, rc, cause);
}

void CameraRun::Problem(const std::string& what, const std::string& why) {
    ReportProblem(what, why);
    report.NoteError(what + ": " + why);
    bFailed = true;
}

bool CameraRun::Check(const std::string& what, int16_t rc) {
    if (rc == LMR_OK) return true;
    Fail(what, rc);
    return false;
}

bool CameraRun::Open() {
    if (bOpen) return true;
    if (port.nNumber == 0 && port.device.empty()) {
        const SearchOutcome found = OpenBySearch(lBaud);
        if (found.nResult != LMR_OK) {
            ReportFailure("opening the camera", found.nResult, found.why);
            bFailed = true;
            return false;
        }
        std::fprintf(stderr, "lmr: camera found on %s\n", found.device.c_str());
        // A real device path is kept so that PortLabel shows it. A name starting with "COM" is not
        // stored, and the label is then built from the port number.
        if (found.device.rfind("COM", 0) != 0) port.device = found.device;
        bOpen = true;
        return true;
    }
    BindPort(port);
    const int16_t rc = LMR_OpenCamera(static_cast<int16_t>(port.nNumber), lBaud);
    if (rc != LMR_OK) {
        // Taken at once, because the second attempt below makes library calls that can replace the
        // last cause.
        std::string cause = LastCause();
        // Runs only when a speed was asked for and refused. Speed 0 lets the library choose; if
        // 115200 was refused and the camera then connects at 57600, that lower figure is added to
        // the message. This connection only serves the question and is closed again, so Open still
        // fails.
        if (lBaud != 0 && port.nNumber != 0 && cause.find("did not take") != std::string::npos) {
            // Say what the camera does take: the automatic search finds it.
            if (LMR_OpenCamera(static_cast<int16_t>(port.nNumber), 0) == LMR_OK) {
                tagCONNECTIONINFO conn{};
                conn.nSize = sizeof conn;
                if (LMR_GetConnectionInfo(&conn) == LMR_OK && conn.lBaudRate < lBaud)
                    cause += "; the camera's top speed is " + std::to_string(conn.lBaudRate);
                LMR_CloseCamera();
            }
        }
        if (PermissionDenied())
            cause +=
                "; " + PermissionHint(port.device.empty() ? ComDevice(port.nNumber) : port.device);
        ReportFailure("opening the camera", rc, cause);
        bFailed = true;
        return false;
    }
    bOpen = true;
    return true;
}

void CameraRun::Close() {
    if (!bOpen) return;
    // Cleared before the library is called, so a second Close does nothing, even after a failed
    // one.
    bOpen = false;
    // A connection the library closed when the camera stopped answering.
    if (LMR_IsCameraOpen() != 1) return;
    const int16_t rc = LMR_CloseCamera();
    if (rc != LMR_OK) Fail("closing the camera", rc);
}

int CameraRun::CameraClass() {
    if (nClass >= 0) return nClass;
    tagCAMERAINFO info;
    // Fills every number with -1 and both texts with the ignore marker, which leaves those
    // settings out of the request. Only nCameraClass is set to 0, the value that asks for a field.
    std::memset(&info, 0xFF, sizeof info);
    std::strcpy(info.szSetting22, "__CamIgnore");
    std::strcpy(info.szSetting26, "__CamIgnore");
    info.nSize = LMR_CAMERAINFO_SIZE_SHORT;
    info.nCameraClass = 0;
    // A failed read is kept as 255, so the camera is not asked again and callers get a class code
    // either way.
    nClass = LMR_GetCameraInfo(&info) == LMR_OK ? info.nCameraClass : 255;
    return nClass;
}

std::string CameraRun::PortLabel(int number) const {
    if (!port.device.empty()) return port.device;
    return "COM" + std::to_string(number);
}

bool ParseInt(const std::string& s, long low, long high, long& out) {
    // Twelve characters at most keep the sum far inside a long long, so the loop needs no overflow
    // check.
    if (s.empty() || s.size() > 12) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    long long v = 0;
    for (size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        v = v * 10 + (s[k] - '0');
    }
    if (i == 1) v = -v;
    // out is written only after this test, so a caller's value survives a refused text.
    if (v < low || v > high) return false;
    out = static_cast<long>(v);
    return true;
}

// "1 3 5-9" into picture numbers, each 0 to 32767.
bool ParsePictures(const std::vector<std::string>& items, std::vector<int>& out, std::string& why) {
    for (const std::string& item : items) {
        // The search starts at the second character, so a leading minus is not taken for a range:
        // "-5" is parsed as one number and refused as below 0. In "5-9" the dash is at 1, giving 5
        // and 9, and the loop below adds 5, 6, 7, 8 and 9.
        const size_t dash = item.find('-', 1);
        long a = 0, b = 0;
        if (dash == std::string::npos) {
            if (!ParseInt(item, 0, 32767, a)) {
                why = "'" + item + "' is not a picture number (0 to 32767)";
                return false;
            }
            b = a;
        } else if (!ParseInt(item.substr(0, dash), 0, 32767, a) ||
                   !ParseInt(item.substr(dash + 1), 0, 32767, b) || b < a) {
            why = "'" + item + "' is not a range of pictures (like 5-9, numbers 0 to 32767)";
            return false;
        }
        // Adds to what out already holds, and pictures from earlier items stay there when a later
        // item is refused.
        for (long n = a; n <= b; ++n) out.push_back(static_cast<int>(n));
    }
    return true;
}

tagCAMERAINFO RequestAllSettings() {
    tagCAMERAINFO info;
    std::memset(&info, 0, sizeof info);
    info.nSize = LMR_CAMERAINFO_SIZE;  // zero in every field asks for it
    return info;
}

}  // namespace lmr_cli

// The one way every internal layer says whether it worked, and if not, why.
//
// A Status is either ok or carries a cause: what was being done, why it failed
// (an OS error number, an engine reason, a protocol fault), where (a path or a
// port), and optionally the specified return code the failing layer already
// knows (for example -101 for a missing upload file). Exports map a Status to
// their return code in one place (src/api/) and keep the cause for the caller
// that asks for it (LastFailure below).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace lmr {

// What kind of failure it was; the text says the rest.
enum class Fault : std::uint8_t {
    None = 0,
    Os,           // an operating-system call failed: osError holds its number
    BadArgument,  // the caller passed something the call cannot take
    NotFound,     // a file, picture or port that is not there
    Unsupported,  // valid input this system does not handle (12-bit samples)
    Corrupt,      // input that is damaged or not what it claims to be
    Truncated,    // input that ends early
    Protocol,     // the camera answered with something the protocol forbids
    NoAnswer,     // the camera did not answer in time
    Refused,      // the camera or the OS said no (protected picture, busy port)
    Cancelled,    // a progress callback asked to stop
    NoMemory,     // an allocation failed
    Internal,     // a state the code should never reach
};

class [[nodiscard]] Status {
  public:
    // The success value.
    Status() = default;
    // A copy holds a copy of the cause, so that no two statuses share one.
    Status(const Status& other) { *this = other; }
    Status& operator=(const Status& other) {
        if (this != &other) {
            fault_ = other.fault_;
            hasResult_ = other.hasResult_;
            result_ = other.result_;
            osError_ = other.osError_;
            reason_ = other.reason_;
            where_ = other.where_;
            cause_.reset(other.cause_ != nullptr ? new Status(*other.cause_) : nullptr);
        }
        return *this;
    }
    Status(Status&&) noexcept = default;
    Status& operator=(Status&&) noexcept = default;
    ~Status() = default;
    static Status Ok() { return Status(); }

    // A failure of the given kind, with a short text in the system's words
    // ("progressive scans are not supported") and where it happened.
    static Status Fail(Fault fault, std::string reason, std::string where = {}) {
        Status s;
        s.fault_ = fault == Fault::None ? Fault::Internal : fault;
        s.reason_ = std::move(reason);
        s.where_ = std::move(where);
        return s;
    }
    // An OS call that failed with error number `err` (errno, or GetLastError).
    static Status Os(std::uint32_t err, std::string reason, std::string where = {}) {
        Status s = Fail(Fault::Os, std::move(reason), std::move(where));
        s.osError_ = err;
        return s;
    }

    // A device or file that was there and went away (NotFound), with the OS
    // error that told it.
    static Status Gone(std::uint32_t err, std::string reason, std::string where = {}) {
        Status s = Fail(Fault::NotFound, std::move(reason), std::move(where));
        s.osError_ = err;
        return s;
    }

    bool ok() const { return fault_ == Fault::None; }
    explicit operator bool() const { return ok(); }

    Fault fault() const { return fault_; }
    std::uint32_t osError() const { return osError_; }
    const std::string& reason() const { return reason_; }
    const std::string& where() const { return where_; }

    // The specified return code the failing layer chose, or `fallback` when it
    // chose none. Only meaningful on a failure.
    int ResultOr(int fallback) const { return hasResult_ ? result_ : fallback; }
    bool hasResult() const { return hasResult_; }
    // Attaches the specified return code; keeps a code attached further down.
    Status& WithResult(int result) & {
        if (!hasResult_ && !ok()) {
            result_ = result;
            hasResult_ = true;
        }
        return *this;
    }
    Status&& WithResult(int result) && { return std::move(WithResult(result)); }
    // Overrides any code attached further down.
    Status&& ReplaceResult(int result) && {
        if (!ok()) {
            result_ = result;
            hasResult_ = true;
        }
        return std::move(*this);
    }
    // The failure this one happened because of, kept whole (its kind, OS
    // error and place) rather than folded into the text: a reconnection that
    // failed says the camera stopped answering, because the reopening failed.
    Status&& Because(Status cause) && {
        if (!ok() && !cause.ok()) cause_ = std::make_unique<Status>(std::move(cause));
        return std::move(*this);
    }
    // Null when the failure has no cause of its own.
    const Status* cause() const { return cause_.get(); }
    // The OS error number of this failure or, when it has none, of the
    // nearest cause that has one; 0 when none does.
    std::uint32_t RootOsError() const;

    // Names the place when the failing layer did not know it.
    Status&& At(std::string where) && {
        if (!ok() && where_.empty()) where_ = std::move(where);
        return std::move(*this);
    }

    // The same failure in the caller's words: the kind and the OS error stay,
    // the reason and the place are the caller's.
    Status Restated(std::string reason, std::string where) const {
        Status s = Fail(fault_, std::move(reason), std::move(where));
        s.osError_ = osError_;
        return s;
    }

    // One line for a person: "<where>: <reason>[: <OS text>][: <cause>]".
    std::string Describe() const;

  private:
    Fault fault_ = Fault::None;
    bool hasResult_ = false;
    int result_ = 0;
    std::uint32_t osError_ = 0;
    std::string reason_;
    std::string where_;
    std::unique_ptr<Status> cause_;
};

// Returns early from the enclosing function with the failure, if it is one.
#define LMR_TRY(expr)                                      \
    do {                                                   \
        ::lmr::Status lmr_try_status_ = (expr);            \
        if (!lmr_try_status_.ok()) return lmr_try_status_; \
    } while (0)

// The cause of the last failed export on this thread. Set by the export
// barrier (src/api/), cleared by an export that succeeds.
const Status& LastFailure();
void SetLastFailure(Status status);
void ClearLastFailure() noexcept;

// What the last conversion on this thread noticed although it succeeded
// (damaged data decoded all the same); ok() when it noticed nothing.
const Status& LastWarning();
void SetLastWarning(Status status);
void ClearLastWarning();

}  // namespace lmr

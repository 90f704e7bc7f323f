// The one place the system drives the JPEG library's decompressor from: the
// decompression object with its error manager, and the calls into the
// library run so that an error of the library ends the call, not the process.
//
// The library's error hook must never return to the library; it jumps back
// to the Run that called into it. An exception could not be relied upon to
// cross the library's C frames on every platform we build for, while this
// way out is the one the library itself provides for. A step given to Run
// therefore holds no object with a destructor across a call into the
// library, and a hook that ends a call (Abort) keeps what it has to say in
// an object that outlives the call.
#ifndef LMR_CONVERT_JPEG_DECOMPRESSION_H
#define LMR_CONVERT_JPEG_DECOMPRESSION_H

#include <csetjmp>
#include <cstdio>
#include <string>

// clang-format off
#include <jpeglib.h>
// clang-format on

class CJpegDecompression {
  public:
    // With bStopAtWarning, a warning of the library (damaged data it would
    // decode all the same) ends the call like an error; otherwise warnings
    // are counted and the first one kept.
    explicit CJpegDecompression(bool bStopAtWarning = false);
    CJpegDecompression(const CJpegDecompression&) = delete;
    CJpegDecompression& operator=(const CJpegDecompression&) = delete;
    ~CJpegDecompression();

    // jpeg_create_decompress; false when the library could not (ErrorText).
    bool Create();
    bool Created() const { return m_bCreated; }
    // jpeg_destroy_decompress, when created.
    void Destroy();

    jpeg_decompress_struct* Info() { return &m_info; }
    // The object a hook of the caller's finds (From).
    void* pUser = nullptr;
    static CJpegDecompression* From(j_common_ptr info);
    static CJpegDecompression* From(j_decompress_ptr info);

    // Runs `step`, which calls into the library: true when it ran through,
    // false when the library's error (or a hook's Abort) ended it.
    template <class Step>
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    bool
    Run(Step&& step) {
        m_bTooLittleData = false;
        if (setjmp(m_jump) != 0) {
            m_bEnded = true;
            return false;
        }
        step();
        return true;
    }
    // Ends the running call from a hook of the caller's.
    [[noreturn]] void Abort();

    // A call ended early since Create: the object must not be finished.
    bool Ended() const {
        return m_bEnded;
    }
    // The last call was ended only by the library's complaint that rows were
    // left unread, which is no failure.
    bool EndedOnTooLittleData() const {
        return m_bTooLittleData;
    }
    // The library's words for the error that ended the last call; empty
    // when a hook ended it or for the complaint about unread rows.
    const std::string& ErrorText() const {
        return m_errorText;
    }
    int Warnings() const {
        return m_nWarnings;
    }
    const std::string& FirstWarning() const {
        return m_firstWarning;
    }

  private:
    static void ErrorExit(j_common_ptr info);
    static void EmitMessage(j_common_ptr info, int level);
    static void OutputMessage(j_common_ptr info);

    jpeg_decompress_struct m_info{};
    jpeg_error_mgr m_err{};
    std::jmp_buf m_jump{};
    bool m_bStopAtWarning;
    bool m_bCreated = false;
    bool m_bEnded = false;
    bool m_bTooLittleData = false;
    int m_nWarnings = 0;
    std::string m_errorText;
    std::string m_firstWarning;
};

#endif  // LMR_CONVERT_JPEG_DECOMPRESSION_H

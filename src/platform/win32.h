// The operating-system calls the library is written against: files, serial
// communications, global memory, tick count, thread priority and two text
// functions, all with their Win32 names, types, values and failure results.
//
// On Windows this is <windows.h>. Elsewhere it declares the library's own
// implementation of exactly this subset (src/platform/posix/). Where POSIX
// forces a choice, the choice is stated at the declaration. This is the only
// header through which the rest of the library reaches these areas.
#ifndef LMR_PLATFORM_WIN32_H
#define LMR_PLATFORM_WIN32_H

#include "lumora/globalmem.h"

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Every wait of the library reads the tick count through the one tick source,
// so that tests can install a virtual clock (platform/tick_source.h).
#ifdef __cplusplus
namespace lmr::platform {
unsigned int ReadTickCount();
}
#define GetTickCount() ::lmr::platform::ReadTickCount()
#endif

#else  // POSIX

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Base types. DWORD is 32 bits and LONG is a signed 32-bit value, as on
// Windows; `long` is never used for them since it is 64 bits here.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef char CHAR;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;

#define WINAPI
#define APIENTRY

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAXDWORD 0xFFFFFFFFu
#define MAXLONG 0x7FFFFFFF
#define MAX_PATH 260

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// Overlapped I/O is not offered: a non-null OVERLAPPED pointer makes the call
// fail with ERROR_INVALID_PARAMETER.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// ---------------------------------------------------------------------------
// Error codes (GetLastError).
#define ERROR_SUCCESS 0u
#define NO_ERROR 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_NOT_READY 21u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_LOCK_VIOLATION 33u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BROKEN_PIPE 109u
#define ERROR_DISK_FULL 112u
#define ERROR_SEM_TIMEOUT 121u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_DISCARDED 157u
#define ERROR_NOT_LOCKED 158u
#define ERROR_BUSY 170u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_DIRECTORY 267u
#define ERROR_OPERATION_ABORTED 995u
#define ERROR_IO_DEVICE 1117u
#define ERROR_DEVICE_NOT_CONNECTED 1167u
#define ERROR_UNABLE_TO_REMOVE_REPLACED 1175u
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT 1176u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

// ---------------------------------------------------------------------------
// Files.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define DELETE 0x00010000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

#define REPLACEFILE_WRITE_THROUGH 0x00000001u
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002u
#define REPLACEFILE_IGNORE_ACL_ERRORS 0x00000004u

#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u

#define FILE_NAME_NORMALIZED 0x0u
#define VOLUME_NAME_DOS 0x0u

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

typedef enum _FILE_INFO_BY_HANDLE_CLASS {
    FileBasicInfo = 0,
    FileStandardInfo = 1,
    FileNameInfo = 2,
    FileRenameInfo = 3,
    FileDispositionInfo = 4,
} FILE_INFO_BY_HANDLE_CLASS;

typedef struct _FILE_DISPOSITION_INFO {
    BYTE DeleteFile;  // BOOLEAN
} FILE_DISPOSITION_INFO;

// ---------------------------------------------------------------------------
// Serial communications.
#define CBR_110 110u
#define CBR_300 300u
#define CBR_600 600u
#define CBR_1200 1200u
#define CBR_2400 2400u
#define CBR_4800 4800u
#define CBR_9600 9600u
#define CBR_14400 14400u
#define CBR_19200 19200u
#define CBR_38400 38400u
#define CBR_56000 56000u
#define CBR_57600 57600u
#define CBR_115200 115200u
#define CBR_128000 128000u
#define CBR_256000 256000u

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02

#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

#define CE_RXOVER 0x0001u
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
#define CE_BREAK 0x0010u
#define CE_TXFULL 0x0100u

typedef struct _DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
} DCB, *LPDCB;

typedef struct _COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

typedef struct _COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
} COMSTAT, *LPCOMSTAT;

#ifdef __cplusplus
static_assert(sizeof(DCB) == 28, "DCB has the Win32 layout");
static_assert(sizeof(COMMTIMEOUTS) == 20, "COMMTIMEOUTS has the Win32 layout");
static_assert(sizeof(COMSTAT) == 12, "COMSTAT has the Win32 layout");
#endif

// ---------------------------------------------------------------------------
// Threads.
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN MAXLONG

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Errors: one value per thread, as on Windows.
DWORD GetLastError(void);
void SetLastError(DWORD error);

// ---------------------------------------------------------------------------
// Files. A HANDLE owns one file descriptor. Paths use '/' as separator.
//
// CreateFileA:
// - "COM1".."COM9" and "\\.\COMn" open a serial port (see below); every other
//   name is a file.
// - Share mode 0 takes an exclusive, non-blocking lock on the file (flock, so
//   it also holds against a second open in this process); any other share
//   mode a shared one. A conflicting open fails with ERROR_SHARING_VIOLATION.
//   The lock is taken before any truncation: CREATE_ALWAYS or
//   TRUNCATE_EXISTING on a file that another handle holds leaves it intact.
//   Share modes other than 0 are not told apart from each other.
// - A file that this call creates is never created through a symbolic link
//   at the last component of the name (O_EXCL | O_NOFOLLOW); a dangling link
//   there makes the call fail with ERROR_ACCESS_DENIED. An existing file is
//   opened through a link as usual.
// - CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with
//   GetLastError() == ERROR_ALREADY_EXISTS; CREATE_NEW on one fails with
//   ERROR_FILE_EXISTS.
// - A directory cannot be opened (ERROR_ACCESS_DENIED) unless
//   FILE_FLAG_BACKUP_SEMANTICS is given. FILE_FLAG_WRITE_THROUGH writes
//   synchronously; FILE_FLAG_OVERLAPPED fails with ERROR_INVALID_PARAMETER;
//   the other flags and the attributes are accepted and have no effect,
//   except for the one below.
// - CREATE_NEW with FILE_ATTRIBUTE_TEMPORARY and write access makes a file
//   that has no name while it is open (O_TMPFILE in the directory of `name`):
//   it gets `name` when its handle closes, unless it was marked for deletion
//   (SetFileInformationByHandle), and a process that dies leaves nothing
//   behind. The call fails with ERROR_FILE_EXISTS when something stands under
//   `name` already; CloseHandle fails with it when something came there in
//   the meantime (the file is gone then). Where the file system cannot make
//   such files, the file is created under its name as usual.
// - A FIFO opened for writing only waits for a reader, as a shell's
//   redirection does; every other open returns at once.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile);
// Files: reads until `count` bytes or the end of the file (TRUE with 0 at the
// end). Serial ports: under the port's COMMTIMEOUTS (see below).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
// Files: writes everything or fails (ERROR_DISK_FULL when the disk is full;
// `written` tells how much went out). Serial ports: see below.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
// INVALID_SET_FILE_POINTER on failure (ERROR_NEGATIVE_SEEK before the start;
// ERROR_INVALID_PARAMETER when, without `distanceHigh`, the new position does
// not fit in 32 bits). With `distanceHigh` a result of 0xFFFFFFFF is valid
// when GetLastError() is NO_ERROR.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// INVALID_FILE_SIZE on failure; with `sizeHigh` check GetLastError() as well.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL CloseHandle(HANDLE object);

// FILE_ATTRIBUTE_DIRECTORY for a directory; FILE_ATTRIBUTE_READONLY when no
// write permission bit (user, group or other) is set, whoever asks; a
// regular file also has FILE_ATTRIBUTE_ARCHIVE; a device, FIFO or socket
// FILE_ATTRIBUTE_DEVICE. Symbolic links are followed. INVALID_FILE_ATTRIBUTES
// on failure.
DWORD GetFileAttributesA(LPCSTR name);
// Only FILE_ATTRIBUTE_READONLY has an effect: set, it clears every write
// permission bit; clear, it gives the owner write permission back.
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
// Fails with ERROR_ACCESS_DENIED for a directory or a read-only file, and
// with ERROR_SHARING_VIOLATION while a handle holds the file open.
BOOL DeleteFileA(LPCSTR name);
// Never replaces an existing target (ERROR_ALREADY_EXISTS); the rename is
// atomic. Across file systems a file is copied and the source deleted.
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// MOVEFILE_REPLACE_EXISTING replaces the target atomically (a read-only target
// fails with ERROR_ACCESS_DENIED); MOVEFILE_COPY_ALLOWED permits a copy across
// file systems; MOVEFILE_WRITE_THROUGH makes the result durable before the
// call returns; MOVEFILE_DELAY_UNTIL_REBOOT fails with ERROR_INVALID_PARAMETER.
// A source that a handle holds open fails with ERROR_SHARING_VIOLATION.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
// `root` is any path on the file system to ask about (null: the current
// directory). Bytes per sector is 512 where the file system's block size is a
// multiple of it; the cluster counts are those available to the caller,
// limited to 0xFFFFFFFF as Win32 does.
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);

// FILE_TYPE_CHAR for a character device, FILE_TYPE_PIPE for a FIFO or a
// socket, FILE_TYPE_DISK for a regular file, a directory or a block device
// (whose attributes carry FILE_ATTRIBUTE_DEVICE), FILE_TYPE_UNKNOWN (with
// GetLastError() set) for a bad handle. Serial ports are FILE_TYPE_CHAR.
DWORD GetFileType(HANDLE file);
// Volume serial number and file index are the low 32 bits of the device and
// the inode number; the link count is the file's own.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
// The absolute path of the open file with every symbolic link resolved
// (flags FILE_NAME_NORMALIZED | VOLUME_NAME_DOS only). The length without the
// terminating zero; when `size` is too small, the size needed including it;
// 0 on failure (also for a temporary file that has no name yet, see below).
DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD flags);
// Times are 100-nanosecond units since 1601-01-01 UTC; the creation time is
// the time of the last status change and cannot be set (ignored).
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
// FileDispositionInfo only (the handle needs DELETE access): a file marked
// for deletion is removed when its handle closes, or when the process dies.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size);
// Replaces the regular file `replaced` by `replacement` in one rename; the
// replacement takes on the replaced file's permission bits, owner and group
// (where the process may set them) and extended attributes (ACLs included)
// first. With REPLACEFILE_IGNORE_ACL_ERRORS an owner or attribute that cannot
// be set is left out; without it the call fails, changing nothing.
// REPLACEFILE_WRITE_THROUGH makes the rename durable before the call returns.
// `backup` must be null (ERROR_INVALID_PARAMETER otherwise). A missing
// `replaced` fails with ERROR_FILE_NOT_FOUND, a read-only one with
// ERROR_ACCESS_DENIED, one that a handle holds with ERROR_SHARING_VIOLATION.
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude,
                  LPVOID reserved);
// The directory for temporary files, with a trailing '/': $TMPDIR when set,
// else /tmp. The length without the terminating zero, or the size needed.
DWORD GetTempPathA(DWORD size, LPSTR path);
DWORD GetCurrentProcessId(void);

// ---------------------------------------------------------------------------
// Serial communications.
//
// CreateFileA("COMn") opens the device named by the environment variable
// LMR_COMn, else /dev/ttyS<n-1>. The open is exclusive in every share mode
// (TIOCEXCL and an exclusive flock); a port in use fails with
// ERROR_ACCESS_DENIED, a missing one or one that is not a terminal with
// ERROR_FILE_NOT_FOUND. The line starts raw, 8N1, receiver on, modem lines
// ignored, no flow control, at the speed the device had.
//
// ReadFile follows the Win32 COMMTIMEOUTS: the interval time-out runs from
// one received byte to the next once the first has arrived; the total
// time-out is multiplier x count + constant from the start of the call (both
// 0: none); MAXDWORD interval with zero total returns at once with what is
// waiting; MAXDWORD interval and multiplier with a constant returns as soon
// as anything is there, waiting up to the constant for it. A time-out is not
// a failure: TRUE with fewer bytes. The time-outs are the device's own and
// run in real time, whatever clock GetTickCount follows.
//
// WriteFile returns when every byte has left the host (or the write total
// time-out expired: TRUE with fewer bytes), as on Windows.
BOOL GetCommState(HANDLE file, LPDCB dcb);
// Accepts 5..8 data bits, the five parities (mark and space through CMSPAR),
// one or two stop bits (1.5 with 5 data bits), and every speed that termios
// names: 110 .. 230400 and above. A speed it does not name, such as
// CBR_14400, CBR_56000, CBR_128000 or CBR_256000, fails with
// ERROR_INVALID_PARAMETER and leaves the line as it was, like a port that
// refuses the speed. fOutxCtsFlow gives hardware flow control, fOutX/fInX
// software flow control; fDtrControl and fRtsControl set the lines where
// the device has them.
BOOL SetCommState(HANDLE file, LPDCB dcb);
BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
// Fails with ERROR_INVALID_PARAMETER when all three read values are MAXDWORD.
BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL PurgeComm(HANDLE file, DWORD flags);
// `errors` receives the CE_ bits seen since the last call where the device
// counts them (0 otherwise); cbInQue and cbOutQue the bytes waiting in the
// input and output queues.
BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status);
// Queue sizes are the kernel's: accepted and ignored.
BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);

// ---------------------------------------------------------------------------
// Time and threads.
//
// Milliseconds since an arbitrary start, wrapping at 2^32, from the monotonic
// clock, or from the virtual clock a test installed (platform/tick_source.h).
DWORD GetTickCount(void);
// A pseudo-handle that means the calling thread, as on Windows.
HANDLE GetCurrentThread(void);
// The last priority set for the calling thread (THREAD_PRIORITY_NORMAL at
// first); THREAD_PRIORITY_ERROR_RETURN for a handle other than the
// pseudo-handle.
int GetThreadPriority(HANDLE thread);
// Keeps the value for the calling thread and raises the thread's scheduling
// priority for values above THREAD_PRIORITY_NORMAL where the system permits
// it; a refusal by the system does not fail the call. Values other than the
// seven THREAD_PRIORITY_ levels fail with ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE thread, int priority);

// ---------------------------------------------------------------------------
// Text.
//
// Win32 formatting: %d %i %u %x %X %c %s %% with flags '-', '0', '#', width
// and precision (also '*'), and the size prefixes 'h' (16 bits) and 'l'
// (32 bits: pass LONG or DWORD, never a 64-bit long, as on Windows). No
// floating point. At most 1023 characters are stored plus the terminating
// zero; the result is the number of characters stored, without the zero.
// A null string for %s prints "(null)".
int wsprintfA(LPSTR out, LPCSTR format, ...);
int wvsprintfA(LPSTR out, LPCSTR format, va_list args);
// 0 for a null pointer.
int lstrlenA(LPCSTR text);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32

#endif  // LMR_PLATFORM_WIN32_H

/*
 * Decides where output lands and carries data to standard output. Claiming duplicates descriptor 1
 * into g_data and then points 1 at standard error, so later prints cannot mix with the data, which
 * goes through g_data. A staged file is sent in blocks through WriteStandardOutput, which makes
 * the claim itself. The path functions work apart from this state: one follows links, the other
 * compares an extension with a table of formats.
 */
#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define LMR_DUP _dup
#define LMR_DUP2 _dup2
#define LMR_WRITE _write
#define LMR_GETPID _getpid
#else
#include <unistd.h>
#define LMR_DUP ::dup
#define LMR_DUP2 ::dup2
#define LMR_WRITE ::write
#define LMR_GETPID ::getpid
#endif

namespace lmr_cli {

namespace {

namespace fs = std::filesystem;

// Stays -1 when the duplication fails, so the next claim tries again.
int g_data = -1;  // standard output as it was, once claimed

bool SameFile(int fd, const std::string& path) {
#if defined(_WIN32)
    // No inode numbers to compare: only "-" names standard output.
    (void)fd;
    (void)path;
    return false;
#else
    // Device and inode together identify a file. stat follows links, so a link to the redirected
    // file matches too; a path that does not exist gives false.
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
#endif
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension is in lower case with its dot, as ForeignExtension looks it up. The names "JPEG"
// and "bitmap" must stay spelt as that function's wanted.
struct Format {
    const char* szExtension;
    const char* szName;
};

// Picture formats people name outputs after; what is not here is not judged.
constexpr Format kFormats[] = {
    {".jpg", "JPEG"},      {".jpeg", "JPEG"},  {".jpe", "JPEG"},    {".jfif", "JPEG"},
    {".bmp", "bitmap"},    {".dib", "bitmap"}, {".png", "PNG"},     {".gif", "GIF"},
    {".tif", "TIFF"},      {".tiff", "TIFF"},  {".webp", "WebP"},   {".ppm", "PPM"},
    {".pgm", "PGM"},       {".pbm", "PBM"},    {".pnm", "PNM"},     {".heic", "HEIC"},
    {".heif", "HEIF"},     {".avif", "AVIF"},  {".jxl", "JPEG XL"}, {".jp2", "JPEG 2000"},
    {".j2k", "JPEG 2000"}, {".ico", "icon"},   {".tga", "TGA"},     {".pcx", "PCX"},
    {".psd", "Photoshop"}, {".svg", "SVG"},    {".pdf", "PDF"},
};

}  // namespace

bool NamesStandardOutput(const std::string& target) {
    // Once claimed, these names lead to standard error: they are taken by name.
    for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"})
        if (target == name) return true;
    // After the claim descriptor 1 is standard error, so the comparison needs the duplicate.
    return SameFile(g_data >= 0 ? g_data : 1, target);
}

void ClaimStandardOutput() {
    if (g_data >= 0) return;
    // Text still in the buffer belongs to the old standard output; flushed after the switch, it
    // would land on standard error.
    std::fflush(stdout);
    g_data = LMR_DUP(1);
    if (g_data < 0) return;
#if defined(_WIN32)
    // In text mode Windows would write each newline byte as two bytes and spoil a picture.
    _setmode(g_data, _O_BINARY);
#endif
    LMR_DUP2(2, 1);
}

// Makes up a name only, no file. The process number keeps parallel runs apart and the counter
// separates the outputs of one run, as in ".lmr-stdout-1234-1" and then "-2".
std::string StandardOutputStaging() {
    static unsigned sequence = 0;
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = ".";
    return (folder /
            (".lmr-stdout-" + std::to_string(LMR_GETPID()) + "-" + std::to_string(++sequence)))
        .string();
}

bool WriteStandardOutput(const void* data, size_t size, std::string& why) {
    ClaimStandardOutput();
    if (g_data < 0) {
        why = std::string("standard output: ") + std::strerror(errno);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // Pieces of at most 1 MiB fit the unsigned count that _write takes. A pipe may accept less
        // than asked, so the loop moves on by n, not by chunk.
        const unsigned chunk = size > (1u << 20) ? (1u << 20) : static_cast<unsigned>(size);
        const auto n = LMR_WRITE(g_data, p, chunk);
        if (n < 0) {
            // A signal came before any byte was written, so the same piece is tried again.
            if (errno == EINTR) continue;
            why = std::string("standard output: ") + std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendToStandardOutput(const std::string& staged, std::string& why) {
    std::ifstream in(staged, std::ios::binary);
    bool ok = static_cast<bool>(in);
    if (!ok) why = staged + ": " + std::strerror(errno);
    char buf[65536];
    // The last read usually comes up short and sets the fail state, but its bytes still count:
    // they are written before the loop tests the stream again. An empty file sends nothing and
    // succeeds.
    while (ok && in) {
        in.read(buf, sizeof buf);
        const std::streamsize got = in.gcount();
        if (got > 0) ok = WriteStandardOutput(buf, static_cast<size_t>(got), why);
    }
    // Closed first because Windows does not remove a file that is open this way. The staged file
    // goes after a failed copy too.
    in.close();
    std::error_code ec;
    fs::remove(staged, ec);
    return ok;
}

std::string FollowLinks(const std::string& path) {
    fs::path p(path);
    std::error_code ec;
    // The limit of 40 ends a circle of links. symlink_status looks at the link itself, so a
    // dangling link is still followed to its missing target, where the loop stops.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        fs::path next = fs::read_symlink(p, ec);
        if (ec) break;
        // A link into the system's own kind (/proc/self/fd/1 -> pipe:[5]) is
        // no path: the link itself is then the way to write.
        if (next.is_relative()) {
            if (!next.empty() && next.string().find(":[") != std::string::npos) break;
            // A relative target counts from the link's own folder: out/a.jpg leading to b.jpg
            // gives out/b.jpg.
            next = p.parent_path() / next;
        }
        p = next;
    }
    return p.string();
}

std::string ForeignExtension(const std::string& path, OutputKind kind) {
    // Lower case makes "photo.JPG" match ".jpg": accepted for a JPEG output, refused for a bitmap.
    const std::string ext = Lower(fs::path(path).extension().string());
    const char* wanted = kind == OutputKind::Jpeg ? "JPEG" : "bitmap";
    for (const Format& f : kFormats) {
        if (ext != f.szExtension) continue;
        if (std::strcmp(f.szName, wanted) == 0) return std::string();
        return path + " names a picture of another format (" + f.szName + "), but this writes " +
               (kind == OutputKind::Jpeg ? "a JPEG picture (.jpg)" : "a Windows bitmap (.bmp)");
    }
    return std::string();
}

}  // namespace lmr_cli

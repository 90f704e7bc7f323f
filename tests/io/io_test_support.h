// Test support: a private temporary directory and small file utilities.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// A private directory in the system's temporary folder, removed with
// everything in it.
class TempDir {
  public:
    TempDir() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path made = base / ("lmr_io_" + std::to_string(seed()));
            if (std::filesystem::create_directory(made, ec)) path_ = made.string();
        }
    }
    ~TempDir() {
        std::error_code ec;
        if (path_.empty()) return;
        if (std::filesystem::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1)) return;
        // Windows deletes no read-only file: make every one writable, then again.
        std::error_code ignored;
        for (std::filesystem::recursive_directory_iterator it(path_, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Bytes whose value tells their position (modulo 251, so runs do not repeat at
// power-of-two distances).
inline std::vector<uint8_t> Pattern(size_t n, unsigned salt = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i + salt) % 251);
    return v;
}

// False also for a name the system cannot look up (too long, for one).
inline bool FileExists(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(name, ec);
}

// The file's length without opening it, so that it can be asked while the
// file is held open without sharing; -1 when there is no such file.
inline std::intmax_t FileLength(const std::string& name) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(name, ec);
    return ec ? -1 : static_cast<std::intmax_t>(size);
}

// The results of the file classes' operations as values, for tables of cases.
// A failed seek, position or length gives kNoPosition.
inline constexpr unsigned kNoPosition = 0xFFFFFFFFu;

template <class File>
unsigned SeekTo(File& file, int32_t offset, unsigned origin) {
    unsigned position = 0;
    return file.Seek(offset, origin, &position).ok() ? position : kNoPosition;
}

template <class File>
unsigned PositionOf(File& file) {
    unsigned position = 0;
    return file.GetPosition(&position).ok() ? position : kNoPosition;
}

template <class File>
unsigned LengthOf(File& file) {
    unsigned length = 0;
    return file.GetLength(&length).ok() ? length : kNoPosition;
}

// The bytes read; 0 also on failure.
template <class File>
unsigned ReadCount(File& file, void* buffer, unsigned count) {
    unsigned got = 0;
    static_cast<void>(file.Read(buffer, count, &got));
    return got;
}

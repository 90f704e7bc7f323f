/*
 * Turns JPEG data into stored pictures and manages them by number. Files and added pictures pass
 * through AdoptJpeg(), which yields the picture and its thumbnail object, while the samples arrive
 * already assembled. A number is a position in the vector plus one, so erasing a picture renumbers
 * those after it; number 0 is the separately held picture. Lookups go through Find(), whose
 * pointers hold only until the store is changed.
 */
#include "camsim/picture_store.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "camsim/jpeg_codec.h"

namespace lmr::camsim {

namespace {

// A plain byte search, because segment data may contain NULs. Writing the bound as i + n <= size
// avoids an unsigned wrap when the data is shorter than the text.
bool HasInfoText(const uint8_t* data, size_t size) {
    static const char kText[] = "[picture info]";
    const size_t n = sizeof kText - 1;
    for (size_t i = 0; i + n <= size; ++i)
        if (std::memcmp(data + i, kText, n) == 0) return true;
    return false;
}

// The embedded JFXX JPEG thumbnail, SOI to EOI, or nothing.
std::vector<uint8_t> EmbeddedThumbnail(const std::vector<uint8_t>& jpeg,
                                       const std::vector<JpegSegment>& segments) {
    for (const JpegSegment& s : segments) {
        // nSize includes the four bytes of marker and length. The minimum of 14 covers those, the
        // five-byte identifier, the format code and four bytes of thumbnail.
        if (s.marker != 0xE0 || s.nSize < 14) continue;
        const uint8_t* body = &jpeg[s.nOffset + 4];
        if (std::memcmp(body, "JFXX\0", 5) != 0 || body[5] != 0x10) continue;
        // Skips marker (2), length (2), "JFXX" with its NUL (5) and the code 0x10 for a JPEG
        // thumbnail (1), ten bytes in all.
        std::vector<uint8_t> thumb(jpeg.begin() + static_cast<long>(s.nOffset) + 10,
                                   jpeg.begin() + static_cast<long>(s.nOffset + s.nSize));
        size_t eoi = 0;
        // The first JPEG thumbnail segment decides. If it is damaged the result is empty, and
        // AdoptJpeg() makes a new thumbnail from the picture.
        if (thumb.size() < 4 || thumb[0] != 0xFF || thumb[1] != 0xD8 ||
            !EndsWithEoi(thumb.data(), thumb.size(), &eoi))
            return {};
        // eoi is the offset of the end marker's first byte, so 3000 keeps 3002 bytes and drops any
        // padding behind it.
        thumb.resize(eoi + 2);
        return thumb;
    }
    return {};
}

// Decodes the picture at a reduced size, scales that to exactly tw x th and compresses it again.
// An empty result counts as failure.
bool MakeThumbnail(const std::vector<uint8_t>& jpeg, const std::string& type, int width, int height,
                   std::vector<uint8_t>* thumb, std::string* error) {
    int tw = 80, th = 60;
    ThumbnailSizeFor(type, width, height, &tw, &th);
    RgbImage small;
    if (!DecompressSmall(jpeg.data(), jpeg.size(), tw, th, &small, error)) return false;
    *thumb = CompressRgb(Resize(small, tw, th), 75, false, 0);
    return !thumb->empty();
}

// Also matches a picture turned on its side: where a code stands for 1280 x 960, 960 x 1280 gets
// that code as well. A size that matches none is reported as 2.
int ResolutionForSize(const std::string& type, int width, int height) {
    for (int r : {1, 2, 34}) {
        int w = 0, h = 0;
        ImageSizeFor(type, r, &w, &h);
        if ((w == width && h == height) || (w == height && h == width)) return r;
    }
    return 2;
}

}  // namespace

// Writes to *out only once everything has succeeded, so a failure leaves it untouched. Setting
// sOrigin is left to the caller.
bool AdoptJpeg(const std::vector<uint8_t>& jpeg, const AdoptContext& context, StoredPicture* out,
               std::string* error) {
    std::vector<JpegSegment> segments;
    int width = 0, height = 0;
    size_t eoi = 0;
    if (!ListSegments(jpeg.data(), jpeg.size(), &segments) ||
        !FrameSize(jpeg.data(), jpeg.size(), &width, &height)) {
        if (error) *error = "not a JPEG stream";
        return false;
    }
    if (!EndsWithEoi(jpeg.data(), jpeg.size(), &eoi)) {
        if (error) *error = "the JPEG stream has no end of image";
        return false;
    }
    const JpegSegment* block = nullptr;
    for (const JpegSegment& s : segments)
        if (s.marker == 0xEC && HasInfoText(&jpeg[s.nOffset], s.nSize)) {
            block = &s;
            break;
        }

    if (block) {
        std::vector<uint8_t> segment(
            jpeg.begin() + static_cast<long>(block->nOffset),
            jpeg.begin() + static_cast<long>(block->nOffset + block->nSize));
        std::vector<uint8_t> thumb = EmbeddedThumbnail(jpeg, segments);
        if (thumb.empty() &&
            !MakeThumbnail(jpeg, context.sCameraType, width, height, &thumb, error))
            return false;
        out->picture = jpeg;
        // The thumbnail object gets the picture's own segment, so both carry the same values and
        // SetProtected() can patch both.
        out->thumbnail = MakeThumbnailObject(segment, thumb);
        out->bProtected = false;
        return true;
    }

    std::vector<uint8_t> thumb;
    if (!MakeThumbnail(jpeg, context.sCameraType, width, height, &thumb, error)) return false;
    PictureInfoFields info;
    info.sType = context.sCameraType;
    info.sSerial = context.sSerial;
    info.sVersion = context.sVersion;
    info.sID = context.sID;
    info.lTimeDate = context.lTimeDate;
    // Taken from the frame header, so ImageSize states the real pixel size.
    info.lWidth = width;
    info.lHeight = height;
    info.lResolution = ResolutionForSize(context.sCameraType, width, height);
    CameraPicture assembled = AssembleCameraPicture(jpeg, thumb, info, context.eForm);
    // An empty picture is how AssembleCameraPicture() reports failure here.
    if (assembled.picture.empty()) {
        if (error) *error = "cannot place the picture-information block";
        return false;
    }
    out->picture = std::move(assembled.picture);
    out->thumbnail = std::move(assembled.thumbnail);
    out->bProtected = false;
    return true;
}

CPictureStore CPictureStore::Samples(const std::string& cameraType, int count) {
    CPictureStore store;
    for (CameraPicture& p : DefaultSamples(cameraType, count)) {
        StoredPicture s;
        s.picture = std::move(p.picture);
        s.thumbnail = std::move(p.thumbnail);
        s.sOrigin = "sample";
        store.Add(std::move(s));
    }
    return store;
}

// Appends to the pictures already in the store. The result tells whether the folder could be read,
// not whether any file was accepted.
bool CPictureStore::LoadDirectory(const std::string& directory, const AdoptContext& context,
                                  std::string* error, std::vector<std::string>* skipped) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        if (error) *error = "not a directory: " + directory;
        return false;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        std::string ext = entry.path().extension().string();
        // The cast to unsigned char matters: tolower() is undefined for negative values, which a
        // plain char can hold in a non-ASCII name.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".jpg" || ext == ".jpeg") files.push_back(entry.path());
    }
    if (ec) {
        if (error) *error = "cannot read " + directory + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified, so sorting is what makes picture numbers repeatable. The
    // comparison is by character: img10.jpg comes before img2.jpg.
    std::sort(files.begin(), files.end());
    int index = 0;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        AdoptContext c = context;
        // The index counts files tried, not files accepted. If the second of three is refused,
        // pictures 1 and 2 carry the IDs FILE1 and FILE3.
        if (c.sID.empty()) c.sID = "FILE" + std::to_string(++index);
        std::string why;
        StoredPicture picture;
        if (!in.bad() && AdoptJpeg(data, c, &picture, &why)) {
            picture.sOrigin = path.filename().string();
            Add(std::move(picture));
        } else if (skipped) {
            skipped->push_back(path.filename().string() + ": " + why);
        }
    }
    return true;
}

bool CPictureStore::AddJpeg(const std::vector<uint8_t>& jpeg, const AdoptContext& context,
                            std::string* error) {
    StoredPicture picture;
    if (!AdoptJpeg(jpeg, context, &picture, error)) return false;
    picture.sOrigin = "added";
    Add(std::move(picture));
    return true;
}

const StoredPicture* CPictureStore::Find(int n) const {
    if (n == 0) return zero_ ? &*zero_ : nullptr;
    if (n < 1 || static_cast<size_t>(n) > pictures_.size()) return nullptr;
    return &pictures_[static_cast<size_t>(n) - 1];
}

StoredPicture* CPictureStore::Find(int n) {
    // The const_cast is valid because this overload is only called on a store that is not const.
    return const_cast<StoredPicture*>(static_cast<const CPictureStore*>(this)->Find(n));
}

// Later pictures move down: after Erase(2), the former picture 3 is picture 2. Protection also
// covers the held picture 0.
bool CPictureStore::Erase(int n) {
    StoredPicture* p = Find(n);
    if (!p || p->bProtected) return false;
    if (n == 0)
        zero_.reset();
    else
        pictures_.erase(pictures_.begin() + (n - 1));
    return true;
}

// Leaves picture 0 alone. The protected pictures keep their order but are renumbered from 1.
int CPictureStore::EraseAll() {
    size_t before = pictures_.size();
    pictures_.erase(std::remove_if(pictures_.begin(), pictures_.end(),
                                   [](const StoredPicture& p) { return !p.bProtected; }),
                    pictures_.end());
    return static_cast<int>(before - pictures_.size());
}

bool CPictureStore::SetProtected(int n, bool on) {
    StoredPicture* p = Find(n);
    if (!p) return false;
    // This flag is what the erase methods check. The patches below may find no digit to change,
    // and the flag holds regardless.
    p->bProtected = on;
    // The camera keeps the block's Protect value in step with the flag.
    PatchProtect(p->picture, on);
    PatchProtect(p->thumbnail, on);
    return true;
}

int CPictureStore::Remaining() const {
    // Subtracts as signed int, because a loaded folder may exceed the capacity: 50 pictures with
    // room for 40 give 0, not a huge number. Picture 0 is not counted.
    int left = nCapacity_ - static_cast<int>(pictures_.size());
    return left > 0 ? left : 0;
}

bool CPictureStore::SavePicture(int n, const std::string& path, std::string* error) const {
    const StoredPicture* p = Find(n);
    if (!p) {
        if (error) *error = "no picture " + std::to_string(n);
        return false;
    }
    // Written under a temporary name and renamed afterwards, so a reader never sees a half-written
    // file at the final path.
    std::string part = path + ".part";
    {
        // The enclosing block closes the stream before the rename.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(p->picture.data()),
                  static_cast<std::streamsize>(p->picture.size()));
        if (!out) {
            if (error) *error = "cannot write " + part;
            std::filesystem::remove(part);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        // The message must be built before remove() reuses ec.
        if (error) *error = "cannot rename " + part + ": " + ec.message();
        std::filesystem::remove(part, ec);
        return false;
    }
    return true;
}

}  // namespace lmr::camsim

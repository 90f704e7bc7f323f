// The camera's picture store: numbered pictures (1 = first), each a JPEG file
// image with its picture-information block and the thumbnail object that
// carries the same block; the protection flags; the picture held as
// picture 0 after a capture with a nonzero mode; the room left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camsim/picture_info_block.h"
#include "camsim/sample_pictures.h"

namespace lmr::camsim {

struct StoredPicture {
    std::vector<uint8_t> picture;
    std::vector<uint8_t> thumbnail;
    bool bProtected = false;
    std::string sOrigin;  // file name, "sample", "capture" or "upload"
};

// What the camera writes into the block of a picture that arrives without one.
struct AdoptContext {
    std::string sCameraType = "QA64";
    std::string sSerial = "00000000";
    std::string sVersion = "1.20";
    std::string sID;
    int32_t lTimeDate = 0;
    InfoForm eForm = InfoForm::kFixed;
};

// Turns any baseline JPEG into the stored form. A picture with a block keeps
// its bytes; its thumbnail object is the embedded JFXX JPEG thumbnail when
// there is one, else a new one decoded from the picture. A picture without a
// block gets one (and an embedded thumbnail). False for data that is not a
// JPEG stream libjpeg can read.
bool AdoptJpeg(const std::vector<uint8_t>& jpeg, const AdoptContext& context, StoredPicture* out,
               std::string* error);

class CPictureStore {
  public:
    CPictureStore() = default;

    // The camera's default pictures for its type.
    static CPictureStore Samples(const std::string& cameraType, int count = 3);

    // Every *.jpg / *.jpeg of the folder, in name order. Files that cannot
    // be adopted are skipped and named in *skipped.
    bool LoadDirectory(const std::string& directory, const AdoptContext& context,
                       std::string* error, std::vector<std::string>* skipped = nullptr);

    void Add(StoredPicture picture) { pictures_.push_back(std::move(picture)); }
    bool AddJpeg(const std::vector<uint8_t>& jpeg, const AdoptContext& context,
                 std::string* error = nullptr);

    size_t Count() const { return pictures_.size(); }
    // Picture n, 1 to Count(); 0 is the held picture when there is one.
    const StoredPicture* Find(int n) const;
    StoredPicture* Find(int n);

    // False for a number not in the store or a protected picture.
    bool Erase(int n);
    // Erases every unprotected picture; the number erased.
    int EraseAll();
    bool SetProtected(int n, bool on);

    void HoldPictureZero(StoredPicture picture) { zero_ = std::move(picture); }
    bool HasPictureZero() const { return zero_.has_value(); }
    void DropPictureZero() { zero_.reset(); }

    void SetCapacity(int capacity) { nCapacity_ = capacity; }
    int Capacity() const { return nCapacity_; }
    int Remaining() const;

    // Writes picture n to the file (for saving uploads).
    bool SavePicture(int n, const std::string& path, std::string* error) const;

  private:
    std::vector<StoredPicture> pictures_;
    std::optional<StoredPicture> zero_;
    int nCapacity_ = 40;
};

}  // namespace lmr::camsim

// The picture-information block: the APP12 segment in which the camera keeps
// the description of a picture (date, exposure, size, camera, diagnostic byte
// counts and the user area with the rotation state), and its rewrite for a
// lossless turn of the picture.
#ifndef LMR_PICTINFO_PICTURE_INFO_BLOCK_H
#define LMR_PICTINFO_PICTURE_INFO_BLOCK_H

// Extra output room the rewrite needs beyond the input's segment length.
constexpr unsigned kPictureInfoRewriteSlack = 383;

// Widths of the byte-count fields written by the rewrite.
constexpr int kPicLenFieldWidth = 7;
constexpr int kThmLenFieldWidth = 5;
constexpr int kTextLenFieldWidth = 4;

// Builds the rewritten segment for a picture turned by code quarter turns
// (0 to 3): the ImageSize exchanged, the diagnostic lines replaced by empty
// PicLen and ThmLen fields, the user rectangle and ROTATE turned, padding and
// length kept consistent. segment is the whole input segment (marker first;
// no byte past its length field's extent is read); output receives the new
// segment and must hold at least L + kPictureInfoRewriteSlack bytes. Returns
// false for anything that is not a block this function can rewrite; the
// output must then not be used. The four results (0 first) locate the fields
// for FillPictureInfoLengths_v.
bool RewritePictureInfo_b(const unsigned char* segment, unsigned char* output, unsigned capacity,
                          int code, int* picLenPos, int* thmLenPos, int* textLenPos,
                          int* textLenValue);

// True when the APP12 segment (marker first, its length field's extent
// readable) is the camera's picture-information block: it begins as a block
// does (identifier, text length field unless CR follows, "\r\n[picture
// info]") or the picture-information reader takes its body for one. Other
// programs keep blocks of their own in APP12 segments; those are not it.
bool IsPictureInfoBlock_b(const unsigned char* segment);

// Enters the picture and thumbnail byte counts into a segment made by
// RewritePictureInfo_b, with the values it returned, in place and without
// changing the segment's length. A count shorter than its field closes up
// the blanks (0xFF padding appended at the end); a count longer than its
// field takes the room it needs from the segment's 0xFF padding, and where
// there is not enough the field stays blank: a cut-off count is never
// written. A position of 0 or less skips that field.
void FillPictureInfoLengths_v(unsigned char* segment, int textLenPos, int textLenValue,
                              int picLenPos, int picLen, int thmLenPos, int thmLen);

#endif

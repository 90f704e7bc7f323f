// The cheap check of a downloaded picture: a complete JPEG image that the
// JPEG library entropy-decodes to its end marker without a word about
// damaged data, with every coefficient in the range 8-bit samples give, and
// the same of the JPEG thumbnail it carries. It sees damage that moves the
// entropy-coded data out of step (a changed Huffman code, a lost or added
// marker byte, a broken segment) and much of what such damage invents after
// it, not a changed coefficient value that stays in range, which decodes as
// cleanly as the right one.
#pragma once

#include <cstddef>

#include "platform/status.h"

namespace lmr::session {

// Ok, or a Corrupt fault that says what the decoder found.
Status CheckJpegImage(const unsigned char* data, size_t size);

// A thumbnail object is checked only when it is a JPEG image (it starts
// with the start-of-image marker); other objects pass.
Status CheckThumbnailObject(const unsigned char* data, size_t size);

}  // namespace lmr::session

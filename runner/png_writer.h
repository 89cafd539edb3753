// PNG files of what an element shows.
#ifndef VORMALIN_RUNNER_PNG_WRITER_H_
#define VORMALIN_RUNNER_PNG_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "browser/browser.h"

namespace runner {

// Encodes the picture as an 8-bit PNG: RGB when every pixel is opaque, else RGBA with straight
// alpha, as PNG keeps it (the browser's pixels are premultiplied). Answers false for a picture
// with no pixels, which PNG cannot hold. Compresses on up to threads threads, 0 for one per
// hardware thread; the bytes are the same for any number.
bool EncodePng(const browser::Picture& picture, std::vector<uint8_t>* png, int threads = 0);

// Encodes the picture and writes it to path, through path + ".tmp" so that a failed write never
// leaves a partial picture under the name. On failure answers false with a one-line reason.
bool WritePng(const browser::Picture& picture, const std::string& path, std::string* error);

}  // namespace runner

#endif  // VORMALIN_RUNNER_PNG_WRITER_H_

// PNG encoding with stb's image writer, which builds alike for both processors.
#include "runner/png_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// The writer's functions stay private to this file; files are written by our own code.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace runner {
namespace {

void AppendBytes(void* context, void* data, int size) {
  std::vector<uint8_t>& png = *static_cast<std::vector<uint8_t>*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  png.insert(png.end(), bytes, bytes + size);
}

// Undoes premultiplication, rounding to the nearest straight value.
uint8_t Straight(uint8_t channel, uint8_t alpha) {
  if (alpha == 0) return 0;
  if (alpha == 255) return channel;
  const unsigned value = (channel * 255u + alpha / 2u) / alpha;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

}  // namespace

bool EncodePng(const browser::Picture& picture, std::vector<uint8_t>* png) {
  png->clear();
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (picture.width <= 0 || picture.height <= 0 || picture.bgra.size() != pixels * 4) return false;
  bool opaque = true;
  for (size_t i = 0; i < pixels && opaque; ++i) opaque = picture.bgra[i * 4 + 3] == 255;
  // An opaque picture, which is what the module paints, needs no alpha channel in the file.
  const int channels = opaque ? 3 : 4;
  std::vector<uint8_t> straight(pixels * channels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* in = &picture.bgra[i * 4];
    uint8_t* out = &straight[i * channels];
    const uint8_t alpha = in[3];
    out[0] = Straight(in[2], alpha);
    out[1] = Straight(in[1], alpha);
    out[2] = Straight(in[0], alpha);
    if (!opaque) out[3] = alpha;
  }
  return stbi_write_png_to_func(&AppendBytes, png, picture.width, picture.height, channels,
                                straight.data(), picture.width * channels) != 0;
}

bool WritePng(const browser::Picture& picture, const std::string& path, std::string* error) {
  std::vector<uint8_t> png;
  if (!EncodePng(picture, &png)) {
    *error = path + ": the picture could not be encoded";
    return false;
  }
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    *error = temporary + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  const int saved_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    *error = temporary + ": " + std::strerror(written ? errno : saved_errno);
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace runner

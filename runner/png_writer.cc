// PNG encoding with libpng.
#include "runner/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace runner {
namespace {

// libpng reports errors by longjmp to the setjmp in EncodeRows; no C++ object may live in a frame
// the jump leaves, so the callbacks keep theirs inside blocks that end before they jump.

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  bool appended = true;
  try {
    std::vector<uint8_t>& out = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}

void Flush(png_structp) {}

// Errors end the encode; a runner has no use for libpng's own messages on standard error.
void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Warning(png_structp, png_const_charp) {}

// Undoes premultiplication, rounding to the nearest straight value.
uint8_t Straight(uint8_t channel, uint8_t alpha) {
  if (alpha == 0) return 0;
  if (alpha == 255) return channel;
  const unsigned value = (channel * 255u + alpha / 2u) / alpha;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// Holds only plain data, as a frame that setjmp returns to twice must. row is a buffer of one
// row of BGRA for a picture that is not opaque, unused otherwise.
bool EncodeRows(png_structp png, png_infop info, const browser::Picture& picture, bool opaque,
                std::vector<uint8_t>* out, uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, &AppendBytes, &Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Measured on 4K pictures of the benchmark's formulas: Paeth on every row with zlib's
  // run-length matching (level 1) was the fastest setting tried that kept the files small;
  // choosing a filter per row or searching for longer matches cost more time than it saved.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  // The browser's rows go in as they are: libpng swaps blue and red, and drops the alpha byte of
  // an opaque picture, as it copies each row.
  png_set_bgr(png);
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const size_t stride = static_cast<size_t>(picture.width) * 4;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* in = &picture.bgra[static_cast<size_t>(y) * stride];
    if (!opaque) {
      for (size_t i = 0; i < stride; i += 4) {
        const uint8_t alpha = in[i + 3];
        row[i] = Straight(in[i], alpha);
        row[i + 1] = Straight(in[i + 1], alpha);
        row[i + 2] = Straight(in[i + 2], alpha);
        row[i + 3] = alpha;
      }
      in = row;
    }
    png_write_row(png, in);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool EncodePng(const browser::Picture& picture, std::vector<uint8_t>* png) {
  png->clear();
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (picture.width <= 0 || picture.height <= 0 || picture.bgra.size() != pixels * 4) return false;
  bool opaque = true;
  for (size_t i = 3; i < pixels * 4 && opaque; i += 4) opaque = picture.bgra[i] == 255;
  // An opaque picture, which is what the module paints, needs no alpha channel in the file.
  std::vector<uint8_t> row(opaque ? 0 : static_cast<size_t>(picture.width) * 4);

  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &Error, &Warning);
  if (!writer) return false;
  png_infop info = png_create_info_struct(writer);
  const bool encoded = info && EncodeRows(writer, info, picture, opaque, png, row.data());
  png_destroy_write_struct(&writer, info ? &info : nullptr);
  if (!encoded) png->clear();
  return encoded;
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

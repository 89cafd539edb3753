// PNG encoding: rows filtered and deflated here in bands on several threads, the file's chunks
// framed by libpng.
#include "runner/png_writer.h"

#include <emmintrin.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace runner {
namespace {

// Rows are cut into bands of about this many filtered bytes, each deflated on its own and ended
// on a byte boundary, so that the bands put end to end are one zlib stream. The cut depends on
// the picture alone, so the file is the same for any number of threads. Small enough to share a
// 4K picture among many threads; measured on the benchmark's 4K pictures, the bands' ends made
// the files 0.005 to 0.05 % larger than bands four times as long.
constexpr size_t kBandBytes = size_t{1} << 18;

// The zlib header for a 32 kB window at the fastest level (FLEVEL 0), as zlib itself writes it.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

// What the file's rows are made from: the browser's premultiplied BGRA, top row first.
struct Source {
  const uint8_t* bgra;
  size_t width;
  bool opaque;      // RGB rows when every pixel is opaque, else straight RGBA
  size_t channels;  // 3 or 4, the bytes of a pixel in the file
  size_t row_bytes;
};

// Whether every alpha byte is 255. The words of a row are ANDed with no test inside the loop, so
// that the compiler can vectorise it; a 4K picture is read at memory speed.
bool Opaque(const uint8_t* bgra, size_t width, size_t height) {
  for (size_t y = 0; y < height; ++y) {
    uint32_t all = 0xffffffffu;
    for (size_t x = 0; x < width; ++x, bgra += 4) {
      uint32_t word;
      std::memcpy(&word, bgra, 4);
      all &= word;
    }
    if (all >> 24 != 0xff) return false;
  }
  return true;
}

// Undoes premultiplication, rounding to the nearest straight value.
uint8_t Straight(uint8_t channel, uint8_t alpha) {
  if (alpha == 0) return 0;
  if (alpha == 255) return channel;
  const unsigned value = (channel * 255u + alpha / 2u) / alpha;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// Row y in the file's channel order.
void FileRow(const Source& source, size_t y, uint8_t* out) {
  const uint8_t* in = source.bgra + y * source.width * 4;
  if (source.opaque) {
    for (size_t x = 0; x < source.width; ++x, in += 4, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    return;
  }
  for (size_t x = 0; x < source.width; ++x, in += 4, out += 4) {
    const uint8_t alpha = in[3];
    out[0] = Straight(in[2], alpha);
    out[1] = Straight(in[1], alpha);
    out[2] = Straight(in[0], alpha);
    out[3] = alpha;
  }
}

// One row under the Paeth filter: its filter byte, then each byte less the neighbour among left,
// up and up-left that is nearest to left + up - up-left. Every row uses Paeth: measured on 4K
// pictures of the benchmark's formulas, choosing a filter per row or searching for longer
// matches cost more time than it saved in size.
void PaethRow(const uint8_t* row, const uint8_t* up, size_t bytes, size_t channels, uint8_t* out) {
  out[0] = PNG_FILTER_VALUE_PAETH;
  ++out;
  for (size_t i = 0; i < channels; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i]);
  size_t i = channels;
  // Eight bytes at a time in 16-bit lanes (SSE2 is in every build), the same choices as below:
  // a byte depends only on the row and the one above, never on what was filtered before it.
  const __m128i zero = _mm_setzero_si128();
  const auto load8 = [&zero](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  const auto abs16 = [&zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  for (; i + 8 <= bytes; i += 8) {
    const __m128i a = load8(row + i - channels), b = load8(up + i), c = load8(up + i - channels);
    const __m128i x = load8(row + i);
    const __m128i b_c = _mm_sub_epi16(b, c), a_c = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(b_c), pb = abs16(a_c), pc = abs16(_mm_add_epi16(b_c, a_c));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(not_b, b), _mm_and_si128(not_b, c));
    const __m128i predicted =
        _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, b_or_c));
    const __m128i filtered = _mm_sub_epi16(x, predicted);
    // Keep the low byte of each lane, which is the difference modulo 256.
    const __m128i low = _mm_and_si128(filtered, _mm_set1_epi16(0xff));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, low));
  }
  for (; i < bytes; ++i) {
    const int a = row[i - channels], b = up[i], c = up[i - channels];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    out[i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

struct Band {
  size_t begin = 0, end = 0;  // rows
  std::vector<uint8_t> deflated;
  uLong adler = 1;  // of the band's filtered bytes
  size_t filtered_bytes = 0;
  bool done = false;
};

// Deflates all of in onto out, growing out when zlib asks for more room.
bool Deflate(z_stream* z, const uint8_t* in, size_t size, int flush, std::vector<uint8_t>* out) {
  z->next_in = const_cast<Bytef*>(in);
  z->avail_in = static_cast<uInt>(size);
  size_t used = out->size();
  for (;;) {
    if (out->size() - used < 64) out->resize(used + std::max<size_t>(used / 2, 4096));
    z->next_out = out->data() + used;
    z->avail_out = static_cast<uInt>(std::min<size_t>(out->size() - used, 1u << 30));
    const int result = deflate(z, flush);
    used = out->size() - z->avail_out;
    if (result == Z_STREAM_ERROR || (result == Z_BUF_ERROR && z->avail_out != 0)) return false;
    if (flush == Z_FINISH ? result == Z_STREAM_END : z->avail_out != 0 && z->avail_in == 0) break;
  }
  out->resize(used);
  return true;
}

// Takes bands in turn until none is left. The workers share only next; each band is written by
// the one worker that took it and read after all have joined.
class Compressor {
 public:
  Compressor(const Source& source, std::vector<Band>* bands) : source_(source), bands_(*bands) {}

  void Work() {
    // Raw deflate: the bands' streams are joined under one header. Level 1 with run-length
    // matching only: what a match can reach back to is at most a pixel, so cutting the stream
    // at a band costs almost nothing.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return;
    try {
      std::vector<uint8_t> rows[2];
      rows[0].resize(source_.row_bytes);
      rows[1].resize(source_.row_bytes);
      std::vector<uint8_t> filtered;
      for (size_t i = next_++; i < bands_.size(); i = next_++) {
        if (!Compress(&z, &bands_[i], rows, &filtered)) break;
      }
    } catch (const std::exception&) {
      // Out of memory: the band stays undone, and the encode fails.
    }
    deflateEnd(&z);
  }

 private:
  bool Compress(z_stream* z, Band* band, std::vector<uint8_t>* rows,
                std::vector<uint8_t>* filtered) {
    if (deflateReset(z) != Z_OK) return false;
    const size_t stride = source_.row_bytes + 1;
    filtered->resize((band->end - band->begin) * stride);
    uint8_t* up = rows[0].data();
    uint8_t* row = rows[1].data();
    if (band->begin == 0) {
      std::fill(rows[0].begin(), rows[0].end(), 0);
    } else {
      FileRow(source_, band->begin - 1, up);
    }
    for (size_t y = band->begin; y < band->end; ++y) {
      FileRow(source_, y, row);
      PaethRow(row, up, source_.row_bytes, source_.channels,
               filtered->data() + (y - band->begin) * stride);
      std::swap(row, up);
    }
    band->filtered_bytes = filtered->size();
    band->adler = adler32_z(1, filtered->data(), filtered->size());
    band->deflated.clear();
    band->deflated.reserve(deflateBound(z, static_cast<uLong>(filtered->size())) + 16);
    // The first band carries the zlib header; the last one ends the stream, the others end on
    // a byte boundary without ending it.
    if (band->begin == 0) band->deflated.assign(kZlibHeader, kZlibHeader + 2);
    const bool last = &bands_.back() == band;
    if (!Deflate(z, filtered->data(), filtered->size(), last ? Z_FINISH : Z_SYNC_FLUSH,
                 &band->deflated))
      return false;
    band->done = true;
    return true;
  }

  const Source source_;
  std::vector<Band>& bands_;
  std::atomic<size_t> next_{0};
};

// Compresses every band with up to threads threads, the calling one among them. A thread that
// cannot start leaves its share to the others.
bool CompressBands(const Source& source, std::vector<Band>* bands, int threads) {
  Compressor compressor(source, bands);
  const size_t helpers = std::min(static_cast<size_t>(std::max(threads, 1)), bands->size()) - 1;
  std::vector<std::thread> started;
  try {
    started.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) started.emplace_back(&Compressor::Work, &compressor);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  compressor.Work();
  for (std::thread& thread : started) thread.join();
  for (const Band& band : *bands) {
    if (!band.done) return false;
  }
  return true;
}

// libpng reports errors by longjmp to the setjmp in the functions below; no C++ object may live
// in a frame the jump leaves, so the callbacks keep theirs inside blocks that end before they
// jump, and the functions with a setjmp hold only plain data.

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

// The signature and the header chunk; libpng checks the picture's size against its limits here.
bool WriteHeader(png_structp png, png_infop info, uint32_t width, uint32_t height, bool opaque,
                 std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, &AppendBytes, &Flush);
  png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

// One data chunk per band, then the end chunk. libpng's png_write_end refuses to end a file
// whose data it did not compress itself, so the end chunk goes out as the data chunks do.
bool WriteData(png_structp png, const Band* bands, size_t count) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (size_t i = 0; i < count; ++i) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), bands[i].deflated.data(),
                    bands[i].deflated.size());
  }
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

bool EncodePng(const browser::Picture& picture, std::vector<uint8_t>* png, int threads) {
  png->clear();
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (picture.width <= 0 || picture.height <= 0 || picture.bgra.size() != pixels * 4) return false;
  const bool opaque = Opaque(picture.bgra.data(), static_cast<size_t>(picture.width),
                             static_cast<size_t>(picture.height));

  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &Error, &Warning);
  if (!writer) return false;
  png_infop info = png_create_info_struct(writer);
  // An opaque picture, which is what the module paints, needs no alpha channel in the file.
  bool encoded = info && WriteHeader(writer, info, static_cast<uint32_t>(picture.width),
                                     static_cast<uint32_t>(picture.height), opaque, png);
  if (encoded) {
    Source source;
    source.bgra = picture.bgra.data();
    source.width = static_cast<size_t>(picture.width);
    source.opaque = opaque;
    source.channels = opaque ? 3 : 4;
    source.row_bytes = source.width * source.channels;
    const size_t height = static_cast<size_t>(picture.height);
    const size_t band_rows = std::max<size_t>(1, kBandBytes / (source.row_bytes + 1));
    std::vector<Band> bands((height + band_rows - 1) / band_rows);
    for (size_t i = 0; i < bands.size(); ++i) {
      bands[i].begin = i * band_rows;
      bands[i].end = std::min(height, bands[i].begin + band_rows);
    }
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    encoded = CompressBands(source, &bands, threads);
    if (encoded) {
      uLong adler = bands[0].adler;
      for (size_t i = 1; i < bands.size(); ++i) {
        adler =
            adler32_combine(adler, bands[i].adler, static_cast<z_off_t>(bands[i].filtered_bytes));
      }
      const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24),
                                  static_cast<uint8_t>(adler >> 16),
                                  static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
      bands.back().deflated.insert(bands.back().deflated.end(), trailer, trailer + 4);
      size_t size = png->size() + 12;  // and the end chunk
      for (const Band& band : bands) size += band.deflated.size() + 12;
      png->reserve(size);
      encoded = WriteData(writer, bands.data(), bands.size());
    }
  }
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

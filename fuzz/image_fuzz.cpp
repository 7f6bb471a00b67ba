// Fuzz target for the image readers: PNG as a texture chain and as 16-bit grey samples, PPM,
// PGM and the predicted "V6" / "V7" images each on its own, and the RGB and RGBA readers that
// pick one of them by the first word.
// Input: one byte picking the reader (modulo 8: PNG texture, PNG grey, PPM, PGM, V6 and V7
// after their magic, RGB by name, RGBA by name), then the file.
// Seeds (rule "image" in seeds.cpp): small PNGs of the default data set, the track map, the
// default track's heights as a 16-bit grey PNG, binary and text PPMs and PGMs and predicted
// images made from data images.
// Test command runs: 20000
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "resources/image.h"
#include "resources/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_scratch() + "in.image";
  if (size < 1) return 0;
  if (!fuzz_write_file(path, data + 1, size - 1)) return 0;
  const int reader = data[0] % 8;
  Image img{};
  if (reader >= 6) {
    if (reader == 6 ? image_read_rgb(path.c_str(), &img) : image_read_rgba(path.c_str(), &img)) image_free(&img);
  } else if (reader == 0) {
    char* info = nullptr;
    if (png_read_texture(path.c_str(), &img, &info)) image_free(&img);
    free(info);
  } else if (reader == 1) {
    uint16_t* samples = nullptr;
    int w, h;
    if (png_read_grey16(path.c_str(), &samples, &w, &h)) free(samples);
  } else {
    Stream* s = stream_open(path.c_str(), "rb");
    if (!s) return 0;
    bool ok = false;
    switch (reader) {
      case 2: ok = image_read_ppm(s, &img); break;
      case 3: ok = image_read_pgm(s, &img); break;
      case 4: ok = image_read_predicted(s, "V6", 3, &img); break;
      default: ok = image_read_predicted(s, "V7", 4, &img); break;
    }
    if (ok) image_free(&img);
    stream_close(s);
  }
  return 0;
}

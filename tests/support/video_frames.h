// The frames "--record-video" writes to standard output: binary PPM images, one after another.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct Frame {
  int width, height;
  const unsigned char* rgb;  // into the text the frames were read from
  const unsigned char* at(int x, int y) const { return rgb + (static_cast<size_t>(y) * width + x) * 3; }
};

// Whole frames only: a frame cut short at the end of the output is left out.
inline std::vector<Frame> frames_of(const std::string& out) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (at < out.size()) {
    int w = 0, h = 0, n = 0;
    if (sscanf(out.c_str() + at, "P6\n%d %d\n255\n%n", &w, &h, &n) != 2 || n == 0 || w <= 0 || h <= 0) break;
    at += static_cast<size_t>(n);
    if (at + static_cast<size_t>(w) * h * 3 > out.size()) break;
    frames.push_back({w, h, reinterpret_cast<const unsigned char*>(out.data() + at)});
    at += static_cast<size_t>(w) * h * 3;
  }
  return frames;
}

// Fuzz target: any bytes as an input script. A script that reads holds only lines a window can
// play: known kinds, key codes of keys or mouse buttons, texts that end within their buffer.
// Build (see scripts/fuzz.sh):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/input_script_fuzz.cpp
//      src/platform/input_script.cpp src/platform/input.cpp src/base/memory.cpp src/base/log.cpp
//      src/base/clock.cpp src/base/console.cpp -o input_script_fuzz
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/input.h"
#include "platform/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  VelkInputScript s{};
  if (!velk_input_script_parse(text.c_str(), &s)) {
    if (s.lines || s.count) std::abort();
    return 0;
  }
  for (int i = 0; i < s.count; ++i) {
    const VelkScriptLine& l = s.lines[i];
    if (l.tick < 0 || memchr(l.text, 0, sizeof l.text) == nullptr) std::abort();
    switch (l.kind) {
      case velk_script_key: {
        const bool key = l.code >= velk_code_key && l.code < velk_code_key + velk_key_count;
        const bool mouse = l.code >= velk_code_mouse_left && l.code <= velk_code_mouse_right;
        if (!key && !mouse) std::abort();
        break;
      }
      case velk_script_text:
        if (!l.text[0]) std::abort();
        break;
      case velk_script_move:
      case velk_script_click:
        break;
      default:
        std::abort();
    }
  }
  // Every line comes out once, in order, however the ticks stand.
  int played = 0;
  while (velk_input_script_due(&s, INT64_MAX)) played++;
  if (played != s.count) std::abort();
  velk_input_script_free(&s);
  return 0;
}

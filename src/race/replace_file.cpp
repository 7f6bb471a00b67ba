// User files of the race (results, standings) are replaced whole or not at all.
#include "race/race_internal.h"
#include "resources/settings_file.h"
#include "resources/stream.h"

namespace {

struct Bytes {
  const void* data;
  size_t size;
};

bool write_bytes(const void* context, Stream* stream) {
  const Bytes* b = static_cast<const Bytes*>(context);
  return b->size == 0 || stream_write(stream, b->data, b->size) == b->size;
}

}  // namespace

bool race_replace_file(const char* name, const void* data, size_t size) {
  if (!name) return false;
  const Bytes bytes{data, size};
  return settings_file_write_atomic(name, write_bytes, &bytes);
}

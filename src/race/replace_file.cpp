// User files of the race (results, standings) are replaced whole or not at all.
#include <cstdio>

#include "race/race_internal.h"
#include "resources/data.h"

bool race_replace_file(const char* name, const void* data, size_t size) {
  char path[1024], temp[1100];
  if (!name || !data_resolve_write_path(name, path, sizeof path)) return false;
  int n = snprintf(temp, sizeof temp, "%s.tmp", path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof temp) return false;
  make_folders_for(path);
  FILE* f = fopen(temp, "wb");
  if (!f) return false;
  bool ok = size == 0 || fwrite(data, 1, size, f) == size;
  if (fflush(f) != 0 || ferror(f)) ok = false;
  if (fclose(f) != 0) ok = false;
  if (ok) ok = data_rename(temp, path) == 1;
  if (!ok) remove(temp);
  return ok;
}

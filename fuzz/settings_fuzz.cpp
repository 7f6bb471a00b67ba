// Fuzz target for the settings file: any bytes read as "@config" over the defaults (setup keys,
// bindings and every kind of value included), written, and read and written twice more; from
// the second writing on the file must not change.
// Input: the settings file.
// Seeds (rule "settings" in seeds.cpp): the settings file the built game writes when it quits,
// and the same with a setup and bindings of every kind.
// Test command runs: 1500
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/bindings.h"
#include "app/session.h"
#include "app/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    fuzz_data_roots();  // the texture lists find no foreign files
    session_init_bindings(&session);
    return fuzz_scratch();
  }();
  const std::string in = dir + "in", first = dir + "first", second = dir + "second", third = dir + "third";
  if (!fuzz_write_file(in, data, size)) return 0;
  bindings_reset_defaults(&session);
  Settings s;
  settings_set_defaults(&s);
  texture_lists_build_all(&s.setup);
  settings_read_file(&s, &session, in.c_str());
  if (!settings_write_file(&s, &session, first.c_str())) return 0;

  // The first pass may still drop what the file format cannot keep (an unbound binding comes
  // back with its default); from the second pass on the file must not change.
  const std::string* from = &first;
  for (const std::string* to : {&second, &third}) {
    Settings again;
    settings_set_defaults(&again);
    bindings_reset_defaults(&session);
    settings_read_file(&again, &session, from->c_str());
    if (!settings_write_file(&again, &session, to->c_str())) return 0;
    from = to;
  }
  if (fuzz_read_file(second) != fuzz_read_file(third)) abort();
  return 0;
}

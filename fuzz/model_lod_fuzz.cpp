// Fuzz target for a model with its lower-detail companions: the model is loaded through the
// cache by its data name, every companion the file list offers is read and put in threshold
// order, and a version is chosen at a range of distances.
// Input: a bundle (see fuzz_support.h) of the data files named in `files` below: the model, and
// companions under good, compressed, scrambled, odd and foreign names.
// Seeds (rule "model_lod" in seeds.cpp): data models with smaller data models as companions at
// several thresholds, some compressed or scrambled.
// Test command runs: 6000
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "resources/model.h"

namespace {

const char* const files[] = {
    "m.vm",          "m_lod3.vm",       "m_lod5.vm",      "m_lod5.vm.gz",      "m_lod6.vm.scram",
    "m_lod7.vm.gz.scram", "M_LOD4.VM",  "m_lod0.vm",      "m_lod100.vm",       "m_lod101.vm",
    "m_lod99999999999999999999.vm", "m_lod2", "m_lod.vm", "m_lodx.vm",         "m_lod-1.vm",
    "mm_lod2.vm",    "m.vm_lod1.vm",    "sub/m_lod1.vm",  "m_lod1.vm.tmp",     "m_lod8",
};
constexpr int file_count = sizeof files / sizeof files[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = fuzz_data_roots();
  fuzz_unbundle_files(data, size, files, file_count, root);
  model_lod_scale = 1;
  model_lod_bias = 0;
  if (const Model* model = model_load("@m.vm")) {
    float last = -1;
    for (const Model* v = model->lod_next; v; v = v->lod_next) {
      if (v->lod_threshold < last) __builtin_trap();  // kept in increasing threshold
      last = v->lod_threshold;
    }
    for (double d = 0.5; d < 1e31; d *= 3) model_choose_lod(model, d);
  }
  model_reset_for_tests();
  return 0;
}

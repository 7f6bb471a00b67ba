// Fuzz target for the ".vm" model reader, with the tangents and bone weights computed as at
// load, the processor skinning, the environment coordinates and the POV-Ray export of what it
// read.
// Input: the model file.
// Seeds (rule "model" in seeds.cpp): the bike, rider and track models of the default data set.
// Test command runs: 12000
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "resources/model.h"
#include "resources/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_scratch() + "in.vm";
  if (!fuzz_write_file(path, data, size)) return 0;
  Model* model = model_read(path.c_str());
  static const float joints[model_max_bones][3] = {};
  static float rotations[model_max_bones][9];
  for (float(&r)[9] : rotations) r[0] = r[4] = r[8] = 1;
  const float camera[3] = {3, 4, 5}, position[3] = {0, 0, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static Stream* sink = stream_open("/dev/null", "wb");
  for (Model* mesh = model; mesh; mesh = mesh->next) {
    if (mesh->bone_count > 0) model_skin(mesh, joints, joints, rotations, mesh->bone_count);
    if (mesh->mode == model_mode_reflection) model_environment_uvs(mesh, camera, position, rotation);
    if (sink) model_export_pov(mesh, sink);
  }
  model_free(model);
  return 0;
}

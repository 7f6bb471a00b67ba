// Terrain frames of the default track under a display (run it under Xvfb): a camera flies low
// along the start straight and round the first turn at 1280 x 720; for each ground texture
// method the median and slowest frame time and the ground texture memory are printed.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bike/bike.h"
#include "race/race.h"
#include "render/camera.h"
#include "render/model_gl.h"
#include "render/rider_graphics.h"
#include "render/gl_caps.h"
#include "render/terrain_render.h"
#include "render/texture_gl.h"
#include "render/world_pass.h"
#include "platform/window.h"
#include "resources/data.h"
#include "track/track.h"
#include "track/track_assets.h"

namespace {

constexpr int width = 1280, height = 720, frames = 240;

struct Result {
  double median_ms, worst_ms, first_ms;
  double texture_mb;
};

Result run(VelkWindow* window, int method, int riders) {
  track_settings.ground_method = method;
  track_settings.ground_texture_level = 3;  // 256 texels
  track_settings.shader_terrain = false;
  if (!track_load("ridgeback")) {
    fprintf(stderr, "frame_bench: the default track did not load (set KV_HOME to the game folder)\n");
    exit(1);
  }
  Terrain* t = &track_terrain;
  world_terrain = t;
  // Riders in view: rows of bikes a little ahead of the camera's path along the straight.
  for (int k = 0; k < riders; ++k) {
    Rider* r = bike_create("crf450(2013)", k, "12");
    const float x = 640.0f + 12.0f * static_cast<float>(k / 4), z = 1612.0f + 5.0f * static_cast<float>(k % 4);
    bike_rotate(r, 0, 1, 0, -1.5708f);
    bike_translate(r, x, terrain_height(t, x, z) + 1.8f, z);
    race_slots[k].rider = r;
    race_slots[k].kind = slot_robot;
    const char* const none[4] = {nullptr, nullptr, nullptr, nullptr};
    rider_graphics_load(&rider_graphics[k], &r->info, "12", none);
  }
  std::vector<double> ms;
  for (int f = 0; f < frames; ++f) {
    const VelkFrameSize* size = velk_begin_frame(window);
    if (!size) continue;
    camera_settings.width = size->width;
    camera_settings.height = size->height;
    terrain_render_settings.window_width = size->width;
    terrain_render_settings.window_height = size->height;
    // Along the straight eastwards at 60 ft/s and 8 frames a second's worth of travel per frame.
    float s = static_cast<float>(f) * 7.5f;
    float x = 600.0f + s, z = 1620.0f - 0.002f * s * s;
    float eye[3] = {x, terrain_height(t, x, z) + 6.0f, z};
    float rot[9];
    camera_from_yaw_pitch(1.55f + 0.0015f * s, -0.08f, rot);
    auto start = std::chrono::steady_clock::now();
    world_pass(eye, rot, 110.0f, -1);
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    terrain_refresh_step(t);
    velk_end_frame(window);
  }
  Result r{};
  r.first_ms = ms.empty() ? 0 : ms[0];
  std::sort(ms.begin(), ms.end());
  r.median_ms = ms.empty() ? 0 : ms[ms.size() / 2];
  r.worst_ms = ms.empty() ? 0 : ms.back();
  r.texture_mb = t->ground ? static_cast<double>(terrain_render(t)->ground.texture_bytes) / 1048576.0 : 0.0;
  for (int k = 0; k < riders; ++k) {
    rider_graphics_free(&rider_graphics[k]);
    bike_free(race_slots[k].rider);
    race_slots[k].rider = nullptr;
  }
  track_free();
  world_terrain = nullptr;
  return r;
}

}  // namespace

int main() {
  if (!getenv("KV_HOME")) setenv("KV_HOME", "build-rel/game", 1);
  data_reset_for_tests();
  VelkWindow* window = velk_window_open("frame bench", width, height, 24, 0, 24, 0, 0);
  if (!window) {
    fprintf(stderr, "frame_bench: no window (run under a display, e.g. xvfb-run)\n");
    return 1;
  }
  gl_startup(false, false);
  texture_gl_install();
  terrain_render_install();
  model_gl_install();
  physics_init();
  terrain_render_settings.reduction = 1;
  terrain_render_settings.vertex_arrays = true;
  printf("terrain frames of ridgeback at %dx%d, %d frames, ground textures of 256 texels\n", width, height, frames);
  printf("%-18s %10s %10s %12s %14s\n", "method", "median ms", "worst ms", "first ms", "texture MiB");
  const char* names[] = {"", "Software", "Hardware/Copy", "Hardware/Direct"};
  for (int method = 1; method <= 3; ++method) {
    if (method == 3 && !gl_caps.framebuffer_object) continue;
    Result r = run(window, method, 0);
    printf("%-18s %10.2f %10.2f %12.2f %14.1f\n", names[method], r.median_ms, r.worst_ms, r.first_ms, r.texture_mb);
  }
  // Riders in view with the copy method, against the terrain-only frame of the same run.
  printf("%-18s %10s %10s %12s\n", "riders (copy)", "median ms", "worst ms", "x terrain");
  double base = 0;
  for (int riders : {0, 20, 40}) {
    Result r = run(window, 2, riders);
    if (riders == 0) base = r.median_ms;
    printf("%-18d %10.2f %10.2f %12.2f\n", riders, r.median_ms, r.worst_ms, base > 0 ? r.median_ms / base : 0.0);
  }
  physics_shutdown();
  texture_gl_uninstall();
  velk_window_close(window);
  return 0;
}

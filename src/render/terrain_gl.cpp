// The GL half of the terrain: ground textures with their placeholders, composition by upload,
// by copy from the back buffer or through a framebuffer object, the low-detail shading
// textures, and the per-frame terrain draw.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/console.h"
#include "base/log.h"
#include "base/memory.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "track/track_assets.h"

#ifndef GL_CLAMP_TO_EDGE
// Supplies the wrap mode used for the ground textures where the GL headers do not define it.
#define GL_CLAMP_TO_EDGE 0x812F
#endif

TerrainRenderSettings terrain_render_settings = {true, 1, true, true, 0, 0, 0};

namespace {

// The renderer string is checked on the first terrain_textures_update of the run, and the answer
// is kept for every terrain.
bool decal_workaround_checked = false;  // once per program run
bool decal_workaround = false;

GroundCache* cache(Terrain* t) { return &terrain_render(t)->ground; }

// Method 2 builds no level chain on the CPU, so it gets mipmap filtering only where automatic
// generation is available, which is turned on here. Without that, or with mipmaps off,
// minification is nearest on level 0. Both edges clamp rather than wrap.
void set_filters(const GroundCache* g) {
  GLint min = GL_NEAREST;
  if (g->mipmaps) {
    if (g->method != 2) {
      min = GL_LINEAR_MIPMAP_NEAREST;
    } else if (gl_caps.generate_mipmap) {
      min = GL_LINEAR_MIPMAP_NEAREST;
      glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    }
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  if (min != GL_NEAREST) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Matches the choice made in set_filters: true when the texture is sampled through mip levels.
bool uses_levels(const GroundCache* g) {
  return g->mipmaps && (g->method != 2 || gl_caps.generate_mipmap);
}

// A checkerboard of squares of `square` texels at brightness `bright`, with its chain.
TextureId placeholder(GroundCache* g, int square, int bright) {
  int s = g->size;
  // Twice the base size holds the whole chain, since each level is a quarter of the one before. A
  // side of 256, for example, needs 196608 bytes for level 0 plus under 65536 more.
  size_t bytes = static_cast<size_t>(s) * s * 3 * 2;
  uint8_t* chain = static_cast<uint8_t*>(xmalloc(bytes));
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x) {
      uint8_t v = ((x / square + y / square) & 1) ? 0 : static_cast<uint8_t>(bright);
      memset(chain + (static_cast<size_t>(y) * s + x) * 3, v, 3);
    }
  // For method 2 the GPU makes any levels, so only one level is uploaded.
  bool levels = uses_levels(g) && g->method != 2;
  if (levels) {
    uint8_t* at = chain;
    int size = s;
    // ground_halve writes the next level right after the current one and returns its side,
    // stopping at 1.
    while (size > 1) {
      uint8_t* next = at + static_cast<size_t>(size) * size * 3;
      size = ground_halve(at, size, next);
      at = next;
    }
  }
  // Texture memory is charged to this cache as the change in the global counter across the upload.
  int64_t before = texture_memory;
  TextureId id = texture_upload(chain, s, s, 3, levels ? 0 : texture_single_level);
  g->texture_bytes += texture_memory - before;
  free(chain);
  glBindTexture(GL_TEXTURE_2D, id);
  set_filters(g);
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// The shading (or normal and light) bytes shown by low-detail texture (i, j).
void low_detail_image(const Terrain* t, int i, int j, int w, int h, uint8_t* out) {
  const uint8_t* src = t->normal_shadow_map ? t->normal_shadow_map : t->shading;
  for (int v = 0; v < h; ++v) {
    // Texture j starts 64 rows before row 384·j, so neighbouring textures overlap, and rows or
    // columns outside the field repeat the nearest edge. For j = 0 and v = 10 the row is -54,
    // clamped to 0; for j = 1 and v = 0 it is row 320.
    int r = 384 * j - 64 + v;
    r = r < 0 ? 0 : r > t->dim - 1 ? t->dim - 1 : r;
    for (int u = 0; u < w; ++u) {
      int c = 384 * i - 64 + u;
      c = c < 0 ? 0 : c > t->dim - 1 ? t->dim - 1 : c;
      memcpy(out + (static_cast<size_t>(v) * w + u) * 3, src + (static_cast<size_t>(r) * t->dim + c) * 3, 3);
    }
  }
}

// Creates every texture the ground cache composes into, filled first with placeholders, plus the
// low-detail textures for methods other than 1. The fallback below changes the terrain itself, so
// later updates also see method 1.
void textures_create(Terrain* t) {
  int method = t->render_method;
  int size = t->ground_texture_size;
  TerrainRenderSettings& rs = terrain_render_settings;
  // Copying needs a drawable of a whole texture: a smaller window composes in software.
  if (method == 2 && (rs.window_width < size || rs.window_height < size)) {
    method = 1;
    t->render_method = 1;
    t->use_terrain_shaders = false;
    // The software composer reads the surfaces' pixels, which a copying load did not keep.
    for (int k = 0; k < t->tile_type_count; ++k) {
      TileType* type = &t->tile_types[k];
      if (!type->image && type->texture_name)
        track_texture_pixels_load(type->texture_name, &type->image, &type->image_width, &type->image_height);
    }
  }
  TerrainRender* r = terrain_render(t);
  r->lod.frame_stamp = 0;
  ground_cache_init(t, method, size, rs.reduction, t->use_terrain_shaders, rs.mipmaps);
  GroundCache* g = &r->ground;
  g->simd = rs.simd;
  // Levels below the cache's reduction get no textures.
  for (int level = g->reduction; level < ground_levels; ++level) {
    // Brightness falls with each level: level 0 gives 255, level 1 gives 212 and level 2 gives
    // 170. The checker squares halve alongside it, at 64, 32 and 16 texels.
    int bright = (1530 - 255 * level) / 6;
    for (int cell = 0; cell < ground_window_cells; ++cell) {
      g->levels[level].colour[cell] = placeholder(g, 64 >> level, bright);
      if (g->shaders) {
        g->levels[level].normal[cell] = placeholder(g, 64 >> level, bright);
        g->levels[level].specular[cell] = placeholder(g, 64 >> level, bright);
      }
    }
  }
  // Block textures start all black, since a brightness of 0 makes both checker colours zero.
  int blocks = g->block_side * g->block_side;
  for (int k = 0; k < blocks; ++k) {
    g->block_colour[k] = placeholder(g, 16, 0);
    if (g->shaders) {
      g->block_normal[k] = placeholder(g, 16, 0);
      g->block_specular[k] = placeholder(g, 16, 0);
    }
  }
  if (method != 1) {
    int n = g->low_count;
    uint8_t* img = static_cast<uint8_t*>(xmalloc(512 * 512 * 3));
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        // The same width table serves both axes, indexed by column i and by row j.
        int w = g->low_width[i], h = g->low_width[j];
        low_detail_image(t, i, j, w, h, img);
        int64_t before = texture_memory;
        TextureId id = texture_upload(img, w, h, 3, texture_single_level);
        g->texture_bytes += texture_memory - before;
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        g->low[j * n + i] = id;
      }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    free(img);
    if (terrain_render_settings.debug_level >= 1)
      velk_log("%dx%d low detail textures needed for %dx%d field\n", n, n, t->dim, t->dim);
  }
}

// Does nothing without render data. Zero ids are skipped, so cells or blocks that were never given
// textures cause no deletes, and the block arrays are walked only when allocated.
void textures_free(Terrain* t) {
  if (!t->ground) return;
  GroundCache* g = cache(t);
  for (GroundLevel& lv : g->levels) {
    for (int cell = 0; cell < ground_window_cells; ++cell) {
      for (TextureId id : {lv.colour[cell], lv.normal[cell], lv.specular[cell]})
        if (id) texture_delete(id);
    }
  }
  int blocks = g->block_colour ? g->block_side * g->block_side : 0;
  for (int k = 0; k < blocks; ++k) {
    for (TextureId id : {g->block_colour[k], g->block_normal[k], g->block_specular[k]})
      if (id) texture_delete(id);
  }
  for (int k = 0; g->low && k < g->low_count * g->low_count; ++k)
    if (g->low[k]) texture_delete(g->low[k]);
  terrain_render_free(t);
}

// ---- Composition ----

struct Targets {
  TextureId colour, normal, specular;
};

// A level below ground_levels names a window cell of that level; any higher level means a block
// texture, with cell as the block index.
Targets targets_of(Terrain* t, int level, int cell) {
  GroundCache* g = cache(t);
  if (level < ground_levels)
    return {g->levels[level].colour[cell], g->levels[level].normal[cell], g->levels[level].specular[cell]};
  return {g->block_colour[cell], g->block_normal[cell], g->block_specular[cell]};
}

// On the software path the composed image goes to level 0. With mipmaps on, each halved level is
// then built in scratch right after the previous one and uploaded, so scratch must hold the whole
// chain. An unpack alignment of 1 lets RGB rows of any width upload.
void upload_software(Terrain* t, TextureId target, const GroundRegion* region) {
  GroundCache* g = cache(t);
  int s = g->size;
  ground_compose_software(t, region, g->scratch, s);
  glBindTexture(GL_TEXTURE_2D, target);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s, s, GL_RGB, GL_UNSIGNED_BYTE, g->scratch);
  if (g->mipmaps) {
    uint8_t* at = g->scratch;
    int size = s;
    for (int level = 1; size > 1; ++level) {
      uint8_t* next = at + static_cast<size_t>(size) * size * 3;
      size = ground_halve(at, size, next);
      glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, next);
      at = next;
    }
  }
}

// Covers the whole viewport at depth -1 under compose_gl's projection.
void full_quad(float s0, float t0, float s1, float t1) {
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex3f(-1.0f, -1.0f, -1.0f);
  glTexCoord2f(s1, t0);
  glVertex3f(1.0f, -1.0f, -1.0f);
  glTexCoord2f(s1, t1);
  glVertex3f(1.0f, 1.0f, -1.0f);
  glTexCoord2f(s0, t1);
  glVertex3f(-1.0f, 1.0f, -1.0f);
  glEnd();
}

// Maps the quad's texture coordinates -1..1 onto the low-detail texture's range as s = mid +
// half·q, so q = -1 lands on range[0] and q = 1 on range[1]. It acts on the active unit's texture
// matrix and leaves modelview current.
void low_detail_matrix(Terrain* t, const GroundRegion* region, TextureId* texture) {
  GroundCache* g = cache(t);
  int index = 0;
  float range[4];
  ground_low_detail_range(t, region, &index, range);
  *texture = g->low[index];
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef((range[0] + range[1]) * 0.5f, (range[2] + range[3]) * 0.5f, 0.0f);
  glScalef((range[1] - range[0]) * 0.5f, (range[3] - range[2]) * 0.5f, 1.0f);
  glMatrixMode(GL_MODELVIEW);
}

void reset_texture_matrix() {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

enum DecalMode { decal_colour, decal_normal, decal_specular };

// Draws each decal of the region with alpha blending, in clip units where the region's 2 · tiles ·
// spacing world units span -1..1. Decals without a texture for this mode are skipped but still
// counted in compositions.
void draw_decals(Terrain* t, const GroundRegion* region, DecalMode mode) {
  GroundCache* g = cache(t);
  Array<int> list{};
  ground_region_decals(t, region, &list);
  g->compositions += list.count;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  float width = 2.0f * static_cast<float>(region->tiles) * t->spacing;
  float gscale = 1.0f / width;
  float x0 = 2.0f * static_cast<float>(region->tile_x) * t->spacing;
  float z0 = 2.0f * static_cast<float>(region->tile_z) * t->spacing;
  for (int k = 0; k < list.count; ++k) {
    const Decal& d = t->decals.items[list.items[k]];
    TextureId tex = mode == decal_colour ? d.texture : mode == decal_normal ? d.normal_texture : d.specular_texture;
    if (!tex) continue;
    glBindTexture(GL_TEXTURE_2D, tex);
    float cx = 2.0f * gscale * (d.x - x0) - 1.0f, cz = 2.0f * gscale * (d.z - z0) - 1.0f;
    float sl = d.aspect * d.size * gscale, tl = d.size * gscale;  // half extents in clip units times 2 / 2
    float sx = d.cos_angle * sl, sz = -d.sin_angle * sl;
    float tx = d.sin_angle * tl, tz = d.cos_angle * tl;
    int pieces = 1;
    // With subdivision on, a decal over 256 is cut into a grid whose side doubles until each piece
    // is at most 256. A size of 600 gives 2 pieces (300 each), then 4 (150 each), so 16 quads.
    if (g->decal_subdivide && d.size > 256.0f) {
      pieces = 2;
      while (d.size / static_cast<float>(pieces) > 256.0f) pieces *= 2;
    }
    glBegin(GL_QUADS);
    for (int pj = 0; pj < pieces; ++pj) {
      for (int pi = 0; pi < pieces; ++pi) {
        float s0 = static_cast<float>(pi) / pieces, s1 = static_cast<float>(pi + 1) / pieces;
        float t0 = static_cast<float>(pj) / pieces, t1 = static_cast<float>(pj + 1) / pieces;
        const float corners[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
        for (const auto& c : corners) {
          // Corners are offset from the centre along the rotated s and t axes by -0.5..0.5.
          float a = c[0] - 0.5f, b = c[1] - 0.5f;
          glTexCoord2f(c[0], c[1]);
          glVertex3f(cx + a * sx + b * tx, cz + a * sz + b * tz, -1.0f);
        }
      }
    }
    glEnd();
  }
  glDisable(GL_BLEND);
  array_free(&list);
}

// Draws the tiles of a region as textured quads under GL_DECAL.
void draw_tiles(Terrain* t, const GroundRegion* region) {
  const int m = region->tiles;
  const int side = 1 << t->size_log2;
  // An id that cannot occur makes the first tile always bind.
  TextureId bound = 0xFFFFFFFFu;
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      int tx = region->tile_x + j, tz = region->tile_z + i;
      int index = t->tile_map[tz * side + tx];
      // An index past the tile types draws untextured, in the current white colour.
      TextureId tex = index < t->tile_type_count ? t->tile_types[index].texture : 0;
      if (tex != bound) {
        bound = tex;
        if (tex) {
          glEnable(GL_TEXTURE_2D);
          glBindTexture(GL_TEXTURE_2D, tex);
        } else {
          glDisable(GL_TEXTURE_2D);
        }
      }
      float x0 = -1.0f + 2.0f * j / m, x1 = -1.0f + 2.0f * (j + 1) / m;
      float y0 = -1.0f + 2.0f * i / m, y1 = -1.0f + 2.0f * (i + 1) / m;
      glBegin(GL_QUADS);
      glTexCoord2f(0.0625f, 0.0625f);
      glVertex3f(x0, y0, -1.0f);
      glTexCoord2f(0.9375f, 0.0625f);
      glVertex3f(x1, y0, -1.0f);
      glTexCoord2f(0.9375f, 0.9375f);
      glVertex3f(x1, y1, -1.0f);
      glTexCoord2f(0.0625f, 0.9375f);
      glVertex3f(x0, y1, -1.0f);
      glEnd();
    }
  }
  // Texturing is left on for the passes that follow.
  glEnable(GL_TEXTURE_2D);
  cache(t)->compositions += m * m;
}

// Ends one texture: into the target from the framebuffer object or the back buffer.
void finish_target(GroundCache* g, TextureId target) {
  int s = g->size;
  if (g->method == 3) {
    gl_procs.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, target);
    // Under the framebuffer object, levels are regenerated from level 0 when mipmaps are on. The
    // copy path relies on the automatic generation turned on in set_filters.
    if (g->mipmaps && gl_procs.GenerateMipmapEXT) gl_procs.GenerateMipmapEXT(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, target);
    // Copies the lower-left s × s of the read buffer, where compose_gl's viewport drew.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, s, s);
  }
}

// Starts one texture: the framebuffer object with the target attached, or the back buffer.
void begin_target(Terrain* t, TextureId target) {
  GroundCache* g = cache(t);
  if (g->method != 3) return;
  gl_procs.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
  gl_procs.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
  GLenum status = gl_procs.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  // An incomplete framebuffer is reported with its status in hex, and the default framebuffer is
  // bound again.
  if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
    console_printf("Framebuffer error %x", status);
    gl_procs.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  }
}

// Composes one region on the GPU: the colour texture, then, with shaders, a normal texture and a
// specular texture, each between begin_target and finish_target. Depth, lighting, fog, alpha test
// and culling are switched off. Depth writes and culling are turned back on at the end, while the
// viewport and projection stay as set here.
void compose_gl(Terrain* t, const GroundRegion* region, const Targets& targets) {
  GroundCache* g = cache(t);
  int s = g->size;
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  glViewport(0, 0, s, s);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // At z = -1 this frustum spans -1..1 in x and y (near plane 0.5, half width 0.5), so full_quad
  // and the tile quads fill the s × s viewport exactly.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gl_active_unit(0);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);

  TextureId low = 0;
  begin_target(t, targets.colour);
  draw_tiles(t, region);
  draw_decals(t, region, decal_colour);
  if (!g->shaders) {
    low_detail_matrix(t, region, &low);
    glEnable(GL_BLEND);
    // Blending DST_COLOR with SRC_COLOR gives 2 · src · dst, so low-detail shading of 0.5 leaves
    // the colour unchanged and 1.0 doubles it.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, low);
    full_quad(-1.0f, -1.0f, 1.0f, 1.0f);
    glDisable(GL_BLEND);
    reset_texture_matrix();
  }
  finish_target(g, targets.colour);

  if (g->shaders) {
    begin_target(t, targets.normal);
    // The normal target starts as the low-detail normal and light texture stretched over the
    // region.
    low_detail_matrix(t, region, &low);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, low);
    full_quad(-1.0f, -1.0f, 1.0f, 1.0f);
    reset_texture_matrix();
    // Decal normals are drawn through the terrain_normals program, with the low-detail texture and
    // its matrix on unit 1 as base. Unit 1 is reset and emptied before returning to slot 0.
    shader_use(shader_terrain_normals);
    gl_active_unit(1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, low);
    low_detail_matrix(t, region, &low);
    gl_active_unit(0);
    draw_decals(t, region, decal_normal);
    gl_active_unit(1);
    reset_texture_matrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    gl_active_unit(0);
    shader_use(shader_fixed);
    finish_target(g, targets.normal);

    begin_target(t, targets.specular);
    glDisable(GL_TEXTURE_2D);
    // The specular base is (0, 1, 1). For the terrain program, red 0 means no highlight strength
    // and green 1 means an exponent of 128.125.
    glColor4f(0.0f, 1.0f, 1.0f, 1.0f);
    full_quad(-1.0f, -1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    draw_decals(t, region, decal_specular);
    finish_target(g, targets.specular);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
}

// Method 1 composes on the CPU and uploads the result; the other methods draw with GL.
void compose_callback(void*, Terrain* t, int level, int cell, const GroundRegion* region) {
  GroundCache* g = cache(t);
  Targets targets = targets_of(t, level, cell);
  if (g->method == 1) {
    upload_software(t, targets.colour, region);
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  compose_gl(t, region, targets);
}

// ---- Drawing ----

struct FanScratch {
  // Static client arrays that terrain_draw points GL at. sink_fan fills count entries without a
  // check, so a fan must not exceed fan_max_vertices.
  float position[fan_max_vertices][3];
  float texcoord[fan_max_vertices][2];
  uint8_t colour[fan_max_vertices][4];
};
FanScratch fan_scratch;

int sink_level(void*, Terrain* t, int depth, int a, int b) { return ground_level_for(t, depth, a, b); }

// Textures are rebound only when the colour texture or the level differs from the last fan's. With
// terrain shaders, the normal and specular textures go on units 1 and 2, matching the nmap and
// smap units set in bind_samplers.
void sink_fan(void*, Terrain* t, int depth, int a, int b, int level, const FanVertex* v, int count) {
  TerrainRender* r = terrain_render(t);
  TextureId colour, normal, specular;
  ground_textures_for(t, depth, a, b, level, &colour, &normal, &specular);
  if (colour != r->lod.bound_colour || level != r->lod.bound_level) {
    r->lod.bound_colour = colour;
    r->lod.bound_level = level;
    if (t->use_terrain_shaders) {
      gl_active_unit(1);
      glBindTexture(GL_TEXTURE_2D, normal);
      gl_active_unit(2);
      glBindTexture(GL_TEXTURE_2D, specular);
      gl_active_unit(0);
    }
    glBindTexture(GL_TEXTURE_2D, colour);
  }
  // Uses immediate mode when vertex arrays are off; otherwise the fan is copied into the scratch
  // arrays and drawn from them.
  if (!terrain_render_settings.vertex_arrays) {
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < count; ++k) {
      glTexCoord2f(v[k].s, v[k].t);
      glVertex3f(v[k].x, v[k].y, v[k].z);
    }
    glEnd();
    return;
  }
  for (int k = 0; k < count; ++k) {
    fan_scratch.position[k][0] = v[k].x;
    fan_scratch.position[k][1] = v[k].y;
    fan_scratch.position[k][2] = v[k].z;
    fan_scratch.texcoord[k][0] = v[k].s;
    fan_scratch.texcoord[k][1] = v[k].t;
  }
  glDrawArrays(GL_TRIANGLE_FAN, 0, count);
}

void lod_build_hook(Terrain* t) { lod_metric_rebuild(t, metric_budget_unlimited); }

// Leaves *name at 0 and returns false when framebuffer objects are unavailable or generation gives
// no name.
bool framebuffer_create_hook(unsigned* name) {
  *name = 0;
  if (!gl_caps.framebuffer_object || !gl_procs.GenFramebuffersEXT) return false;
  GLuint fb = 0;
  gl_procs.GenFramebuffersEXT(1, &fb);
  *name = fb;
  return fb != 0;
}

void framebuffer_delete_hook(unsigned name) {
  GLuint fb = name;
  if (fb && gl_procs.DeleteFramebuffersEXT) gl_procs.DeleteFramebuffersEXT(1, &fb);
}

// GL_EXP fog is the curve that fog_fs computes per pixel.
void set_fog_hook(const float colour[3], float density) {
  const GLfloat c[4] = {colour[0], colour[1], colour[2], 1.0f};
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogfv(GL_FOG_COLOR, c);
  glFogf(GL_FOG_DENSITY, density);
}

}  // namespace

void ground_textures_create(Terrain* t) { textures_create(t); }

void ground_textures_free(Terrain* t) { textures_free(t); }

// Recomposes ground textures through ground_update with compose_callback. The copy method skips
// the update while the window is smaller than a texture and reports zero compositions.
void terrain_textures_update(Terrain* t) {
  if (!decal_workaround_checked) {
    decal_workaround_checked = true;
    if (gl_caps.renderer && strstr(gl_caps.renderer, "ATI Radeon X1270")) {
      decal_workaround = true;
      velk_log("Working around ATI Radeon X1270 bug\n");
    }
  }
  GroundCache* g = cache(t);
  // The subdivision flag is copied into each terrain's cache on every update.
  g->decal_subdivide = decal_workaround;
  // Copying from the back buffer waits while the window is smaller than a texture.
  if (g->method == 2 && (terrain_render_settings.window_width < g->size ||
                         terrain_render_settings.window_height < g->size)) {
    g->compositions = 0;
    return;
  }
  GroundComposer composer{nullptr, compose_callback};
  ground_update(t, &composer);
}

// Draws the terrain each frame. It resets the binding sentinels so the first fan binds, points the
// client arrays at fan_scratch when they are enabled, and selects nodes for the camera cell before
// walking them into sink_fan. With terrain shaders, units 1 and 2 are enabled around the walk and
// emptied afterwards. All client arrays are disabled at the end.
void terrain_draw(Terrain* t) {
  TerrainRender* r = terrain_render(t);
  r->lod.bound_colour = 0xFFFFFFFFu;
  r->lod.bound_level = -1;
  r->lod.rim_vertices = 0;
  if (terrain_render_settings.vertex_arrays) {
    glVertexPointer(3, GL_FLOAT, 0, fan_scratch.position);
    glTexCoordPointer(2, GL_FLOAT, 0, fan_scratch.texcoord);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, fan_scratch.colour);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  terrain_camera_cell(t, &t->last_camera_cell[0], &t->last_camera_cell[1]);
  lod_select_nodes(t);

  glDisable(GL_BLEND);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  if (t->use_terrain_shaders) {
    shader_use(shader_terrain);
    gl_active_unit(1);
    glEnable(GL_TEXTURE_2D);
    gl_active_unit(2);
    glEnable(GL_TEXTURE_2D);
    gl_active_unit(0);
  }
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);

  MeshSink sink{nullptr, sink_level, sink_fan};
  lod_walk(t, &sink);

  if (t->use_terrain_shaders) {
    shader_use(shader_fixed);
    gl_active_unit(2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    gl_active_unit(1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    gl_active_unit(0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  // The frame stamp wraps from 2147483647 to 1 and never returns to 0, the value textures_create
  // sets.
  r->lod.frame_stamp = r->lod.frame_stamp == 2147483647 ? 1 : r->lod.frame_stamp + 1;
}

// Re-reads up to count low-detail textures, chosen by ground_low_detail_next with a budget of one
// pass over all of them, and stops early when that returns a negative index. Nothing runs without
// render data, for method 1, or with no low-detail textures. The image buffer is allocated only
// once one is needed.
void low_detail_refresh(Terrain* t, int count) {
  if (!t->ground) return;
  GroundCache* g = cache(t);
  if (g->method == 1 || g->low_count == 0) return;
  int steps = g->low_count * g->low_count;
  uint8_t* img = nullptr;
  for (int done = 0; done < count;) {
    int k = ground_low_detail_next(t, &steps);
    if (k < 0) break;
    int i = k % g->low_count, j = k / g->low_count;
    ground_mark_low_detail(t, i, j);
    int w = g->low_width[i], h = g->low_width[j];
    if (!img) img = static_cast<uint8_t*>(xmalloc(512 * 512 * 3));
    low_detail_image(t, i, j, w, h, img);
    glBindTexture(GL_TEXTURE_2D, g->low[k]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, img);
    ++done;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  free(img);
}

// Gives zero without render data.
int ground_composition_count(const Terrain* t) {
  return t->ground ? static_cast<const TerrainRender*>(t->ground)->ground.compositions : 0;
}

// Gives zero without render data.
int terrain_rim_vertex_count(const Terrain* t) {
  return t->ground ? static_cast<const TerrainRender*>(t->ground)->lod.rim_vertices : 0;
}

void terrain_render_install() {
  // The programs fog every pixel by the GL fog state; until a track sets it there is none.
  const float none[3] = {1.0f, 1.0f, 1.0f};
  set_fog_hook(none, 0.0f);
  // Hands the track code its GL-side hooks.
  track_graphics.set_fog = set_fog_hook;
  track_graphics.lod_build = lod_build_hook;
  track_graphics.lod_rebuild = lod_metric_rebuild;
  track_graphics.low_detail_refresh = low_detail_refresh;
  track_graphics.framebuffer_create = framebuffer_create_hook;
  track_graphics.framebuffer_delete = framebuffer_delete_hook;
  track_graphics.ground_textures_create = ground_textures_create;
  track_graphics.ground_textures_free = ground_textures_free;
}

// ".vm" model reading, the model cache with its level-of-detail companions, tangents, processor
// skinning, environment coordinates and the POV-Ray "mesh2" export.
#include "resources/model.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/array.h"
#include "base/console.h"
#include "base/memory.h"
#include "base/log.h"
#include "resources/data.h"
#include "resources/stream.h"

// Stamp copied onto each model by model_load. model_purge frees cached models whose stamp is
// neither 0 nor the current value, so changing it and then loading what is still needed marks the
// rest for deletion.
int model_generation = 0;
// Global switch read by model_reflects; while it is false no model reports itself reflective.
bool model_reflections = true;
// Multiplies the camera distance in model_choose_lod, where the bias below is subtracted from
// every companion's threshold.
double model_lod_scale = 1.0;
double model_lod_bias = 0.0;
int64_t model_drawn_vertices = 0;
int64_t model_drawn_triangles = 0;

namespace {

// Holds each model that model_load has read, once. Level-of-detail companions hang off their
// model's lod_next chain rather than being entries of their own, so they are freed with it.
Array<Model*> cache;
// While null, meshes get no display list; model_set_gpu_ops compiles the cached ones once it is
// set.
const ModelGpuOps* gpu_ops = nullptr;

// Numbers separated by white space, one token at a time. A token longer than any number is an
// error, never silently cut into two numbers.
struct Tokens {
  Stream* s;
  // Room for 63 characters plus the terminator; next fails on the 64th character.
  char buf[64];

  // False at the end of the text or on an overlong token.
  bool next() {
    // Leading white space is skipped, and the white space character that ends a token is consumed
    // with it.
    int c = stream_getc(s);
    while (c >= 0 && isspace(c)) c = stream_getc(s);
    if (c < 0) return false;
    size_t n = 0;
    while (c >= 0 && !isspace(c)) {
      if (n + 1 >= sizeof buf) return false;
      buf[n++] = char(c);
      c = stream_getc(s);
    }
    buf[n] = 0;
    return true;
  }

  // Skips one word of any length (the unused word of a version 2 header).
  bool skip_word() {
    int c = stream_getc(s);
    while (c >= 0 && isspace(c)) c = stream_getc(s);
    if (c < 0) return false;
    while (c >= 0 && !isspace(c)) c = stream_getc(s);
    return true;
  }

  // Refuses trailing junk, infinities, NaN and magnitudes above 3.0e38, so the float conversion
  // cannot overflow: "1e39" and "2.5x" both fail.
  bool number(float* out) {
    if (!next()) return false;
    char* end = nullptr;
    double v = strtod(buf, &end);
    if (end == buf || *end != 0 || !std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
    *out = float(v);
    return true;
  }

  // Accepts only a whole decimal token within lo..hi inclusive; a value too large for long is
  // refused through ERANGE rather than clamped.
  bool integer(int* out, long lo, long hi) {
    if (!next()) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(buf, &end, 10);
    if (end == buf || *end != 0 || errno == ERANGE || v < lo || v > hi) return false;
    *out = int(v);
    return true;
  }
};

// Skinned meshes (bones > 0) get position, normal and tangent blocks twice as long: the first V
// triples hold the current pose, the second the bind pose that finish_mesh copies in and
// model_skin reads. The extra element keeps each block non-empty when V or T is zero.
Model* new_mesh(const char* name, int vertices, int triangles, int bones) {
  Model* m = static_cast<Model*>(xcalloc(1, sizeof(Model)));
  m->name = xstrdup(name);
  m->vertex_count = vertices;
  m->triangle_count = triangles;
  m->bone_count = bones;
  const size_t v = size_t(vertices), halves = bones > 0 ? 2 : 1;
  m->positions = static_cast<float*>(xcalloc(v * 3 * halves + 1, sizeof(float)));
  m->normals = static_cast<float*>(xcalloc(v * 3 * halves + 1, sizeof(float)));
  m->tangents = static_cast<float*>(xcalloc(v * 3 * halves + 1, sizeof(float)));
  m->uvs = static_cast<float*>(xcalloc(v * 2 + 1, sizeof(float)));
  if (bones > 0) {
    m->weights = static_cast<float*>(xcalloc(v * 4, sizeof(float)));
    m->bones = static_cast<int32_t*>(xcalloc(v * 4, sizeof(int32_t)));
  }
  m->triangles = static_cast<int32_t*>(xcalloc(size_t(triangles) * 3 + 1, sizeof(int32_t)));
  return m;
}

// Frees one mesh only, not its next or lod_next chains, which model_free walks. The display list
// is handed back only while GPU operations are installed.
void free_mesh(Model* m) {
  if (m->display_list && gpu_ops) gpu_ops->release(m->display_list);
  free(m->name);
  free(m->positions);
  free(m->normals);
  free(m->tangents);
  free(m->uvs);
  free(m->weights);
  free(m->bones);
  free(m->triangles);
  free(m);
}

// The four largest positive weights of one vertex, normalised; bone 0 alone when none.
// Returns the number of positive weights seen.
int keep_weights(const float* all, int bone_count, float w[4], int32_t b[4]) {
  int positive = 0;
  for (int i = 0; i < 4; i++) {
    w[i] = 0;
    b[i] = 0;
  }
  for (int j = 0; j < bone_count; j++) {
    if (!(all[j] > 0)) continue;
    positive++;
    // A slot holding 0 is free, since only positive weights are ever stored.
    int slot = -1;
    for (int i = 0; i < 4 && slot < 0; i++)
      if (w[i] == 0) slot = i;
    // With all four slots full, the smallest stored weight is replaced, but only when this one is
    // larger.
    if (slot < 0) {
      slot = 0;
      for (int i = 1; i < 4; i++)
        if (w[i] < w[slot]) slot = i;
      if (!(all[j] > w[slot])) continue;
    }
    w[slot] = all[j];
    b[slot] = j;
  }
  // Example: weights 0.1, 0.5, 0.2, 0.3, 0.4 fill four slots, then 0.4 replaces 0.1; dividing by
  // the sum 1.4 gives about 0.29, 0.36, 0.14, 0.21, and 5 is returned.
  float sum = w[0] + w[1] + w[2] + w[3];
  // Four quarters on bone 0 give that bone the full weight.
  if (positive == 0 || !(sum > 0)) {
    for (int i = 0; i < 4; i++) {
      w[i] = 0.25f;
      b[i] = 0;
    }
    return positive;
  }
  for (int i = 0; i < 4; i++) w[i] /= sum;
  return positive;
}

// Reads V vertices and T triangles into a mesh; false on any read or range error.
bool read_mesh_data(Tokens* t, Model* m, const char* model_name) {
  // Each vertex is eight numbers (position, normal, texture u and v) followed by B weights, one
  // per bone; one weights buffer is reused for every vertex.
  const int V = m->vertex_count, B = m->bone_count;
  float* all = B > 0 ? static_cast<float*>(xmalloc(sizeof(float) * size_t(B))) : nullptr;
  bool warned = false;
  bool ok = true;
  for (int i = 0; i < V && ok; i++) {
    float* p = m->positions + size_t(i) * 3;
    float* n = m->normals + size_t(i) * 3;
    float* uv = m->uvs + size_t(i) * 2;
    ok = t->number(&p[0]) && t->number(&p[1]) && t->number(&p[2]) && t->number(&n[0]) &&
         t->number(&n[1]) && t->number(&n[2]) && t->number(&uv[0]) && t->number(&uv[1]);
    // Flips v, so a file's 0.25 is kept as 0.75. This happens before tangents are computed, so
    // they follow the flipped coordinates.
    uv[1] = 1.0f - uv[1];
    for (int j = 0; j < B && ok; j++) ok = t->number(&all[j]);
    if (ok && B > 0) {
      // With more than four positive weights the smallest are lost; the warning is printed at most
      // once per mesh.
      if (keep_weights(all, B, m->weights + size_t(i) * 4, m->bones + size_t(i) * 4) > 4 && !warned) {
        console_printf("Warning: vertex with more than 4 bone influences in '%.900s'", model_name);
        warned = true;
      }
    }
  }
  free(all);
  for (int i = 0; i < m->triangle_count * 3 && ok; i++)
    ok = t->integer(&m->triangles[i], 0, long(V) - 1);
  return ok;
}

void finish_mesh(Model* m) {
  // Tangents come first so that the bind-pose copy below includes them; the copy duplicates the
  // first half of each block into the second.
  model_compute_tangents(m);
  if (m->bone_count > 0) {
    const size_t n = size_t(m->vertex_count) * 3;
    memcpy(m->positions + n, m->positions, n * sizeof(float));
    memcpy(m->normals + n, m->normals, n * sizeof(float));
    memcpy(m->tangents + n, m->tangents, n * sizeof(float));
  }
  if (gpu_ops) m->display_list = gpu_ops->compile(m);
}

void compile_all(Model* model) {
  // Visits every mesh of every level and compiles only those without a display list. gpu_ops must
  // be set, which model_set_gpu_ops checks before calling.
  for (Model* lod = model; lod; lod = lod->lod_next)
    for (Model* m = lod; m; m = m->next)
      if (!m->display_list) m->display_list = gpu_ops->compile(m);
}

// Finds data files named like the model plus "_lod<n>" before the extension and hangs each
// readable one on lod_next with threshold 2^n, sorted by ascending threshold. For "@bikes/x.vm",
// base is 7 ("bikes/x"), so "bikes/x_lod5.vm" becomes a companion with threshold 32.
void add_lod_versions(Model* model, const char* name) {
  const char* file = name + 1;
  const char* dot = strrchr(file, '.');
  const char* slash = strrchr(file, '/');
  // The extension is cut only when the last dot follows the last slash, so a dot inside a folder
  // name stays part of the base.
  const size_t base = (dot && (!slash || dot > slash)) ? size_t(dot - file) : strlen(file);
  std::string loaded;  // the names already read, so "x_lod5.vm" and "x_lod5.vm.gz" count once
  for (const char* const* list = data_file_list(); *list; list++) {
    const char* e = *list;
    // Both the base and "_lod" are matched without regard to case.
    if (strncasecmp(e, file, base) != 0 || strncasecmp(e + base, "_lod", 4) != 0) continue;
    const char* p = e + base + 4;
    // A digit must follow "_lod" at once, and something must follow the digits: "x_lod5" with no
    // extension is skipped.
    if (!isdigit(static_cast<unsigned char>(*p))) continue;
    int n = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      // Growth stops once n passes 999, so a long digit run cannot overflow and still ends above
      // 100.
      if (n < 1000) n = n * 10 + (*p - '0');
      p++;
    }
    // Beyond 2^100 ft no camera ever gets; such a name is not a real companion.
    if (*p == 0 || n > 100) continue;
    std::string lod_name = std::string("@") + e;
    // The opener finds the compressed and scrambled variants itself; asked for by their own
    // names they would be read undecoded.
    for (const char* suffix : {".scram", ".gz"}) {
      const size_t n = strlen(suffix);
      if (lod_name.size() > n && lod_name.compare(lod_name.size() - n, n, suffix) == 0) lod_name.resize(lod_name.size() - n);
    }
    // Names are stored between line feeds so that one name cannot match inside a longer one.
    const std::string key = "\n" + lod_name + "\n";
    if (loaded.find(key) != std::string::npos) continue;
    loaded += key;
    // Read through model_read, not model_load, so the companion stays out of the cache, gets no
    // companions of its own and is freed with its model. One that fails to read is skipped.
    Model* version = model_read(lod_name.c_str());
    if (!version) continue;
    // ldexp(1, n) is 2^n: n = 5 gives 32.
    version->lod_threshold = std::ldexp(1.0f, n);
    version->generation = model->generation;
    Model** pp = &model->lod_next;
    while (*pp && (*pp)->lod_threshold < version->lod_threshold) pp = &(*pp)->lod_next;
    version->lod_next = *pp;
    *pp = version;
  }
}

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Multiplies the row-major 3×3 matrix r by v: out[i] is row i dotted with v.
void rotate(const float r[9], const float v[3], float out[3]) {
  for (int i = 0; i < 3; i++) out[i] = r[i * 3] * v[0] + r[i * 3 + 1] * v[1] + r[i * 3 + 2] * v[2];
}

}  // namespace

// Returns the meshes of one file chained through next, or null. Text starting with "V" needs a
// "VM" header of version 1 or 2, written "VM2" or "VM 2"; version 2 adds a bone count and one
// ignored word. Any other text is a single mesh headed by a bare vertex and triangle count.
Model* model_read(const char* name) {
  Stream* s = stream_open(name, "rb");
  if (!s) return nullptr;
  Tokens t{s, {}};
  // Peeking leaves the first token whole for Tokens to read.
  int c = stream_peekc(s);
  while (c >= 0 && isspace(c)) {
    stream_getc(s);
    c = stream_peekc(s);
  }
  Model* first = nullptr;
  if (c == 'V') {
    int version = 0, bones = 0;
    bool ok = t.next() && strncmp(t.buf, "VM", 2) == 0;
    if (ok) {
      if (t.buf[2] == 0) {
        ok = t.integer(&version, 1, 2);
      } else {
        char* end = nullptr;
        long v = strtol(t.buf + 2, &end, 10);
        ok = *end == 0 && (v == 1 || v == 2);
        version = int(v);
      }
    }
    // Every mesh of the file shares this bone count, which must lie in 0..model_max_bones.
    if (ok && version == 2) ok = t.integer(&bones, 0, model_max_bones) && t.skip_word();
    Model** tail = &first;
    // Each block header is mode, a second number, an RGB colour and the vertex and triangle
    // counts; the first header that fails to read, as at the end of the text, ends the list.
    while (ok) {
      float mode, second, rgb[3];
      int V, T;
      if (!t.number(&mode) || !t.number(&second) || !t.number(&rgb[0]) || !t.number(&rgb[1]) ||
          !t.number(&rgb[2]) || !t.integer(&V, 0, model_max_vertices) || !t.integer(&T, 0, model_max_triangles))
        break;
      Model* m = new_mesh(name, V, T, bones);
      m->mode = mode;
      m->colour[0] = rgb[0];
      m->colour[1] = rgb[1];
      m->colour[2] = rgb[2];
      // A negative mode makes the second number the alpha; otherwise the mesh is opaque.
      m->colour[3] = mode >= 0 ? 1.0f : second;
      if (!read_mesh_data(&t, m, name)) {
        free_mesh(m);
        // A broken block after good ones drops only itself and whatever follows; the earlier
        // meshes are kept. A broken first block yields null.
        if (!first) ok = false;
        break;
      }
      finish_mesh(m);
      *tail = m;
      tail = &m->next;
    }
    if (!ok && first) {
      model_free(first);
      first = nullptr;
    }
  } else {
    int V, T;
    if (t.integer(&V, 0, model_max_vertices) && t.integer(&T, 0, model_max_triangles)) {
      Model* m = new_mesh(name, V, T, 0);
      m->colour[0] = m->colour[1] = m->colour[2] = m->colour[3] = 1.0f;
      // Meshes without a "VM" header are white, opaque and use mode 32.
      m->mode = 32;
      if (read_mesh_data(&t, m, name)) {
        finish_mesh(m);
        first = m;
      } else {
        free_mesh(m);
      }
    }
  }
  stream_close(s);
  if (!first) return nullptr;
  // Any mesh in reflection mode marks only the head of the chain reflective, the model that
  // model_load returns and caches.
  for (Model* m = first; m; m = m->next)
    if (m->mode == model_mode_reflection) first->reflective = true;
  return first;
}

// For each lod_next level, frees that level's whole next chain.
void model_free(Model* model) {
  while (model) {
    Model* lod = model->lod_next;
    for (Model* m = model; m;) {
      Model* next = m->next;
      free_mesh(m);
      m = next;
    }
    model = lod;
  }
}

// The first cached entry that matches, exactly or only up to case, is returned, the latter with a
// warning. A hit or a fresh read stamps the current generation so model_purge keeps the model.
// Failed reads are not cached and are retried on the next call. Only names starting with "@" get
// companions.
Model* model_load(const char* name) {
  for (int i = 0; i < cache.count; i++) {
    Model* m = cache.items[i];
    if (strcmp(m->name, name) != 0) {
      if (strcasecmp(m->name, name) != 0) continue;
      console_printf("Warning: case mismatch on '%.900s'", name);
    }
    m->generation = model_generation;
    return m;
  }
  Model* m = model_read(name);
  if (!m) return nullptr;
  m->generation = model_generation;
  array_push(&cache, m);
  if (name[0] == '@') add_lod_versions(m, name);
  return m;
}

const char* model_name(const Model* model) { return model ? model->name : nullptr; }

bool model_reflects(const Model* model) { return model && model_reflections && model->reflective; }

void model_purge() {
  // Walks backwards so that the memmove closing each gap shifts only entries already checked.
  // Entries stamped 0 are never purged; with model_generation 3, an entry stamped 2 is freed and
  // one stamped 3 stays.
  for (int i = cache.count - 1; i >= 0; i--) {
    Model* m = cache.items[i];
    if (m->generation == 0 || m->generation == model_generation) continue;
    if (debug_level >= 1) console_printf("deleting model %.900s", m->name);
    model_free(m);
    memmove(&cache.items[i], &cache.items[i + 1], sizeof(Model*) * size_t(cache.count - i - 1));
    cache.count--;
  }
}

// Returns the last companion in ascending order whose threshold minus the bias is zero or less, or
// not above the scaled distance; the model itself if the first companion fails. With thresholds 32
// and 64, no bias and scale 1, distance 40 picks the 32 level and distance 10 the base model.
const Model* model_choose_lod(const Model* model, double distance) {
  const Model* chosen = model;
  const double d = distance * model_lod_scale;
  for (const Model* v = model->lod_next; v; v = v->lod_next) {
    const double k = v->lod_threshold - model_lod_bias;
    // Comparing squares while k > 0 makes a negative scaled distance act like its absolute value.
    if (k > 0 && d * d < k * k) break;
    chosen = v;
  }
  return chosen;
}

// Fills only the first V tangents, the current pose, from positions, uvs and triangles;
// finish_mesh copies them into the bind-pose half.
void model_compute_tangents(Model* m) {
  const int V = m->vertex_count;
  float* tan = m->tangents;
  memset(tan, 0, sizeof(float) * size_t(V) * 3);
  // 2^-20 is both the smallest usable UV determinant and the length of fallback tangents, so a
  // fallback barely moves a vertex sum that has real contributions.
  const float tiny = std::ldexp(1.0f, -20);
  for (int i = 0; i < m->triangle_count; i++) {
    const int32_t* tri = m->triangles + size_t(i) * 3;
    const float* p0 = m->positions + size_t(tri[0]) * 3;
    const float* p1 = m->positions + size_t(tri[1]) * 3;
    const float* p2 = m->positions + size_t(tri[2]) * 3;
    const float* t0 = m->uvs + size_t(tri[0]) * 2;
    const float* t1 = m->uvs + size_t(tri[1]) * 2;
    const float* t2 = m->uvs + size_t(tri[2]) * 2;
    float e1[3], e2[3], t[3];
    for (int k = 0; k < 3; k++) {
      e1[k] = p1[k] - p0[k];
      e2[k] = p2[k] - p0[k];
    }
    const float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1];
    const float du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
    // Solving e1 = du1·T + dv1·B and e2 = du2·T + dv2·B for T and B gives the divisions below.
    const float det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) >= tiny) {
      float b[3];
      for (int k = 0; k < 3; k++) {
        t[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
        b[k] = (e2[k] * du1 - e1[k] * du2) / det;
      }
      // Keep the tangent frame's handedness consistent with the winding of the triangle.
      const float tb[3] = {t[1] * b[2] - t[2] * b[1], t[2] * b[0] - t[0] * b[2], t[0] * b[1] - t[1] * b[0]};
      const float n[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
      // n here is e2 × e1; a dot product of exactly zero also flips the tangent.
      if (tb[0] * n[0] + tb[1] * n[1] + tb[2] * n[2] >= 0)
        for (int k = 0; k < 3; k++) t[k] = -t[k];
    } else {
      const float l1 = length3(e1), l2 = length3(e2);
      if (l1 == 0 && l2 == 0) {
        t[0] = tiny;
        t[1] = t[2] = 0;
      } else {
        // For UVs without area the longer edge gives the direction; a triangle collapsed to a
        // point falls back to the x axis.
        const float* e = l2 >= l1 ? e2 : e1;
        const float l = l2 >= l1 ? l2 : l1;
        for (int k = 0; k < 3; k++) t[k] = e[k] / l * tiny;
      }
    }
    // Each corner receives the whole triangle tangent, not weighted by area or angle.
    for (int v = 0; v < 3; v++)
      for (int k = 0; k < 3; k++) tan[size_t(tri[v]) * 3 + k] += t[k];
  }
  for (int i = 0; i < V; i++) {
    float* t = tan + size_t(i) * 3;
    const float l = length3(t);
    // A vertex that no triangle uses keeps a zero tangent rather than a NaN one.
    if (l > 0 && std::isfinite(l))
      for (int k = 0; k < 3; k++) t[k] /= l;
    else
      t[0] = t[1] = t[2] = 0;
  }
}

// Leaves the mesh untouched unless it is skinned and bone_count matches. Reads the bind pose from
// the second half and writes the posed vertices into the first, so it can be called again with
// each new pose. Each influence rotates the vertex's offset from its bind joint by a row-major
// matrix and adds the posed joint; normals and tangents are only rotated.
void model_skin(Model* m, const float (*bind_joints)[3], const float (*joints)[3],
                const float (*rotations)[9], int bone_count) {
  if (m->bone_count == 0 || bone_count != m->bone_count) return;
  const size_t V = size_t(m->vertex_count);
  for (size_t i = 0; i < V; i++) {
    float p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
    const float* bp = m->positions + (V + i) * 3;
    const float* bn = m->normals + (V + i) * 3;
    const float* bt = m->tangents + (V + i) * 3;
    for (int k = 0; k < 4; k++) {
      const float w = m->weights[i * 4 + k];
      const int b = m->bones[i * 4 + k];
      // A vertex with no usable influence ends at the origin with a zero normal and tangent.
      if (!(w > 0) || b < 0 || b >= bone_count) continue;
      const float rel[3] = {bp[0] - bind_joints[b][0], bp[1] - bind_joints[b][1], bp[2] - bind_joints[b][2]};
      float rp[3], rn[3], rt[3];
      rotate(rotations[b], rel, rp);
      rotate(rotations[b], bn, rn);
      rotate(rotations[b], bt, rt);
      for (int c = 0; c < 3; c++) {
        p[c] += w * (rp[c] + joints[b][c]);
        n[c] += w * rn[c];
        t[c] += w * rt[c];
      }
    }
    const float ln = length3(n), lt = length3(t);
    for (int c = 0; c < 3; c++) {
      m->positions[i * 3 + c] = p[c];
      m->normals[i * 3 + c] = ln > 0 ? n[c] / ln : 0;
      m->tangents[i * 3 + c] = lt > 0 ? t[c] / lt : 0;
    }
  }
}

// Overwrites the texture coordinates from the current pose. cm is the camera-to-object offset
// multiplied by the transpose of r, giving each eye-to-vertex vector in the model's frame. That
// vector is reflected about the vertex normal, taken to be unit length, and rotated back by r.
void model_environment_uvs(Model* m, const float camera[3], const float position[3], const float r[9]) {
  const float c[3] = {position[0] - camera[0], position[1] - camera[1], position[2] - camera[2]};
  float cm[3];
  for (int j = 0; j < 3; j++) cm[j] = r[j] * c[0] + r[3 + j] * c[1] + r[6 + j] * c[2];
  const double two_pi = 6.283185307179586;
  for (int i = 0; i < m->vertex_count; i++) {
    const float* p = m->positions + size_t(i) * 3;
    const float* n = m->normals + size_t(i) * 3;
    const float e[3] = {cm[0] + p[0], cm[1] + p[1], cm[2] + p[2]};
    const float en = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
    const float refl[3] = {e[0] - 2 * en * n[0], e[1] - 2 * en * n[1], e[2] - 2 * en * n[2]};
    float w[3];
    rotate(r, refl, w);
    float* uv = m->uvs + size_t(i) * 2;
    const float l = length3(w);
    const double h = std::sqrt(double(w[0]) * w[0] + double(w[2]) * w[2]);
    // Straight up or down (or a zero vector) has no azimuth: the map's centre or rim is as good.
    if (!(l > 0) || !(h > 0)) {
      uv[0] = uv[1] = 0.5f;
      continue;
    }
    double y = w[1] / l;
    // The clamp keeps rounding past ±1 away from acos.
    y = y > 1 ? 1 : y < -1 ? -1 : y;
    // theta runs from 0 straight up to 0.5 straight down and becomes the distance from the map
    // centre along the horizontal direction: w = (1, 0, 0) gives theta 0.25 and uv (0.75, 0.5).
    const double theta = std::acos(y) / two_pi;
    uv[0] = float(0.5 + theta * (w[0] / l) / (h / l));
    uv[1] = float(0.5 + theta * (w[2] / l) / (h / l));
  }
}

// Writes the current pose as vertex, normal, uv and face blocks, with a comma after every item but
// the last. Once a write fails, ok stays false and later writes are skipped. v is written as
// stored, flipped from the file.
bool model_export_pov(const Model* m, Stream* s) {
  bool ok = stream_printf(s, "mesh2 {\n") >= 0;
  const int V = m->vertex_count, T = m->triangle_count;
  const float* blocks[2] = {m->positions, m->normals};
  const char* titles[2] = {"\tvertex_vectors {\n", "\tnormal_vectors {\n"};
  for (int b = 0; b < 2; b++) {
    ok = ok && stream_printf(s, "%s\t\t%d\n", titles[b], V) >= 0;
    for (int i = 0; i < V && ok; i++) {
      const float* v = blocks[b] + size_t(i) * 3;
      ok = stream_printf(s, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], i + 1 < V ? "," : "") >= 0;
    }
    ok = ok && stream_printf(s, "\t}\n") >= 0;
  }
  ok = ok && stream_printf(s, "\tuv_vectors {\n\t\t%d\n", V) >= 0;
  for (int i = 0; i < V && ok; i++)
    ok = stream_printf(s, "\t\t<%f,%f>%s\n", m->uvs[i * 2], m->uvs[i * 2 + 1], i + 1 < V ? "," : "") >= 0;
  ok = ok && stream_printf(s, "\t}\n\tface_indices {\n\t\t%d\n", T) >= 0;
  for (int i = 0; i < T && ok; i++) {
    const int32_t* t = m->triangles + size_t(i) * 3;
    ok = stream_printf(s, "\t\t<%d,%d,%d>%s\n", t[0], t[1], t[2], i + 1 < T ? "," : "") >= 0;
  }
  ok = ok && stream_printf(s, "\t}\n}\n") >= 0;
  return ok;
}

// Installing operations compiles a display list for every cached mesh and companion that lacks
// one; with null, later reads compile nothing and free_mesh releases nothing.
void model_set_gpu_ops(const ModelGpuOps* ops) {
  gpu_ops = ops;
  if (!ops) return;
  for (int i = 0; i < cache.count; i++) compile_all(cache.items[i]);
}

int model_cache_count() { return cache.count; }

// Leaves the level-of-detail scale, bias and the reflection switch as they are.
void model_reset_for_tests() {
  for (int i = 0; i < cache.count; i++) model_free(cache.items[i]);
  array_free(&cache);
  gpu_ops = nullptr;
  model_generation = 0;
  model_drawn_vertices = 0;
  model_drawn_triangles = 0;
}

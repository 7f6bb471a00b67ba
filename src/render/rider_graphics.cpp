// Loading a rider slot's textures and models with the variant and fallback rules.
#include "render/rider_graphics.h"

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "bike/bike_info.h"
#include "resources/model.h"
#include "resources/texture.h"

namespace {

// Set by rider_graphics_set_loader; while it is null, no number plate or maps are made.
const RiderGraphicsLoader* loader = nullptr;

const char* file_part(const char* name) {
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// Name without its extension; false when the file part has none.
bool stem_of(const char* name, char* out, size_t size) {
  // The dot is searched for only in the file part, so a dot in a directory name does not count.
  // The copied length runs from the start of the name and keeps the directories; "a/b.png" needs a
  // size of at least 4.
  const char* dot = strrchr(file_part(name), '.');
  if (!dot) return false;
  size_t n = static_cast<size_t>(dot - name);
  if (n + 1 > size) return false;
  memcpy(out, name, n);
  out[n] = 0;
  return true;
}

// Variant with another ending in place of ".vm" (the map lookup uses ".foo").
bool variant_with(const char* path, const char* texture, const char* ending, char* out,
                  size_t size) {
  if (!path || !texture) return false;
  const char* part = file_part(texture);
  // The texture's file part needs at least two dashes; the text from the first dash up to the
  // second is what gets inserted.
  const char* first = strchr(part, '-');
  const char* second = first ? strchr(first + 1, '-') : nullptr;
  if (!second) return false;
  char stem[1024];
  if (!stem_of(path, stem, sizeof stem)) return false;
  // With path "@a_frame.vm" and texture ".../crf-red-1.png", the stem is "@a_frame" and the
  // segment "-red", giving "@a_frame-red" plus the ending. A result that does not fit counts as
  // failure.
  int n = snprintf(out, size, "%s%.*s%s", stem, static_cast<int>(second - first), first, ending);
  return n > 0 && static_cast<size_t>(n) < size;
}

Model* load_model(const char* name) { return model_load(name); }

// A null name gives texture 0, which callers treat as not loaded.
TextureId load_texture(const char* name) { return name ? texture_load(name) : 0; }

Model* load_with_texture(const char* path, const char* texture, bool warn) {
  if (!path) return nullptr;
  char variant[1024];
  // Without an applicable variant, the model path itself is loaded.
  if (!model_variant_name(path, texture, variant, sizeof variant)) {
    Model* m = load_model(path);
    if (!m && warn) console_printf("Warning: Can't load %.900s", path);
    return m;
  }
  // Once a variant applies, the plain path is never tried: first the variant as named, then the
  // variant in the texture's directory.
  if (Model* m = load_model(variant)) return m;
  const char* slash = strrchr(texture, '/');
  if (slash) {
    char other[1100];
    // A leading '@' is dropped for the directory form: "skins/crf-red-1.png" with
    // "@a_frame-red.vm" tries "skins/a_frame-red.vm".
    snprintf(other, sizeof other, "%.*s%s", static_cast<int>(slash + 1 - texture), texture,
             variant[0] == '@' ? variant + 1 : variant);
    if (Model* m = load_model(other)) return m;
    // The precisions bound each name, so the message has a fixed maximum length.
    if (warn) console_printf("Warning: Can't load %.450s or %.450s", variant, other);
    return nullptr;
  }
  if (warn) console_printf("Warning: Can't load %.900s", variant);
  return nullptr;
}

void load_bike_models(RiderGraphics* r, const BikeInfo& b, const char* texture) {
  r->models[model_frame] = load_with_texture(b.frame_model, texture, true);
  r->models[model_side_plates] = load_with_texture(b.side_plates_model, texture, true);
  r->models[model_fork_upper] = load_with_texture(b.fork_upper_model, texture, true);
  r->models[model_front_plate] = load_with_texture(b.front_plate_model, texture, true);
  r->models[model_fork_lower] = load_with_texture(b.fork_lower_model, texture, true);
  r->models[model_swingarm] = load_with_texture(b.swingarm_model, texture, true);
}

void load_wheel_models(RiderGraphics* r, const BikeInfo& b, const char* texture) {
  r->models[model_front_wheel] = load_with_texture(b.front_wheel_model, texture, true);
  r->models[model_rear_wheel] = load_with_texture(b.rear_wheel_model, texture, true);
}

void load_rider_models(RiderGraphics* r, const BikeInfo& b, const char* texture) {
  // The rider plate and first-person body are optional, so their absence is not reported.
  r->models[model_rider_plate] = load_with_texture(b.rider_plate_model, texture, false);
  r->models[model_rider_body] = load_with_texture(b.rider_body_model, texture, true);
  r->models[model_rider_body_fp] = load_with_texture(b.rider_body_fp_model, texture, false);
}

// Normal or specular map of one texture set: chosen stem, then the variant or default stem.
TextureId load_map(const char* chosen, const char* fallback_name, const char* suffix) {
  // Each stem tries these endings in order; the first texture that loads is returned.
  static const char* const endings[] = {".seq", ".png", ".ppm"};
  char variant[1024];
  char stems[2][1024];
  int count = 0;
  if (chosen && stem_of(chosen, stems[count], sizeof stems[0])) ++count;
  const bool has_variant = variant_with(fallback_name, chosen, ".foo", variant, sizeof variant);
  // The second stem is the variant of the default name for the chosen texture, or else the default
  // itself. Chosen "skins/crf-red-1.png", default "crf.png" and suffix "_norm" try
  // "skins/crf-red-1_norm" with each ending, then "crf-red_norm" with each.
  if (stem_of(has_variant ? variant : fallback_name, stems[count], sizeof stems[0])) ++count;
  for (int s = 0; s < count; ++s) {
    for (const char* e : endings) {
      char name[1100];
      snprintf(name, sizeof name, "%.1000s%.8s%.8s", stems[s], suffix, e);
      if (TextureId t = load_texture(name)) return t;
    }
  }
  return 0;
}

void parse_tag(const char* name, const char* tag, uint8_t out[3]) {
  const char* p = strstr(name, tag);
  // A missing tag or fewer than three numbers leaves out as it was.
  if (!p) return;
  float c[3];
  if (sscanf(p + strlen(tag), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return;
  for (int i = 0; i < 3; ++i) {
    // NaN fails c != c and becomes 0; other values are clamped to [0, 1], and scaling truncates,
    // so 0.5 gives 127 and 1 gives 255.
    float v = c[i] != c[i] ? 0 : (c[i] < 0 ? 0 : (c[i] > 1 ? 1 : c[i]));
    out[i] = static_cast<uint8_t>(v * 255);
  }
}

}  // namespace

RiderGraphics rider_graphics[max_riders];

void rider_graphics_set_loader(const RiderGraphicsLoader* l) { loader = l; }

bool model_variant_name(const char* model_path, const char* texture_name, char* out,
                        size_t size) {
  return variant_with(model_path, texture_name, ".vm", out, size);
}

void plate_colours(const char* name, uint8_t background[3], uint8_t foreground[3]) {
  // Defaults are written first, so a missing or malformed tag keeps them.
  memset(background, 255, 3);
  memset(foreground, 0, 3);
  if (!name) return;
  parse_tag(name, "[numberbackground:", background);
  parse_tag(name, "[numberforeground:", foreground);
}

void rider_graphics_load(RiderGraphics* r, const BikeInfo* info, const char* rider_number,
                         const char* const textures[4]) {
  // Freeing first deletes the previous plate and starts from a zeroed record.
  rider_graphics_free(r);
  const BikeInfo& b = *info;
  // The parameter order is rider, head, bike, wheels, which differs from the RiderTexture order
  // used for t.
  const char* rider_texture = textures ? textures[0] : nullptr;
  const char* head_texture = textures ? textures[1] : nullptr;
  const char* bike_texture = textures ? textures[2] : nullptr;
  const char* wheel_texture = textures ? textures[3] : nullptr;
  TextureSet* t = r->textures;
  t[texture_bike].colour = load_texture(bike_texture);
  t[texture_wheels].colour = load_texture(wheel_texture);
  t[texture_rider].colour = load_texture(rider_texture);
  t[texture_head].colour = load_texture(head_texture);

  load_bike_models(r, b, bike_texture);
  load_wheel_models(r, b, wheel_texture);
  load_rider_models(r, b, rider_texture);
  r->models[model_head] = load_with_texture(b.head_model, head_texture, true);

  const char* used_bike = bike_texture;
  // A group falls back as a whole. If its colour texture or key model failed, the record's own
  // texture is loaded and every model of the group is reloaded with it, replacing any that had
  // loaded; the cache owns the replaced models.
  if (!t[texture_bike].colour || !r->models[model_frame]) {
    used_bike = b.bike_texture;
    t[texture_bike].colour = load_texture(used_bike);
    load_bike_models(r, b, used_bike);
  }
  const char* used_wheels = wheel_texture;
  if (!t[texture_wheels].colour || !r->models[model_front_wheel] || !r->models[model_rear_wheel]) {
    used_wheels = b.wheel_texture;
    t[texture_wheels].colour = load_texture(used_wheels);
    load_wheel_models(r, b, used_wheels);
  }
  const char* used_rider = rider_texture;
  if (!t[texture_rider].colour || !r->models[model_rider_body]) {
    used_rider = b.rider_texture;
    t[texture_rider].colour = load_texture(used_rider);
    load_rider_models(r, b, used_rider);
  }
  const char* used_head = head_texture;
  if (!t[texture_head].colour || !r->models[model_head]) {
    used_head = b.head_texture;
    t[texture_head].colour = load_texture(used_head);
    r->models[model_head] = load_with_texture(b.head_model, used_head, true);
  }

  // Plate colours come from the bike texture name actually used, so after a fallback the record's
  // tags apply.
  plate_colours(used_bike, r->plate_background, r->plate_foreground);
  // A null number is sent as an empty text.
  if (loader && loader->number_plate)
    r->number_plate_texture =
        loader->number_plate(rider_number ? rider_number : "", r->plate_background, r->plate_foreground);

  if (loader && loader->shaders) {
    // Both arrays follow the RiderTexture order, so index i matches t[i].
    const char* chosen[rider_texture_count] = {used_bike, used_wheels, used_rider, used_head};
    const char* defaults[rider_texture_count] = {b.bike_texture, b.wheel_texture, b.rider_texture,
                                                 b.head_texture};
    for (int i = 0; i < rider_texture_count; ++i) {
      t[i].normal = load_map(chosen[i], defaults[i], "_norm");
      t[i].specular = load_map(chosen[i], defaults[i], "_spec");
    }
  }
  // Set even when some models or textures are 0; those entries simply stay 0.
  r->loaded = true;
}

void rider_graphics_free(RiderGraphics* r) {
  // Only the plate is deleted, since the record owns it.
  if (r->number_plate_texture && loader && loader->number_plate_delete)
    loader->number_plate_delete(r->number_plate_texture);
  // Models and textures belong to their caches; the record only forgets them.
  *r = RiderGraphics{};
}

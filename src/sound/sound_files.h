// Engine sound data: ".braap" profiles, sound table files and raw sample files, with the caches
// that keep every table and sample for the rest of the program.
#pragma once
#include "sound/engine_sound.h"

struct Stream;

constexpr int sound_table_dimension_max = 1024;  // rows and columns each
constexpr int sound_remap_max = 65536;           // remap numbers of one cell
constexpr int sound_sample_max = 1 << 21;        // samples of one sample file

// The built-in table of the four-stroke or the two-stroke (shared, never freed).
const SoundTable* sound_table_builtin(bool four_stroke);

// Applies the profile lines of the stream over profile (which holds the built-in one).
void sound_profile_read(SoundProfile* profile, Stream* stream);
// Opens the profile for a bike texture name, trying shorter names at each '-', then the engine
// class's default; reads it over profile. False when no file opened.
bool sound_profile_find(SoundProfile* profile, const char* bike_texture, const char* engine_class);
// The table of that name from the list of loaded tables, or loaded now; null (with the console
// messages) when it cannot be read.
const SoundTable* sound_table_get(const char* name);

// Tests and fuzzing only: frees every loaded table and sample.
void sound_caches_clear();

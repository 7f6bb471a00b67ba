// The software mixer: level lists keep the voices ordered by loudness without sorting, gain
// tables apply a level by lookup, positions step in 32-bit fixed point, and a level change
// waits for the waveform's next zero crossing so that it does not click.
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace {

// Two arrays of 32 lists, left (or mono) and right nodes, by level; they live for the whole run.
MixNode* level_heads[2][mixer_level_count];

// One row per level, indexed by the unsigned sample byte. Row 0 is never written and stays all
// zeros from static initialisation.
int8_t gain_tables[mixer_level_count][256];
bool gain_tables_built = false;

// Built once, on the first voice creation or gain table request. For level 31: byte 255 gives
// (126*31)/32 = 122, byte 0 gives -(127*31)/32 = -123, and bytes 128 and 129 both give 0.
void build_gain_tables() {
  if (gain_tables_built) return;
  for (int level = 1; level < mixer_level_count; ++level) {
    for (int u = 0; u < 256; ++u) {
      int d = u - 128;
      int g = 0;
      if (u == 0) g = -(127 * level / 32);
      else if (d > 0) g = (d - 1) * level / 32;
      else if (d < 0) g = -((-d - 1) * level / 32);
      gain_tables[level][u] = static_cast<int8_t>(g);
    }
  }
  gain_tables_built = true;
}

// Pushes the node onto the front of the list for its current level. The level must not change
// while the node is linked, because unlinking finds the head by n->level.
void link_node(MixNode* n, int side) {
  MixNode** head = &level_heads[side][n->level];
  n->prev = nullptr;
  n->next = *head;
  if (*head) (*head)->prev = n;
  *head = n;
}

// When prev is null, the node is the head only if that head still matches, so an unlinked node is
// left alone.
void unlink_node(MixNode* n, int side) {
  if (n->prev) n->prev->next = n->next;
  else if (level_heads[side][n->level] == n) level_heads[side][n->level] = n->next;
  if (n->next) n->next->prev = n->prev;
  n->next = n->prev = nullptr;
}

// The right node is linked only for voices made on a stereo mixer.
void link_voice(VelkVoice* v) {
  link_node(&v->node[0], 0);
  if (v->flags & voice_stereo) link_node(&v->node[1], 1);
}

void unlink_voice(VelkVoice* v) {
  unlink_node(&v->node[0], 0);
  if (v->flags & voice_stereo) unlink_node(&v->node[1], 1);
}

// The mix of one node: a hand-over at the level in use up to the next zero crossing, then the
// rest of the chunk at the new level, or a silent advance.
void mix_node(MixNode* nd, int32_t* acc, int frames, bool audible) {
  VelkVoice* v = nd->voice;
  const uint8_t* s = v->block->samples;
  const int64_t length = v->block->length;
  const uint64_t r = static_cast<uint64_t>(v->rate);
  const uint64_t o = static_cast<uint64_t>(v->output_rate);
  // The step per output frame, split into a whole number of samples and a 32-bit fraction.
  // Example: rate 11025 on a 22050 output gives whole 0 and part (11025 * 97391) * 2 = 2147471550,
  // about 2^31, so the position moves one sample every second frame.
  const uint64_t whole = r / o;
  const uint32_t part = static_cast<uint32_t>((r % o) * (0x80000000u / o) * 2);
  const bool loop = v->flags & voice_loop;
  int64_t pos = nd->position;
  uint32_t frac = nd->fraction;

  // A node that is past the voice budget, or whose voice is stopping, mixes at level 0: it
  // advances silently.
  const int level = audible && !(v->flags & voice_stopping) ? nd->level : 0;
  int n = 0;
  // A hand-over happens when the node was audible and its level changes or a restart is pending.
  // The old level keeps playing until the sample crosses 128, that is, until its top bit flips.
  if (nd->level_in_use != 0 && (nd->level_in_use != level || (v->flags & voice_restart))) {
    const int8_t* g = gain_tables[nd->level_in_use];
    const int top = s[pos] & 0x80;
    bool end = false;
    while (n < frames && (s[pos] & 0x80) == top) {
      acc[n++] += g[s[pos]];
      uint32_t f = frac + part;
      // The sum wrapping below part means the fraction overflowed, which carries one sample into
      // pos.
      pos += static_cast<int64_t>(whole) + (f < part);
      frac = f;
      if (pos >= length) {
        end = true;
        break;
      }
    }
    if (end) {
      pos = 0;
      frac = 0;
      if (!loop) v->flags |= voice_stopping;
    }
  }
  nd->level_in_use = level;
  // The restart flag resets the position only after the hand-over, so the old sound fades out at
  // its crossing first.
  if (v->flags & voice_restart) {
    pos = 0;
    frac = 0;
  }
  // Both cases store the position and return: a stopping voice adds nothing more, and a full chunk
  // leaves nothing more to add.
  if ((v->flags & voice_stopping) || n == frames) {
    nd->position = pos;
    nd->fraction = frac;
    return;
  }
  // The silent path advances by whole samples only and drops the fraction.
  if (level == 0) {
    // 64 bits: a chunk of 88320 frames at a million samples per second passes 2^31.
    int64_t index = pos + static_cast<int64_t>(static_cast<uint64_t>(frames - n) * r / o);
    if (index < length) {
      pos = index;
    } else if (loop) {
      pos = index % length;
    } else {
      v->flags |= voice_stopping;
      pos = 0;
    }
    nd->position = pos;
    nd->fraction = 0;
    return;
  }
  const int8_t* g = gain_tables[level];
  while (n < frames) {
    // The number of frames before reading past the last sample. With length 100, pos 90 and a 2:1
    // output-to-source ratio, the run is 9 * 2 = 18 frames.
    int64_t run = static_cast<int64_t>(static_cast<uint64_t>(length - pos - 1) * o / r);
    // A short voice at a high rate could otherwise end every run at 0 frames and never leave.
    if (run == 0 && pos == 0) run = 1;
    const bool early = run < frames - n;
    const int end = early ? n + static_cast<int>(run) : frames;
    for (; n < end; ++n) {
      acc[n] += g[s[pos]];
      uint32_t f = frac + part;
      pos += static_cast<int64_t>(whole) + (f < part);
      frac = f;
    }
    if (!early) break;
    // After the voice's end, a looping voice restarts at sample 0 and keeps its fraction. A
    // non-looping voice is marked stopping and mixes no more.
    pos = 0;
    if (!loop) {
      v->flags |= voice_stopping;
      frac = 0;
      break;
    }
  }
  // Keeps the invariant that a position is below the length between mixes.
  if (pos >= length) pos = 0;
  nd->position = pos;
  nd->fraction = frac;
}

// Turns volume and pan into two levels from 0 to 31. At full volume, centred: (32767 * 32767) >>
// 26 = 15 per side. At pan -32768: 65535 * 32767 >> 26 = 31 on the left and 0 on the right.
void apply_levels(VelkVoice* v) {
  const uint32_t volume = static_cast<uint32_t>(v->volume);
  v->node[0].level = static_cast<int>((static_cast<uint32_t>(32767 - v->pan) * volume) >> 26);
  v->node[1].level = static_cast<int>((static_cast<uint32_t>(v->pan + 32768) * volume) >> 26);
}

}  // namespace

// The limit counts nodes, so an audible stereo voice uses two.
int mixer_voice_limit_option() {
  return std::max(0, velk_option_int("sound-channels", 16));
}

// Out-of-range levels are clamped to 0..31.
const int8_t* mixer_gain_table(int level) {
  build_gain_tables();
  return gain_tables[std::clamp(level, 0, mixer_level_count - 1)];
}

// Levels are walked from 31 down, so the loudest nodes take the voice budget first. The left and
// right lists of each level are interleaved, so one side does not use up the budget for both.
void mixer_mix(Mixer* m, int frames) {
  frames = std::clamp(frames, 0, m->chunk);
  memset(m->left, 0, sizeof(int32_t) * static_cast<size_t>(frames));
  if (m->stereo) memset(m->right, 0, sizeof(int32_t) * static_cast<size_t>(frames));
  int budget = m->voice_limit;
  for (int level = mixer_level_count - 1; level >= 0; --level) {
    // Right nodes only exist for voices made on a stereo mixer.
    MixNode* l = level_heads[0][level];
    MixNode* r = m->stereo ? level_heads[1][level] : nullptr;
    while (l || r) {
      if (l) {
        const bool audible = budget > 0 && level >= 1;
        if (audible) --budget;
        mix_node(l, m->left, frames, audible);
        l = l->next;
      }
      if (r) {
        const bool audible = budget > 0 && level >= 1;
        if (audible) --budget;
        mix_node(r, m->right, frames, audible);
        r = r->next;
      }
    }
  }
  // The second pass walks only the left lists, where every playing voice has a node. It copies the
  // left position onto the right node so the two sides stay in step, clears restart, and unlinks
  // stopping voices. next is read first, because unlinking clears it.
  for (int level = mixer_level_count - 1; level >= 0; --level) {
    MixNode* nd = level_heads[0][level];
    while (nd) {
      MixNode* next = nd->next;
      VelkVoice* v = nd->voice;
      v->flags &= ~voice_restart;
      v->node[1].position = nd->position;
      v->node[1].fraction = nd->fraction;
      if (v->flags & voice_stopping) {
        unlink_voice(v);
        v->flags &= ~(voice_stopping | voice_playing);
      }
      nd = next;
    }
  }
  uint8_t* out = m->output;
  // Accumulators are clamped to -128..127 and shifted back to unsigned bytes. Stereo output is
  // interleaved left, right.
  if (m->stereo) {
    for (int i = 0; i < frames; ++i) {
      out[2 * i] = static_cast<uint8_t>(std::clamp(m->left[i], -128, 127) + 128);
      out[2 * i + 1] = static_cast<uint8_t>(std::clamp(m->right[i], -128, 127) + 128);
    }
  } else {
    for (int i = 0; i < frames; ++i) out[i] = static_cast<uint8_t>(std::clamp(m->left[i], -128, 127) + 128);
  }
}

VelkVoice* soft_voice_create(const Mixer* m, int count, const uint8_t* samples, int source_rate) {
  if (!m || count < 1 || source_rate < 0 || m->rate < 1) return nullptr;
  // The length is measured in output samples. 11025 samples at 11025 Hz on a 22050 Hz mixer become
  // 22050 samples.
  const int64_t length =
      source_rate == 0 ? count : static_cast<int64_t>(count) * m->rate / source_rate;
  if (length < 1 || length > voice_length_max) return nullptr;
  build_gain_tables();
  const size_t bytes = sizeof(SampleBlock) + static_cast<size_t>(length) + 3;
  SampleBlock* block = static_cast<SampleBlock*>(malloc(bytes));
  VelkVoice* v = static_cast<VelkVoice*>(calloc(1, sizeof(VelkVoice)));
  if (!block || !v) {
    free(block);
    free(v);
    return nullptr;
  }
  block->refs = 1;
  block->length = length;
  block->samples = reinterpret_cast<uint8_t*>(block + 1);
  uint8_t* dst = block->samples;
  // Without source bytes, the voice starts as silence of the computed length.
  if (!samples) {
    memset(dst, 128, static_cast<size_t>(length));
  } else if (length == count) {
    memcpy(dst, samples, static_cast<size_t>(length));
  } else {
    // Nearest neighbour: whole steps of count / length, and a remainder that carries.
    const int64_t step = count / length, rest = count % length;
    // In the 2:1 example the step is 0 and the rest is 11025, so src advances once every second
    // output sample.
    int64_t src = 0, acc = 0;
    for (int64_t i = 0; i < length; ++i) {
      dst[i] = samples[src];
      src += step;
      acc += rest;
      if (acc >= length) {
        ++src;
        acc -= length;
      }
    }
  }
  // The three spare bytes after the samples hold 128, which is silence.
  memset(dst + length, 128, 3);
  v->block = block;
  v->node[0].voice = v->node[1].voice = v;
  v->output_rate = m->rate;
  v->flags = m->stereo ? static_cast<unsigned>(voice_stereo) : 0u;
  // The samples are already at the mixer rate, so the voice plays them at that rate.
  soft_voice_set_rate(v, m->rate);
  // Set before the volume, because set_volume derives both levels from pan.
  v->pan = 0;
  soft_voice_set_volume(v, 32767);
  // On a mono mixer this forces pan to -32768, giving the left node the full level.
  soft_voice_set_pan(v, 0);
  soft_voice_set_loop(v, false);
  return v;
}

VelkVoice* soft_voice_duplicate(VelkVoice* voice) {
  if (!voice) return nullptr;
  VelkVoice* v = static_cast<VelkVoice*>(calloc(1, sizeof(VelkVoice)));
  if (!v) return nullptr;
  v->node[0].voice = v->node[1].voice = v;
  v->node[0].level = voice->node[0].level;
  v->node[1].level = voice->node[1].level;
  v->output_rate = voice->output_rate;
  v->rate = voice->rate;
  v->volume = voice->volume;
  v->pan = voice->pan;
  // Only loop and stereo are copied. The copy is unlinked, and calloc leaves its positions at 0.
  v->flags = voice->flags & (voice_loop | voice_stereo);
  v->block = voice->block;
  // The shared block is freed only when its count drops to zero in release.
  v->block->refs++;
  return v;
}

void soft_voice_release(VelkVoice* v) {
  if (!v) return;
  // A playing voice is unlinked first, so no level list keeps a node that points into freed
  // memory.
  if (v->flags & voice_playing) unlink_voice(v);
  if (--v->block->refs <= 0) free(v->block);
  free(v);
}

bool soft_voice_start(VelkVoice* v) {
  if (!v) return false;
  // Restart lets the next mix hand over the old sound and then begin at sample 0. Clearing
  // stopping cancels a stop that is still pending.
  v->flags |= voice_restart;
  v->flags &= ~voice_stopping;
  if (!(v->flags & voice_playing)) {
    v->flags |= voice_playing;
    // Linked only when not already playing, so a node is never pushed onto a list twice.
    link_voice(v);
  }
  return true;
}

bool soft_voice_stop(VelkVoice* v) {
  if (!v) return false;
  // Only marks the voice. The next mix plays it out to a zero crossing and unlinks it at the end.
  v->flags |= voice_stopping;
  return true;
}

bool soft_voice_set_rate(VelkVoice* v, int rate) {
  if (!v) return false;
  // Zero would divide the run lengths by nothing; a million is far above any use.
  v->rate = std::clamp(rate, voice_rate_min, voice_rate_max);
  return true;
}

bool soft_voice_set_volume(VelkVoice* v, int volume) {
  if (!v) return false;
  const bool playing = v->flags & voice_playing;
  // A node's list depends on its level, so the voice leaves the lists while its levels change and
  // rejoins under the new ones.
  if (playing) unlink_voice(v);
  v->volume = std::clamp(volume, 0, 32767);
  apply_levels(v);
  if (playing) link_voice(v);
  return true;
}

bool soft_voice_set_pan(VelkVoice* v, int pan) {
  if (!v) return false;
  // A mono mixer plays everything through the left node, at full level.
  if (!(v->flags & voice_stereo) || pan < -32768) pan = -32768;
  if (pan > 32767) pan = 32767;
  v->pan = pan;
  return soft_voice_set_volume(v, v->volume);
}

bool soft_voice_set_loop(VelkVoice* v, bool loop) {
  if (!v) return false;
  if (loop) v->flags |= voice_loop;
  else v->flags &= ~voice_loop;
  return true;
}

int soft_voice_position(const VelkVoice* v) {
  if (!v || !(v->flags & voice_playing) || (v->flags & voice_restart)) return 0;
  // Between mixes the left position is the one the mixer keeps current.
  return static_cast<int>(v->node[0].position);
}

bool soft_voice_write(VelkVoice* v, int count, const uint8_t* bytes, int index) {
  if (!v || count < 0 || (count > 0 && !bytes)) return false;
  const int64_t length = v->block->length;
  int64_t n = count, at = index;
  // Only the last length bytes land, at the index they would have reached. Example: length 100,
  // count 250, index 10 writes bytes 150..189 at 60..99 and bytes 190..249 at 0..59.
  if (n > length) {
    bytes += n - length;
    at += n - length;
    n = length;
  }
  at %= length;
  // A negative index wraps from the end: -1 becomes the last sample.
  if (at < 0) at += length;
  const int64_t first = std::min(n, length - at);
  uint8_t* s = v->block->samples;
  memcpy(s + at, bytes, static_cast<size_t>(first));
  memcpy(s, bytes + first, static_cast<size_t>(n - first));
  return true;
}

// Engine sound internals shared with its tests and benchmark.
#pragma once
#include "sound/engine_sound.h"

// The same stretch as engine_sound_synthesise, one sample at a time in the plain order: what the
// block version must match byte for byte.
void engine_sound_synthesise_plain(EngineSound* sound, float rpm, float torque, int play_position);
// Samples to make for a play position: 4410 ahead of it, at most 8820 a frame.
int engine_sound_stretch(const EngineSound* sound, int play_position);
// The ring value as a voice byte: round(127 x + 127) into 0..255, halves to even.
uint8_t engine_sound_byte(float x);

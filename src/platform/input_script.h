// Scripted input ("--input-script FILE"): lines "TICK key NAME", "TICK text CHARS", "TICK move X Y"
// and "TICK click", played into the window's event queue as if a person pressed, typed, moved
// and clicked, one line a frame once the game has run TICK ticks.
#pragma once
#include <cstdint>

struct VelkWindow;

enum VelkScriptKind : int {
  velk_script_key,    // press and release of a key by its input name
  velk_script_text,   // typed characters
  velk_script_move,   // the pointer to drawable pixels x, y
  velk_script_click,  // press and release of the left mouse button
};

struct VelkScriptLine {
  int64_t tick;
  VelkScriptKind kind;
  int code;           // key: the event code of the name
  int x, y;           // move
  char text[128];     // text: the characters; key: the character the key types, or empty
};

struct VelkInputScript {
  VelkScriptLine* lines;
  int count;
  int next;           // the first line not played yet
};

// The script the game plays ("--input-script"); empty when none was given.
extern VelkInputScript game_input_script;

// Parses a script; blank lines and lines starting with "#" are skipped. False (and nothing kept)
// at the first line that does not read: a tick that is not a whole number of at least 0, an
// unknown word, a key name that names no key, a text of nothing, a move without two numbers, or
// anything after a click or a move's numbers.
bool velk_input_script_parse(const char* text, VelkInputScript* out);
// Reads and parses a file; false when it cannot be read or does not parse.
bool velk_input_script_load(const char* path, VelkInputScript* out);
void velk_input_script_free(VelkInputScript* script);
// The next line once ticks has reached its tick (it then counts as played), else null.
const VelkScriptLine* velk_input_script_due(VelkInputScript* script, int64_t ticks);

// Plays one line into the window's event queue (the platform's own events: keys arrive with their
// characters, the pointer is warped). False when there is no window to play into.
bool velk_input_script_play(VelkWindow* window, const VelkScriptLine* line);

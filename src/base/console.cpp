// console_print: every message to the player goes to the log and the on-screen ring.
#include "base/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/log.h"

ConsoleState console;
int console_message_lines = 5;

void console_clear() { memset(&console, 0, sizeof console); }

void console_print(const char* text) {
  if (!text) return;
  size_t n = strlen(text);
  bool has_newline = n > 0 && text[n - 1] == '\n';
  // Byte 27 is the escape character that starts a colour code; any such byte causes a reset code
  // to be appended to the log line.
  bool has_escape = memchr(text, 27, n) != nullptr;
  // The log line must not leave the terminal coloured when a console colour code was used.
  int len = static_cast<int>(has_newline ? n - 1 : n);
  if (has_escape) velk_log("%.*s\x1b[0m\n", len, text);
  else velk_log("%.*s\n", len, text);

  char* line = console.lines[console.next];
  // The ring copy drops the trailing newline and is cut to 127 characters by the slot size.
  snprintf(line, sizeof console.lines[0], "%.*s", len, text);
  console.next = (console.next + 1) % console_ring_size;
  int limit = console_message_lines;
  if (limit > console_ring_size) limit = console_ring_size;
  // The visible count grows by one per line until it reaches the smaller of the message_lines
  // setting and the ring size.
  if (console.visible < limit) console.visible++;
  // Each new line pushes the expiry out again, so a burst of lines stays up until 2 s after the
  // last one.
  console.expiry = console.now + 2.0;
}

void console_printf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  console_print(text);
}

void console_set_time(double total_game_time) { console.now = total_game_time; }

void console_update_expiry(double total_game_time) {
  if (console.visible > 0 && total_game_time > console.expiry) {
    console.visible--;
    // Later lines go 5 s apart: with expiry at 12, one line hides at 12.1, and the next hides once
    // 17 has passed.
    console.expiry += 5.0;
  }
}

const char* console_line(int i) {
  if (i < 0 || i >= console_ring_size) return nullptr;
  // The outer modulo keeps the slot non-negative: with next = 0 and i = 0 it gives (-1 + 1000) %
  // 1000 = 999, the newest line.
  int slot = ((console.next - 1 - i) % console_ring_size + console_ring_size) % console_ring_size;
  return console.lines[slot];
}

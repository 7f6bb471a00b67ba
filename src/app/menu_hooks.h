// What the "Multiplayer" screen and the chat line ask of the network client. The client fills
// the entries it has; a null entry does nothing and lists nothing.
#pragma once

// One row of the rider table: "Slot", "Ping", "No.", "Bike", "Name".
struct MenuRiderRow {
  int slot;
  int ping_ms;
  char number[8];
  char bike[32];
  char name[64];
};

struct MenuNetHooks {
  void (*connect)(const char* server);  // "Connect" with the "Server" text
  void (*disconnect)();                 // "Disconnect" while connected
  void (*request_restart)();            // "Request Restart"
  void (*leave_now)();                  // before a race of our own starts (net_leave_now)
  // Up to capacity rows into rows; returns how many.
  int (*rider_rows)(MenuRiderRow* rows, int capacity);
  // Every key press of the chat screen goes here first, with the line (capacity characters plus
  // the terminator). True when it took the key ("enter", "up", "down", "page up", "page down");
  // the line editor handles the rest.
  bool (*chat_line_key)(int code, char* line, int capacity);
  // How many lines the console view is scrolled back (0 = the newest at the bottom).
  int (*console_scroll)();
};

extern MenuNetHooks menu_net;

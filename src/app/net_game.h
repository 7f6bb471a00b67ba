// The network client plugged into the game: its table of race operations over the race, the
// session, the demo recorder and the console, and the race's network hooks.
#pragma once

// Fills net_client's operations and the race's network hooks; the command line's server, if
// any, is contacted at the next poll.
void net_game_init(const char* server, const char* password, double fake_lag, int fake_loss);
// A restart asks the server for the new rider description (the menus call it).
void net_game_request_restart();

struct NetRiderDesc;
// A rider description from the server as this installation can show it: an unknown bike gives
// way to the default bike, and texture names stay only when our own data holds them under their
// field's prefix.
void net_game_vet_description(const NetRiderDesc* in, NetRiderDesc* out);

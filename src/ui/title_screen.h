// The title and loading screen, and the build stamp drawn on it, the menus and the HUD.
#pragma once
#include "resources/texture.h"
#include "ui/overlay.h"

// "YYYY-MM-DD-HHMM snapshot": when this build was compiled (SOURCE_DATE_EPOCH when set).
const char* build_stamp();
// Grey, small (text size 16), its bottom-right at the window's bottom-right corner (tx, -ty).
void build_stamp_draw(const OverlaySink* sink, float tx, float ty);

// Black window, the 2:1 title picture as large as fits, centred, the message (white, text size
// 25, centred below the middle) and the build stamp.
void title_screen_layout(const OverlaySink* sink, float tx, float ty, TextureId title, const char* message);
// The same through GL with the current projection's tangents; a message is also logged.
void title_screen_draw(const char* message);

// Input scripts: what reads as a line and what does not, and one line a frame once its tick has
// come.
#include <gtest/gtest.h>

#include <string>

#include "platform/input.h"
#include "platform/input_script.h"
#include "test_support.h"

namespace {

TEST(InputScript, LinesReadAsKeysTextMovesAndClicks) {
  velk_input_reset_for_tests();
  VelkInputScript s{};
  ASSERT_TRUE(velk_input_script_parse(
      "# a menu tour\n"
      "0 key enter\n"
      "\n"
      "  8 key page down  \r\n"
      "16 key q\n"
      "17 key space\n"
      "18 key keypad enter\n"
      "24 text Hello, world \n"
      "32 move 120 -4\n"
      "40 click\n"
      "41 key mouse left\n",
      &s));
  ASSERT_EQ(s.count, 9);
  EXPECT_EQ(s.lines[0].kind, velk_script_key);
  EXPECT_EQ(s.lines[0].code, velk_code_key + 28);
  EXPECT_STREQ(s.lines[0].text, "");  // enter types its character through the key itself
  EXPECT_EQ(s.lines[1].tick, 8);
  EXPECT_EQ(s.lines[1].code, velk_code_key + 337);
  EXPECT_EQ(s.lines[2].code, velk_code_key + 16);
  EXPECT_STREQ(s.lines[2].text, "q");  // a letter key types its letter
  EXPECT_STREQ(s.lines[3].text, " ");
  EXPECT_EQ(s.lines[4].code, velk_code_key + 284);
  EXPECT_EQ(s.lines[5].kind, velk_script_text);
  EXPECT_STREQ(s.lines[5].text, "Hello, world ");
  EXPECT_EQ(s.lines[6].kind, velk_script_move);
  EXPECT_EQ(s.lines[6].x, 120);
  EXPECT_EQ(s.lines[6].y, -4);
  EXPECT_EQ(s.lines[7].kind, velk_script_click);
  EXPECT_EQ(s.lines[8].code, velk_code_mouse_left);
  velk_input_script_free(&s);
  EXPECT_EQ(s.lines, nullptr);
}

TEST(InputScript, BadLinesRefuseTheWholeScript) {
  velk_input_reset_for_tests();
  const char* const bad[] = {
      "key enter",          // no tick
      "-4 key enter",       // a tick before the start
      "4.5 key enter",      // not a whole number
      "99999999999999999999 key a",
      "4 press enter",      // an unknown word
      "4 key",              // no name
      "4 key no such key",
      "4key enter",
      "4 text",             // nothing to type
      "4 text ",
      "4 move 10",          // one number
      "4 move ten 20",
      "4 move 10 20 30",
      "4 click now",
      "4 CLICK",
  };
  for (const char* line : bad) {
    VelkInputScript s{};
    EXPECT_FALSE(velk_input_script_parse((std::string("0 key esc\n") + line + "\n").c_str(), &s)) << line;
    EXPECT_EQ(s.count, 0) << line;
    EXPECT_EQ(s.lines, nullptr) << line;
  }
  VelkInputScript s{};
  const std::string long_text = "4 text " + std::string(128, 'x');
  EXPECT_FALSE(velk_input_script_parse(long_text.c_str(), &s));
  EXPECT_TRUE(velk_input_script_parse("", &s));
  EXPECT_EQ(s.count, 0);
}

TEST(InputScript, FilesAndOneLineAFrameOnceItsTickHasCome) {
  velk_input_reset_for_tests();
  TempDir dir;
  VelkInputScript s{};
  EXPECT_FALSE(velk_input_script_load(dir.file("missing").c_str(), &s));
  write_file(dir.file("zero"), std::string("4 key a\n\0", 9));
  EXPECT_FALSE(velk_input_script_load(dir.file("zero").c_str(), &s));
  write_file(dir.file("script"), "10 key a\n10 key b\n30 click\n");
  ASSERT_TRUE(velk_input_script_load(dir.file("script").c_str(), &s));
  EXPECT_EQ(velk_input_script_due(&s, 9), nullptr);
  const VelkScriptLine* a = velk_input_script_due(&s, 12);
  ASSERT_TRUE(a);
  EXPECT_STREQ(a->text, "a");
  // The next frame gets the second line of the same tick, then nothing until tick 30.
  const VelkScriptLine* b = velk_input_script_due(&s, 12);
  ASSERT_TRUE(b);
  EXPECT_STREQ(b->text, "b");
  EXPECT_EQ(velk_input_script_due(&s, 29), nullptr);
  EXPECT_TRUE(velk_input_script_due(&s, 30));
  EXPECT_EQ(velk_input_script_due(&s, 1000), nullptr);
  EXPECT_FALSE(velk_input_script_play(nullptr, a));  // no window: nothing to play into
  velk_input_script_free(&s);
}

}  // namespace

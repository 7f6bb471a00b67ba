// The session's built-in binding tables and the lineup asked for at start-up.
#include <gtest/gtest.h>

#include "app/session.h"

namespace {

TEST(Session, BindingsAndLineupStartAsDocumented) {
  Session s{};
  session_init_bindings(&s);
  EXPECT_STREQ(s.channel_bindings[0].binding.settings_key, "left_key");
  EXPECT_STREQ(s.channel_bindings[8].binding.default_key, "right ctrl");
  EXPECT_EQ(s.channel_bindings[10].gain, -1);
  EXPECT_EQ(s.channel_bindings[11].channel, channel_lean);
  EXPECT_STREQ(s.command_bindings[command_rewind].default_key, "\\");
  EXPECT_STREQ(s.command_bindings[command_pause].settings_key, "pause_key");
  session_reset_lineup(&s);
  EXPECT_EQ(s.lineup[0], 2);
  EXPECT_EQ(s.lineup[1], 0);
  // session_reset_lineup is called twice. With no demo file lineup[0] becomes 2, and with
  // demo_file set the same call gives 0, so the lineup depends on demo_file at the moment of the
  // call.
  s.demo_file = "x.kvdemo";
  session_reset_lineup(&s);
  EXPECT_EQ(s.lineup[0], 0);
}

}  // namespace

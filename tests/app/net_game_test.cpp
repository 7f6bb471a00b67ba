// What the game takes from a server's rider description.
#include <gtest/gtest.h>

#include <cstring>

#include "app/net_game.h"
#include "net/wire.h"
#include "resources/data.h"
#include "test_support.h"

namespace {

TEST(NetGame, DescriptionsKeepOnlyKnownBikesAndOurOwnTextures) {
  DataRootsFixture roots;
  write_file(roots.install + "rider_body-red.png", "x");
  write_file(roots.install + "gear/rider_head-blue.png", "x");
  write_file(roots.install + "config", "x");
  data_reset_for_tests();
  struct Case {
    const char* bike;
    const char* body;
    const char* head;
    const char* want_bike;
    const char* want_body;
    const char* want_head;
  };
  const Case cases[] = {
      {"kx125", "@rider_body-red.png", "@gear/rider_head-blue.png", "kx125", "@rider_body-red.png",
       "@gear/rider_head-blue.png"},
      {"../../x", "@config", "@rider_body-red.png", "", "", ""},
      {"", "@rider_body-green.png", "../../etc/passwd", "", "", ""},
  };
  for (const Case& c : cases) {
    NetRiderDesc in{}, out{};
    snprintf(in.bike, sizeof in.bike, "%s", c.bike);
    snprintf(in.body, sizeof in.body, "%s", c.body);
    snprintf(in.head, sizeof in.head, "%s", c.head);
    snprintf(in.wheels, sizeof in.wheels, "@config");
    snprintf(in.name, sizeof in.name, "Ann");
    net_game_vet_description(&in, &out);
    EXPECT_STREQ(out.bike, c.want_bike) << c.bike;
    EXPECT_STREQ(out.body, c.want_body) << c.body;
    EXPECT_STREQ(out.head, c.want_head) << c.head;
    EXPECT_STREQ(out.wheels, "");
    EXPECT_STREQ(out.name, "Ann");
  }
}

}  // namespace

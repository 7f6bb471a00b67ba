// What the game takes from a server's rider description.
#include <gtest/gtest.h>

#include <cstring>

#include "app/menu_hooks.h"
#include "app/net_game.h"
#include "net/client.h"
#include "net/wire.h"
#include "race/race.h"
#include "resources/data.h"
#include "test_support.h"

namespace {

// Each case sets bike, body and head as a server might send them, gives the wheels "@config" and
// the name "Ann", then checks what net_game_vet_description copies out. A texture survives only as
// an '@' path to a file of its own kind under the install root. So "@rider_body-red.png" offered
// as a head comes back empty, and so do a missing green body, "@config", a bike path with "..", an
// empty bike and a path outside the root.
TEST(NetGame, DescriptionsKeepOnlyKnownBikesAndOurOwnTextures) {
  DataRootsFixture roots;
  write_file(roots.install + "rider_body-red.png", "x");
  write_file(roots.install + "gear/rider_head-blue.png", "x");
  write_file(roots.install + "config", "x");
  // The reset comes after the files are written, so the vetting below runs against a data state
  // that includes them.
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
    // "@config" exists in the install root, but it is still expected to come back empty as wheels.
    snprintf(in.wheels, sizeof in.wheels, "@config");
    snprintf(in.name, sizeof in.name, "Ann");
    net_game_vet_description(&in, &out);
    EXPECT_STREQ(out.bike, c.want_bike) << c.bike;
    EXPECT_STREQ(out.body, c.want_body) << c.body;
    EXPECT_STREQ(out.head, c.want_head) << c.head;
    EXPECT_STREQ(out.wheels, "");
    // The name is copied through unchanged in every case.
    EXPECT_STREQ(out.name, "Ann");
  }
}

// The Multiplayer screen lists the riders the server told us of, ours included, with pings in
// milliseconds, and nothing else.
TEST(NetGame, TheMenusRiderTableComesFromTheClientsSlots) {
  // Init is called with null pointers and zeros only so that it installs the menu hooks the
  // asserts need.
  net_game_init(nullptr, nullptr, 0, 0);
  ASSERT_NE(menu_net.rider_rows, nullptr);
  ASSERT_NE(menu_net.connect, nullptr);
  // Every slot is cleared first, so only slots 3, 7 and 9 hold riders.
  for (NetClientSlot& s : net_client.slots) s = NetClientSlot{};
  net_client.slots[3].lineup_code = lineup_network;
  net_client.slots[3].ping = 16;
  snprintf(net_client.slots[3].desc.name, sizeof net_client.slots[3].desc.name, "Ann");
  snprintf(net_client.slots[3].desc.number, sizeof net_client.slots[3].desc.number, "12");
  snprintf(net_client.slots[3].desc.bike, sizeof net_client.slots[3].desc.bike, "kx125");
  net_client.slots[7].lineup_code = lineup_local;
  net_client.slots[9].lineup_code = lineup_robot;  // the server has no robots of ours to list
  MenuRiderRow rows[4];
  // Slots of the network and local lineups count, and the robot slot 9 does not, so the count is 2
  // and rows come in slot order.
  ASSERT_EQ(menu_net.rider_rows(rows, 4), 2);
  EXPECT_EQ(rows[0].slot, 3);
  // The stored ping of 16 is reported as 125, which is 16 × 1000 / 128.
  EXPECT_EQ(rows[0].ping_ms, 125);
  EXPECT_STREQ(rows[0].name, "Ann");
  EXPECT_STREQ(rows[0].number, "12");
  EXPECT_STREQ(rows[0].bike, "kx125");
  EXPECT_EQ(rows[1].slot, 7);
  // Two rows qualify, but the count given caps both the rows written and the value returned.
  EXPECT_EQ(menu_net.rider_rows(rows, 1), 1);  // never more than the table holds
  net_client_free(&net_client);
}

}  // namespace

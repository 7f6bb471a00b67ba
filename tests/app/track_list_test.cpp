// The track and demo lists built from the file index.
#include <gtest/gtest.h>

#include <string>

#include "app/track_list.h"
#include "resources/data.h"
#include "test_support.h"

namespace {

TEST(TrackList, TracksByDisplayNameAndDemosByFileName) {
  // The fixture gives an install root and a home root; tracks are gathered from both.
  DataRootsFixture roots;
  write_file(roots.install + "zulu/terrain.hf", "x");
  // A compressed copy of the terrain beside the plain one still counts as a single track.
  write_file(roots.install + "zulu/terrain.hf.gz", "x");  // one track, not two
  // Only the first line of desc names the track, and its carriage return is dropped.
  write_file(roots.install + "zulu/desc", "alpha ridge\r\nsecond line");
  // A scrambled terrain counts as a track too.
  write_file(roots.install + "mike/terrain.hf.scram", "x");  // no desc: the folder names it
  write_file(roots.home + "echo/terrain.hf", "x");
  write_file(roots.home + "echo/desc", std::string(300, 'B') + "\n");
  // A folder holding some other file but no terrain is not a track.
  write_file(roots.install + "notatrack/terrain.png", "x");
  write_file(roots.home + "demos/Race One.kvdemo", "d");
  // Only files ending in ".kvdemo" inside "demos" are listed, so neither this one nor the one
  // under "other" appears.
  write_file(roots.home + "demos/old.kvdemo.bak", "d");
  write_file(roots.home + "other/x.kvdemo", "d");

  TrackList list{};
  track_list_build(&list, 0);
  // The sort ignores case: "alpha ridge" < "BBB…" < "mike". A plain byte order would put the
  // capital B first.
  ASSERT_EQ(list.track_count, 3);
  EXPECT_STREQ(list.tracks[0].folder, "zulu");
  EXPECT_STREQ(list.tracks[0].name, "alpha ridge");
  EXPECT_EQ(std::string(list.tracks[1].name), std::string(255, 'B'));  // cut at 255 characters
  EXPECT_STREQ(list.tracks[2].name, "mike");
  EXPECT_EQ(list.selected, 0);
  track_list_select(&list, "mike");
  EXPECT_EQ(list.selected, 2);
  track_list_select(&list, "MIKE");  // folder names match exactly
  EXPECT_EQ(list.selected, 2);
  // An unknown folder leaves the selection unchanged.
  track_list_select(&list, "nowhere");
  EXPECT_EQ(list.selected, 2);

  ASSERT_EQ(list.demo_count, 1);
  // The file is given relative to its root, and the name drops the extension.
  EXPECT_STREQ(list.demos[0].file, "demos/Race One.kvdemo");
  EXPECT_STREQ(list.demos[0].name, "Race One");
  track_list_free(&list);
  // Freeing also empties the counts, so the list can be built again.
  EXPECT_EQ(list.track_count, 0);
}

}  // namespace

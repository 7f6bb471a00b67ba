// The folder order the build keeps: the project passes its layer check, and the check catches an
// include against the order, an include of app/, and SDL or GL outside their layers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

const std::string script = std::string(KV_SOURCE_DIR) + "/scripts/check_layers.sh";

TEST(Layers, TheProjectKeepsItsFolderOrder) {
  ProcessResult r = run_process({script, KV_SOURCE_DIR}, {});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "layers: ok\n");
}

TEST(Layers, OffencesAreNamedAndFailTheCheck) {
  struct Case {
    const char* file;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"src/track/x.cpp", "#include \"race/race.h\"\n", "src/track/x.cpp:1: includes race/race.h: race comes after track"},
      {"src/demo/x.h", "#pragma once\n#include \"app/session.h\"\n", "src/demo/x.h:2: includes app/session.h: only app/ may include app/"},
      {"tests/bike/x_test.cpp", "#include \"robots/lines.h\"\n", "tests/bike/x_test.cpp:1: includes robots/lines.h: robots comes after bike"},
      {"src/race/x.cpp", "#include <SDL.h>\n", "src/race/x.cpp: SDL outside platform/"},
      {"src/sound/x.cpp", "#include <GL/gl.h>\n", "src/sound/x.cpp: GL outside the front end"},
  };
  for (const Case& c : cases) {
    TempDir root;
    std::filesystem::create_directories(std::filesystem::path(root.file(c.file)).parent_path());
    write_file(root.file(c.file), c.text);
    ProcessResult r = run_process({script, root.path}, {});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // Within the order, and a layer's own headers, all is well.
  TempDir root;
  std::filesystem::create_directories(root.file("src/race"));
  write_file(root.file("src/race/x.cpp"), "#include \"race/race.h\"\n#include \"bike/bike.h\"\n#include \"base/log.h\"\n");
  EXPECT_EQ(run_process({script, root.path}, {}).status, 0);
}

}  // namespace

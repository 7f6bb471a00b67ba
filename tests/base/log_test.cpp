// The log's configuration message, modes, control messages and time stamps; option switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "test_support.h"

namespace {

// The environment and the log's state are cleared both before and after each test, so no file or
// option set by one test reaches the next.
struct LogTest : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    unsetenv("VELK_LOGFILE");
    unsetenv("VELK_LOGFILE_FLAGS");
    unsetenv("VELK_OPTIONS");
    velk_log_reset_for_tests();
  }
  void TearDown() override {
    // A null message closes the log.
    velk_log(nullptr);
    unsetenv("VELK_LOGFILE");
    unsetenv("VELK_LOGFILE_FLAGS");
    unsetenv("VELK_OPTIONS");
    velk_log_reset_for_tests();
  }
};

TEST_F(LogTest, ConfigurationMessageAppendsWithTimeStamps) {
  std::string path = dir.file("log.txt");
  write_file(path, "old line\n");
  // The ">>" before the path appends to the file instead of replacing it.
  velk_log("VELK_LOGFILE=>>%s", path.c_str());
  velk_log("hello %d\n", 42);
  velk_log(nullptr);
  // This line comes after the close, so it must not reach the file.
  velk_log("after close\n");
  std::string text = read_file(path);
  ASSERT_EQ(text.rfind("old line\n", 0), 0u);
  // Nine characters is the length of "old line\n", so this is the text the log added.
  std::string added = text.substr(9);
  EXPECT_TRUE(lines_have_time_stamps(added)) << text;
  // Opening writes the file's name and the version banner before the first message.
  EXPECT_EQ(strip_time_stamps(added), "Logfile \"" + path + "\" opened\nVELK 0.31\nhello 42\n");
}

TEST_F(LogTest, EnvironmentWinsOverTheProgramsChoice) {
  std::string env_path = dir.file("env.txt");
  std::string program_path = dir.file("program.txt");
  setenv("VELK_LOGFILE", env_path.c_str(), 1);
  // The environment variable overrides the program's own configuration message.
  velk_log("VELK_LOGFILE=%s", program_path.c_str());
  velk_log("line\n");
  velk_log(nullptr);
  EXPECT_FALSE(file_exists(program_path));
  std::string text = read_file(env_path);
  EXPECT_NE(text.find("Logfile \"" + env_path + "\" opened"), std::string::npos);
  // The configuration message is an instruction to the log, not a line to write.
  EXPECT_EQ(text.find("VELK_LOGFILE="), std::string::npos);
  EXPECT_NE(text.find("] line\n"), std::string::npos);
}

TEST_F(LogTest, FlagsOnlyWhenTheyWrite) {
  std::string path = dir.file("flags.txt");
  write_file(path, "keep\n");
  // "r" would leave the log unwritable: it is ignored and the path's own mode applies.
  setenv("VELK_LOGFILE_FLAGS", "r", 1);
  velk_log("VELK_LOGFILE=>>%s", path.c_str());
  velk_log("x\n");
  velk_log(nullptr);
  std::string text = read_file(path);
  EXPECT_EQ(text.rfind("keep\n", 0), 0u);
  EXPECT_NE(text.find("] x\n"), std::string::npos);
  velk_log_reset_for_tests();
  // "w" can write, so it wins over ">>" and empties the file.
  setenv("VELK_LOGFILE_FLAGS", "w", 1);
  velk_log("VELK_LOGFILE=>>%s", path.c_str());
  velk_log(nullptr);
  EXPECT_EQ(read_file(path).find("keep"), std::string::npos);
}

TEST_F(LogTest, ControlMessagesAreNeverWritten) {
  std::string path = dir.file("ctl.txt");
  velk_log("VELK_LOGFILE=%s", path.c_str());
  // Messages starting with byte 0x13 only steer the log.
  velk_log("\x13NOFLUSH");
  // The literal is split because B is a hex digit: "\x13BOGUS" would read as one escape, \x13B.
  // The same holds for F below.
  velk_log("\x13" "BOGUS");
  velk_log("\x13" "FLUSH");
  velk_log("visible\n");
  velk_log(nullptr);
  std::string text = read_file(path);
  EXPECT_EQ(text.find("FLUSH"), std::string::npos);
  EXPECT_EQ(text.find("BOGUS"), std::string::npos);
  EXPECT_NE(text.find("] visible\n"), std::string::npos);
}

// A clock the test moves by hand, so that flush timing can be checked without waiting.
uint64_t fake_ms = 0;
uint64_t fake_clock() { return fake_ms; }

// Outside the loading, lines wait in the buffer, but a run killed mid-race loses at most the
// last second: a line or the main loop's call flushes once a second of wall time has passed.
TEST_F(LogTest, UnflushedLinesReachTheFileWithinASecond) {
  std::string path = dir.file("flush.txt");
  fake_ms = 10000;
  velk_set_clock_source(fake_clock);
  velk_log("VELK_LOGFILE=%s", path.c_str());
  velk_log("\x13NOFLUSH");
  // Once NOFLUSH is set, a line written 100 ms after opening stays in the buffer.
  fake_ms = 10100;
  velk_log("first\n");
  EXPECT_EQ(read_file(path).find("first"), std::string::npos);
  // At 10999 ms only 999 ms have passed since 10000, so nothing is flushed yet.
  fake_ms = 10999;
  velk_log_flush_due();
  EXPECT_EQ(read_file(path).find("first"), std::string::npos);
  // At 11000 ms a full second has passed, so the pending line is written.
  fake_ms = 11000;
  velk_log_flush_due();
  EXPECT_NE(read_file(path).find("] first\n"), std::string::npos);
  fake_ms = 11500;
  velk_log("second\n");
  EXPECT_EQ(read_file(path).find("second"), std::string::npos);
  // At 12001 ms it is more than a second since the flush at 11000, so writing "third" flushes
  // "second" along with it.
  fake_ms = 12001;
  velk_log("third\n");
  const std::string text = read_file(path);
  EXPECT_NE(text.find("] second\n"), std::string::npos);
  EXPECT_NE(text.find("] third\n"), std::string::npos);
  // FLUSH again: every line at once.
  velk_log("\x13" "FLUSH");
  velk_log("fourth\n");
  EXPECT_NE(read_file(path).find("] fourth\n"), std::string::npos);
  // The real clock is restored for later tests.
  velk_set_clock_source(nullptr);
}

TEST_F(LogTest, NoPathMeansNoLog) {
  // With no path configured, nothing is written and the call returns 0.
  EXPECT_EQ(velk_log("nobody hears this\n"), 0);
}

TEST_F(LogTest, OptionSwitches) {
  std::string path = dir.file("opts.txt");
  velk_log("VELK_LOGFILE=%s", path.c_str());
  // Options are given as [name:value] pairs.
  setenv("VELK_OPTIONS", "[threaded:on][dsnd:maybe][sound-rate:fast][sound-mixahead:250][waveout:off]", 1);
  // "on" gives 1 and "off" gives 0.
  EXPECT_EQ(velk_option_bool("threaded", 0), 1);
  // An unrecognised value such as "maybe" or "fast" keeps the default and is reported in the log.
  EXPECT_EQ(velk_option_bool("dsnd", 1), 1);
  EXPECT_EQ(velk_option_bool("waveout", 1), 0);
  // A name missing from the list keeps the default without any report.
  EXPECT_EQ(velk_option_bool("dinput", 1), 1);
  EXPECT_EQ(velk_option_int("sound-rate", 22050), 22050);
  EXPECT_EQ(velk_option_int("sound-mixahead", 125), 250);
  EXPECT_EQ(velk_option_int("sound-channels", 16), 16);
  velk_log(nullptr);
  std::string text = read_file(path);
  EXPECT_NE(text.find("unrecognized setting for dsnd\n"), std::string::npos);
  EXPECT_NE(text.find("unrecognized setting for sound-rate\n"), std::string::npos);
}

TEST_F(LogTest, ErrorsAreRememberedAndLogged) {
  std::string path = dir.file("err.txt");
  velk_log("VELK_LOGFILE=%s", path.c_str());
  velk_error("no display");
  // The error text is kept for velk_last_error and also logged with an "Error: " prefix.
  EXPECT_STREQ(velk_last_error(), "no display");
  velk_log(nullptr);
  EXPECT_NE(read_file(path).find("] Error: no display\n"), std::string::npos);
}

}  // namespace

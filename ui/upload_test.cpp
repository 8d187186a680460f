// ALT-U: the upload of a text file over the connection, with its prompt,
// progress line, summary and aborts. Keys and the remote's answers come at
// virtual moments while upload_file runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"
#include "ui/capture.h"
#include "ui/keyboard.h"

namespace {

using ax25_ref::command;
using ax25_ref::response;
using program::at_seconds;
using program::key_code;

class Upload : public ::testing::Test {
 protected:
  program::Program files{""};
  peer::Rig rig;
  peer::Station st{rig.air};
  std::string message;   // row 23 as seen while the summary stood there
  std::string progress;  // row 23 while the upload ran

  void SetUp() override {
    rx_buffers_init();
    heard_init();
    capture_init();
    Settings.paclen = 256;  // one frame a chunk
    pc::set_time_limit(at_seconds(3600));
    st.connect();
    const auto end = pc::now() + static_cast<pc::Clocks>(20 * pc::kInputClockHz);
    while (pc::now() < end && !(Link.state == LINK_CONNECTED && st.state() == peer::Station::State::Connected)) {
      service_poll();
      pc::dos_key_waiting();
    }
    ASSERT_EQ(Link.state, LINK_CONNECTED);
  }
  double now() { return program::seconds_now(); }
  // The name typed at the prompt, starting `after` seconds from now; the
  // moment of the Enter key.
  double type_name(const std::string& name, double after = 0.1) {
    double t = now() + after;
    for (char c : name) {
      pc::script_key(at_seconds(t), key_code(c));
      t += 0.05;
    }
    pc::script_key(at_seconds(t), program::KEY_ENTER);
    return t;
  }
  void at(double t, std::function<void()> f) { pc::at_time(at_seconds(t), std::move(f)); }
  void watch_row_23(double t, std::string& into) {
    at(t, [&into] { into = pc::row_text(22); });
  }
  // Row 23 from `t` on, looked at every 0.2 s until it shows `what`.
  void watch_for(double t, const std::string& what, std::string& into) {
    at(t, [this, t, what, &into] {
      into = pc::row_text(22);
      if (into.find(what) == std::string::npos && t < 600) watch_for(t + 0.2, what, into);
    });
  }
  void serve(double seconds) {
    const auto end = pc::now() + static_cast<pc::Clocks>(seconds * pc::kInputClockHz);
    while (pc::now() < end) {
      service_poll();
      pc::dos_key_waiting();
    }
  }
};

std::string file_of(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(Upload, SummaryOfTheTimeTaken) {
  const std::string text = file_of(2560);
  files.write_file("up.txt", text);
  const double enter = type_name("up.txt");
  // The clock from a known count at the start; the peer stays silent until
  // the window is full, then acknowledges at 90 ticks.
  at(enter, [] { pc::set_bios_ticks(1000); });
  st.answer = false;
  watch_row_23(enter + 1.0, progress);
  at(enter + 16.0, [this] {
    pc::set_bios_ticks(1090);
    st.answer = true;
    st.clear_busy();
  });
  watch_for(enter + 16.0, "Upload complete", message);
  const int beeps = pc::beep_count();
  upload_file();
  EXPECT_EQ(progress, "    Uploading UP.TXT                                     Press <ESC> to abort");
  EXPECT_EQ(message, "    Upload complete.  (5 seconds for 2560 bytes = 512 bytes/sec)");
  EXPECT_EQ(pc::beep_count() - beeps, 4);
  EXPECT_EQ(pc::row_text(22), "");
  serve(30);
  EXPECT_EQ(st.received_text(), text);
  EXPECT_NE(pc::screen_text().find(text.substr(0, 60)), std::string::npos);  // shown in the window
}

TEST_F(Upload, EmptyFileEndsAtOnce) {
  files.write_file("EMPTY.TXT", "");
  const double enter = type_name("empty.txt");
  watch_row_23(enter + 0.5, message);
  upload_file();
  EXPECT_EQ(message, "    Upload complete.  (1 seconds for 0 bytes = 0 bytes/sec)");
}

TEST_F(Upload, SizeIsTheFileLengthWithItsLineEnds) {
  files.write_file("dos.txt", "ab\r\ncd\r\n");
  const double enter = type_name("dos.txt");
  watch_row_23(enter + 0.5, message);
  upload_file();
  EXPECT_EQ(message, "    Upload complete.  (1 seconds for 8 bytes = 8 bytes/sec)");
  serve(5);
  EXPECT_EQ(st.received_text(), "ab\rcd\r");
}

TEST_F(Upload, EscapeAbortsWhatIsSentStaysSent) {
  files.write_file("up.txt", file_of(4000));
  st.answer = false;  // the window fills and stays full
  const double enter = type_name("up.txt");
  pc::script_key(at_seconds(enter + 16.0), program::KEY_ESC);
  watch_for(enter + 16.0, "Upload aborted", message);
  const int beeps = pc::beep_count();
  upload_file();
  EXPECT_EQ(message, "    Upload aborted.");
  EXPECT_EQ(pc::beep_count() - beeps, 2);
  EXPECT_EQ(Link.queued, 7);  // the chunks handed over before the ESC
  st.answer = true;
  st.clear_busy();
  serve(30);
  EXPECT_EQ(st.received_text(), file_of(7 * 256));  // and they still go
}

TEST_F(Upload, AnyOtherKeyIsSwallowed) {
  const std::string text = file_of(2560);
  files.write_file("up.txt", text);
  const double enter = type_name("up.txt");
  pc::script_key(at_seconds(enter + 1.0), key_code('x'));
  pc::script_key(at_seconds(enter + 1.5), program::alt('d'));
  std::string row;
  std::function<void()> look;
  look = [&] {
    row = pc::row_text(22);
    if (row.find("Upload complete") == std::string::npos) at(now() + 0.2, look);
  };
  at(enter + 1.0, look);
  upload_file();
  EXPECT_EQ(row.substr(0, 20), "    Upload complete.");
  EXPECT_EQ(Link.state, LINK_CONNECTED);
  EXPECT_EQ(key_get(), 0);
  serve(30);
  EXPECT_EQ(st.received_text(), text);
}

TEST_F(Upload, LostConnectionAborts) {
  files.write_file("up.txt", file_of(4000));
  const double enter = type_name("up.txt");
  st.answer = false;
  at(enter + 16.0, [this] {
    st.answer = true;
    st.disconnect();
  });
  watch_for(enter + 16.0, "Upload aborted", message);
  upload_file();
  EXPECT_EQ(message, "    Upload aborted.");
  EXPECT_EQ(Link.state, LINK_DISCONNECTED);
}

TEST_F(Upload, MissingFileAndEmptyNameAndEscape) {
  double enter = type_name("nothere.txt");
  watch_row_23(enter + 0.5, message);
  upload_file();
  EXPECT_EQ(message, "  File Open Error");
  message.clear();
  enter = type_name("");
  watch_row_23(enter + 0.5, message);
  upload_file();
  EXPECT_EQ(message, "");
  pc::script_key(at_seconds(now() + 0.1), key_code('a'));
  pc::script_key(at_seconds(now() + 0.2), program::KEY_ESC);
  upload_file();
  EXPECT_EQ(Link.queued, 0);
}

// The summary's seconds come from the BIOS clock, which stands still through
// every burst and reception unless clockskew gives the ticks back.
TEST_F(Upload, WithClockskewTheSummaryKeepsToTheClock) {
  Settings.clockskew = 1;
  const std::string text = file_of(10400);
  files.write_file("up.txt", text);
  const double enter = type_name("up.txt");
  double started = 0, ended = 0;
  at(enter, [&] { started = now(); });
  std::function<void()> look;
  look = [&] {
    message = pc::row_text(22);
    if (message.find("Upload complete") != std::string::npos) {
      ended = now();
    } else if (now() < 900) {
      at(now() + 0.1, look);
    }
  };
  at(enter + 1.0, look);
  upload_file();
  ASSERT_GT(ended, 0) << message;
  int seconds = 0;
  ASSERT_EQ(std::sscanf(message.c_str(), "    Upload complete.  (%d seconds", &seconds), 1) << message;
  const double taken = ended - started;
  EXPECT_GT(taken, 60.0);  // 10400 bytes at 1200 bit/s, and the acknowledgements
  EXPECT_NEAR(seconds, taken, 0.1 * taken) << message;
}

TEST_F(Upload, WithoutAConnectionTwoBeepsOnly) {
  st.disconnect();
  serve(5);
  ASSERT_EQ(Link.state, LINK_DISCONNECTED);
  const int beeps = pc::beep_count();
  upload_file();
  EXPECT_EQ(pc::beep_count() - beeps, 2);
  EXPECT_EQ(pc::row_text(22), "");
}

}  // namespace

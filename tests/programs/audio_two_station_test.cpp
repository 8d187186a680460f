// Two vek processes on the sound-card modem, each sending its audio over
// UDP to the other (afsk in=udp / out=udp) through a relay of the test's
// own that records both streams: on this noiseless channel every frame
// either station puts on the air, as Direwolf's atest decodes the
// recordings, is heard by the other, while a file of about 2 KB comes over
// //type in windows of seven frames of 128 bytes (bursts of seven seconds,
// each answered at once). bench/audio_link_bench runs the same for 10 KB
// and times it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/afsk_ref.h"
#include "tests/support/direwolf.h"
#include "tests/support/scratch.h"
#include "tests/support/station.h"
#include "tests/support/udp_relay.h"

namespace {

constexpr int kRate = 48000;

// The example configuration with a call of its own.
std::string config(const std::string& call) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/VEK.CFG");
  std::string text, line;
  while (std::getline(in, line)) text += (line.rfind("mycall ", 0) == 0 ? "mycall " + call : line) + "\n";
  return text;
}

std::string file_text() {
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "line %03d of a file sent over UDP audio: %c%c%c\n", i, 'A' + i % 26,
                  'a' + (i * 7) % 26, '0' + i % 10);
    text += line;
  }
  return text;
}

// A count on the status screen (ALT-S), as "|      N label".
long status_count(station::Station& s, const std::string& label) {
  s.keys(
      "\x1b"
      "s");
  const std::string screen = s.wait_for_screen(label, 10);
  s.keys(" ");
  const std::size_t at = screen.find(label);
  const std::size_t bar = at == std::string::npos ? std::string::npos : screen.rfind('|', at);
  long n = -1;
  if (bar != std::string::npos) std::sscanf(screen.c_str() + bar + 1, "%ld", &n);
  s.wait_for_screen([](const std::string& now) { return now.find("Press any key") == std::string::npos; }, 10);
  return n;
}

TEST(LiveAudio, TwoStationsOverUdpAudioHearEveryFrameTheOtherSends) {
  if (access("/usr/bin/atest", X_OK) != 0) GTEST_SKIP() << "atest (Direwolf) is not installed";
  std::mutex lock;
  std::vector<std::uint8_t> air[2];  // each station's stream as it went out
  udp_relay::Relay relay([&](int from, const udp_relay::Bytes& d) {
    std::lock_guard<std::mutex> hold(lock);
    air[from].insert(air[from].end(), d.begin(), d.end());
    return udp_relay::Fate::pass;
  });
  const int a_in = udp_relay::free_port(), b_in = udp_relay::free_port();
  ASSERT_TRUE(relay.ok() && a_in > 0 && b_in > 0 && a_in != b_in);
  relay.start(a_in, b_in);
  auto modem = [](int in, int to) {
    return "VEK_MODEM=afsk:in=udp:" + std::to_string(in) + ";out=udp:127.0.0.1:" + std::to_string(to) +
           ";rate=" + std::to_string(kRate);
  };
  const std::string text = file_text();
  station::Channel unused("audio-two");
  station::Station a(unused, config("AAA1"), {}, {modem(a_in, relay.port(0))});
  station::Station b(unused, config("BBB2"), {{"file.txt", text}}, {modem(b_in, relay.port(1))});
  ASSERT_NE(a.wait_for_screen("| AAA1", 15), "") << a.err();
  ASSERT_NE(b.wait_for_screen("| BBB2", 15), "") << b.err();
  ASSERT_EQ(station::capture_and_connect(a, "BBB2"), "");
  ASSERT_NE(a.wait_for_screen("***** CONNECTED to BBB2", 60), "") << a.screen() << b.screen();
  ASSERT_NE(a.wait_for_screen("//help", 60), "") << a.screen();
  a.keys("//type file.txt\r");
  ASSERT_NE(a.wait_for_screen(">> EOF", 180), "") << a.screen() << b.screen();
  // The last acknowledgement, and any poll, on the air before counting.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  a.keys(station::kAltL);
  const std::string captured = station::wait_for_capture(a.dir(), ">> EOF", 15);
  EXPECT_NE(captured.find(text + "\n>> EOF"), std::string::npos) << captured.size() << " bytes captured";
  const long heard_by[2] = {status_count(b, "good frames received"), status_count(a, "good frames received")};
  const long sent_by[2] = {status_count(a, "frames transmitted"), status_count(b, "frames transmitted")};

  scratch::Dir dir("audio-two");
  for (int side = 0; side < 2; ++side) {
    std::vector<std::uint8_t> bytes;
    {
      std::lock_guard<std::mutex> hold(lock);
      bytes = air[side];
    }
    afsk_ref::Audio audio(bytes.size() / 2);
    for (std::size_t i = 0; i < audio.size(); ++i)
      audio[i] = static_cast<float>(static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8)) / 32768.0f;
    const std::string wav = dir.file(side == 0 ? "a.wav" : "b.wav");
    ASSERT_TRUE(afsk_ref::write_wav(wav, audio, kRate));
    const std::vector<direwolf::Decoded> on_air = direwolf::atest(wav);
    const char* who = side == 0 ? "AAA1" : "BBB2";
    int iframes = 0;
    for (const direwolf::Decoded& d : on_air) iframes += d.kind == "I" ? 1 : 0;
    // The sender's windows were on the air, each of several frames.
    if (side == 1) {
      EXPECT_GE(iframes, 16) << who;
    }
    EXPECT_EQ(static_cast<long>(on_air.size()), sent_by[side]) << who << " counted what it sent differently";
    EXPECT_EQ(heard_by[side], static_cast<long>(on_air.size()))
        << "of the frames " << who << " put on the air, the other station heard " << heard_by[side];
  }
}

}  // namespace

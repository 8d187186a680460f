// The receiver against the test air: edges at chosen moments in, frames
// and counters out.
#include "modem/rx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/vek.h"
#include "modem/modem_fixture.h"
#include "monitor/monitor.h"
#include "pc/pc.h"
#include "tests/support/hdlc_ref.h"
#include "tests/support/sweep.h"
#include "ui/keyboard.h"

namespace {

using hdlc_ref::Bytes;
using hdlc_ref::Edges;
using hdlc_ref::kBitClocks;

constexpr pc::Clocks kStart = 20000;  // first edge
constexpr pc::Clocks kLead = 3000, kTail = 3000;

struct Counters {
  std::uint32_t good, framing, checksum, queue, buffer;
  static Counters now() {
    return {rx_good, rx_framing_errors, rx_checksum_errors, rx_queue_overflows, rx_buffer_overflows};
  }
  Counters since(const Counters& b) const {
    return {good - b.good, framing - b.framing, checksum - b.checksum, queue - b.queue, buffer - b.buffer};
  }
};

// Edges from a list of intervals in bit times, written as text: "F" is a
// flag's seven, "AxN" is A N times, other numbers stand for themselves.
Edges line(const std::string& intervals, pc::Clocks start = kStart) {
  Edges edges{start};
  double t = static_cast<double>(start);
  std::istringstream in(intervals);
  std::string word;
  while (in >> word) {
    double bits = 7;
    int times = 1;
    if (word != "F") {
      const auto x = word.find('x');
      bits = std::stod(word.substr(0, x));
      if (x != std::string::npos) times = std::stoi(word.substr(x + 1));
    }
    for (int i = 0; i < times; ++i) {
      t += bits * kBitClocks;
      edges.push_back(static_cast<pc::Clocks>(std::llround(t)));
    }
  }
  return edges;
}

Bytes random_bytes(std::size_t n, std::mt19937& rng) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

class RxTest : public modem_test::ModemTest {
 protected:
  void SetUp() override {
    ModemTest::SetUp();
    init_buffers();
  }
  void reboot_rx() {
    reboot();
    init_buffers();
  }
  static void init_buffers() { rx_buffers_init(); }
  // What service_poll does: waits for carrier, then receives.
  int collect() {
    for (int i = 0; i < 1000000 && carrier_detect() == 0; ++i) {
    }
    return rx_collect();
  }
  int play_and_collect(const Edges& edges) {
    air().play_burst(edges, kLead, kTail);
    return collect();
  }
  static std::vector<Bytes> buffers(int n) {
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) out.push_back(modem_test::frame_bytes(rx_buffer(i)));
    return out;
  }
};

TEST_F(RxTest, IntervalRoundsToTheNearestBit) {
  struct Case {
    std::uint16_t units;
    int bits;
  };
  const Case cases[] = {{992, 0},  {993, 0},   {994, 1},   {1988, 1},  {2783, 1},   {2981, 1},
                        {2982, 2}, {13916, 7}, {14909, 7}, {14910, 8}, {20000, 10}, {65535, 33}};
  for (const Case& c : cases) EXPECT_EQ(rx_interval_bits(c.units), c.bits) << c.units;
}

TEST_F(RxTest, IntervalsToBitsAndFrames) {
  struct Case {
    const char* name;
    const char* intervals;
    std::vector<Bytes> frames;
    std::uint32_t framing = 0;
  };
  const std::vector<Case> cases = {
      {"one-bit intervals are 0 bits", "F 1x9 F", {{0x00}}},
      {"two-bit intervals are 1 0", "F 2 2 2 2 1 F", {{0x55}}},
      {"1.4 bits is a single 0", "F 1x6 1.4 1 1 F", {{0x00}}},
      {"just under 1.5 bits is a single 0", "F 1x6 1.49 1 1 F", {{0x00}}},
      {"just over 1.5 bits is a 1 and a 0", "F 1x6 1.51 1 F", {{0x40}}},
      {"a glitch ends the frame", "F 1x9 0.4 1x8 F", {}},
      {"the same without the glitch", "F 1x17 F", {{0x00, 0x00}}},
      {"seven 0 bits after a flag store nothing", "F 1x7 F", {}},
      {"an eighth stores 0x00: flag off the byte boundary", "F 1x8 F", {}, 1},
      {"a ninth is the closing flag's first 0", "F 1x9 F", {{0x00}}},
      {"the 0 after five 1 bits is dropped", "F 6 2 1 1 F", {{0x3F}}},
      {"two flags in a row", "F 1 F", {}},
      {"the second of them opens the frame", "F 1 F 1x9 F", {{0x00}}},
      {"framing error; the flag opens a new frame", "F 1x12 F 1x9 F", {{0x00}}, 1},
      {"a shared flag closes one frame and opens the next", "F 1x9 F 1x9 F", {{0x00}, {0x00}}},
      {"an idle line ends the frame without a count", "F 1x9 30 1x8 F", {}},
      {"seven 1 bits (an abort) too", "F 1x9 8 1x8 F", {}},
      {"after an abort a flag starts again", "F 1x9 8 F 1x9 F", {{0x00}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.intervals);
    reboot_rx();
    const Counters before = Counters::now();
    const int n = play_and_collect(line(c.intervals));
    EXPECT_EQ(buffers(n), c.frames);
    const Counters d = Counters::now().since(before);
    EXPECT_EQ(d.framing, c.framing);
    EXPECT_EQ(d.buffer + d.queue, 0u);
    EXPECT_EQ(rx_cut_off, 0);
    rx_process();
  }
}

TEST_F(RxTest, FourHundredBytesFitFourHundredAndOneDoNot) {
  std::mt19937 rng(400);
  const Bytes f400 = random_bytes(400, rng), f401 = random_bytes(401, rng), f10 = random_bytes(10, rng);
  // The 401st byte sends the receiver back to hunting: the rest of a longer
  // frame is no frame of its own.
  const Bytes f420 = random_bytes(420, rng);
  struct Case {
    std::vector<Bytes> sent;
    std::vector<Bytes> collected;
    std::uint32_t overflows;
  };
  const Case cases[] = {
      {{f400}, {f400}, 0},
      {{f401}, {}, 1},
      {{f401, f10}, {f10}, 1},  // the buffer starts again
      {{f10, f401, f400}, {f10, f400}, 1},
      {{f420}, {}, 1},
      {{f420, f10}, {f10}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.size());
    reboot_rx();
    const Counters before = Counters::now();
    const int n = play_and_collect(hdlc_ref::encode_burst(c.sent, kStart));
    EXPECT_EQ(buffers(n), c.collected);
    EXPECT_EQ(Counters::now().since(before).buffer, c.overflows);
    EXPECT_EQ(Counters::now().since(before).framing, 0u);
    rx_process();
  }
}

// Short frames: the link layer's parser takes nothing under 17 bytes.
std::vector<Bytes> short_frames(int n, std::mt19937& rng) {
  std::vector<Bytes> frames;
  for (int i = 0; i < n; ++i) frames.push_back(hdlc_ref::with_fcs(random_bytes(1 + rng() % 12, rng)));
  return frames;
}

TEST_F(RxTest, TwentiethFrameFillsTheLastBuffer) {
  std::mt19937 rng(20);
  for (int sent : {20, 23}) {
    SCOPED_TRACE(sent);
    reboot_rx();
    const auto frames = short_frames(sent, rng);
    const Counters before = Counters::now();
    ASSERT_EQ(play_and_collect(hdlc_ref::encode_burst(frames, kStart)), 20);
    EXPECT_EQ(Counters::now().since(before).queue, 1u);
    EXPECT_EQ(buffers(20), std::vector<Bytes>(frames.begin(), frames.begin() + 20));
    rx_process();
    EXPECT_EQ(Counters::now().since(before).good, 20u);
    rx_process();  // nothing collected any more
    EXPECT_EQ(Counters::now().since(before).good, 20u);
  }
}

TEST_F(RxTest, BadFramesCountedAndShownWithTilde) {
  std::mt19937 rng(7);
  auto frames = short_frames(4, rng);
  frames[1].back() ^= 0x01;
  frames[3][0] ^= 0x80;
  for (int show : {0, 1}) {
    SCOPED_TRACE(show);
    reboot_rx();
    show_bad_frames = static_cast<std::int16_t>(show);
    const Counters before = Counters::now();
    ASSERT_EQ(play_and_collect(hdlc_ref::encode_burst(frames, kStart)), 4);
    rx_process();
    const Counters d = Counters::now().since(before);
    EXPECT_EQ(d.good, 2u);
    EXPECT_EQ(d.checksum, 2u);
    const std::string screen = pc::screen_text();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '~'), show ? 2 : 0);
  }
}

// The receiver hands every frame on, bad ones too, and leaves what to do
// with a bad one to its taker.
std::vector<std::pair<Bytes, int>> handed;

TEST_F(RxTest, EveryFrameHandedOverInOrderWithItsCheck) {
  std::mt19937 rng(11);
  auto frames = short_frames(5, rng);
  frames[0][2] ^= 0x10;
  frames[3].back() ^= 0x40;
  for (int show : {0, 1}) {
    SCOPED_TRACE(show);
    reboot_rx();
    show_bad_frames = static_cast<std::int16_t>(show);
    handed.clear();
    // The body only: the check leaves the FCS bytes as it likes.
    rx_hand_over_use([](const RawFrame* frame, int good) {
      Bytes body = modem_test::frame_bytes(frame);
      body.resize(body.size() - 2);
      handed.emplace_back(body, good);
    });
    ASSERT_EQ(play_and_collect(hdlc_ref::encode_burst(frames, kStart)), 5);
    rx_process();
    std::vector<std::pair<Bytes, int>> expected;
    for (std::size_t i = 0; i < frames.size(); ++i)
      expected.emplace_back(Bytes(frames[i].begin(), frames[i].end() - 2), i == 0 || i == 3 ? 0 : 1);
    EXPECT_EQ(handed, expected);
    const std::string screen = pc::screen_text();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '~'), 0);
  }
}

TEST_F(RxTest, RxShownAndInterruptsOffWhileReceiving) {
  std::mt19937 rng(1);
  const Edges edges = hdlc_ref::encode_burst(short_frames(2, rng), kStart);
  std::string indicator;
  bool interrupts = true;
  pc::at_time(edges[edges.size() / 2], [&] {
    indicator = modem_test::cells(23, 77, 2);
    interrupts = pc::interrupts_enabled();
  });
  EXPECT_EQ(play_and_collect(edges), 2);
  EXPECT_EQ(indicator, "RX");
  EXPECT_FALSE(interrupts);
  EXPECT_EQ(modem_test::cells(23, 77, 2), "  ");
  EXPECT_TRUE(pc::interrupts_enabled());
}

TEST_F(RxTest, ClockGivenBackAfterAReception) {
  Settings.clockskew = 1;
  std::mt19937 rng(3);
  std::vector<Bytes> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(hdlc_ref::with_fcs(random_bytes(200, rng)));
  const Edges edges = hdlc_ref::encode_burst(frames, kStart);
  air().play_burst(edges, kLead, kTail);
  while (carrier_detect() == 0) {
  }
  const std::uint32_t before = pc::bios_ticks();
  const pc::Clocks start = pc::now();
  ASSERT_EQ(rx_collect(), 4);
  const double elapsed_ticks = static_cast<double>(pc::now() - start) / 65536.0;
  EXPECT_GT(elapsed_ticks, 90);
  EXPECT_NEAR(static_cast<double>(pc::bios_ticks() - before), elapsed_ticks, 2.0);
}

// A carrier that never goes away and brings no good frame: the reception is
// cut off after 4 s (or at the end of the frame being collected then).
TEST_F(RxTest, EndlessCarrierIsCutOff) {
  enum class Line { Idle, Flags, Noise, BadFrames };
  struct Case {
    const char* name;
    Line line;
    double latest;  // seconds
  };
  const Case cases[] = {
      {"idle line", Line::Idle, 4.05},  // time-outs of 20000 units count 10 bit times
      {"flags", Line::Flags, 4.02},
      {"noise", Line::Noise, 4.3},  // it completes a frame now and then, never a good one
      // Frames of 100 bytes with a wrong FCS, back to back: the one begun at
      // 4 s may finish.
      {"bad frames", Line::BadFrames, 4.0 + 102 * 8 * 1.2 / 1200},
  };
  std::mt19937 rng(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reboot_rx();
    Settings.clockskew = 1;
    air().set_carrier(0, true);
    if (c.line == Line::Flags) {
      hdlc_ref::Bits bits;
      hdlc_ref::put_flags(bits, 30 * 1200 / 8);
      air().play_rxd_edges(hdlc_ref::nrzi_edges(bits, 1000));
    } else if (c.line == Line::Noise) {
      Edges edges{1000};
      std::uniform_real_distribution<double> gap(0.2, 9.0);
      while (edges.back() < static_cast<pc::Clocks>(30 * pc::kInputClockHz))
        edges.push_back(edges.back() + static_cast<pc::Clocks>(gap(rng) * kBitClocks));
      air().play_rxd_edges(edges);
    } else if (c.line == Line::BadFrames) {
      std::vector<Bytes> frames;
      for (int i = 0; i < 19; ++i) {
        Bytes f = hdlc_ref::with_fcs(random_bytes(100, rng));
        f.back() ^= 0x40;
        frames.push_back(f);
      }
      air().play_rxd_edges(hdlc_ref::encode_burst(frames, 1000));
    }
    const std::uint32_t ticks_before = pc::bios_ticks();
    const pc::Clocks start = pc::now();
    const int collected = rx_collect();
    EXPECT_EQ(rx_cut_off, 1);
    if (c.line == Line::Idle || c.line == Line::Flags) {
      EXPECT_EQ(collected, 0);
    }
    const double seconds = static_cast<double>(pc::now() - start) / pc::kInputClockHz;
    EXPECT_GE(seconds, 3.95);  // bit times are counted rounded: noise may come out a little short
    EXPECT_LE(seconds, c.latest);
    EXPECT_TRUE(pc::interrupts_enabled());
    // The clock went on: about 4 s of ticks.
    EXPECT_NEAR(static_cast<double>(pc::bios_ticks() - ticks_before), seconds * 18.2065, 2.0);
  }
}

// After a cut-off the next reception goes on with what the channel brings.
TEST_F(RxTest, ReceptionAfterACutOff) {
  std::mt19937 rng(5);
  const auto frames = short_frames(3, rng);
  air().set_carrier(0, true);
  air().play_rxd_edges(hdlc_ref::encode_burst(frames, static_cast<pc::Clocks>(5 * pc::kInputClockHz)));
  EXPECT_EQ(rx_collect(), 0);
  EXPECT_EQ(rx_cut_off, 1);
  EXPECT_EQ(rx_collect(), 3);
  EXPECT_EQ(buffers(3), frames);
}

// Bursts of good frames last past the cut-off but are never cut: the limit
// counts from the last good frame, and the frame being collected finishes.
TEST_F(RxTest, LongBurstsOfGoodFramesAreNotCutOff) {
  struct Case {
    const char* name;
    int frames;
    std::size_t bytes;  // FCS included
    std::uint8_t fill;  // 0: random bytes; 0xFF: a stuffed bit after every five
    int lead_flags;
  };
  const Case cases[] = {
      {"fifteen frames of 300 bytes", 15, 300, 0, 4},
      // The longest frame, about 3.2 s of air, after 3.9 s of flags.
      {"longest frames after a long preamble", 5, RX_MAX_FRAME, 0xFF, 3900 * 1200 / 8 / 1000},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reboot_rx();
    std::vector<Bytes> frames;
    for (int i = 0; i < c.frames; ++i) {
      Bytes b = c.fill != 0 ? Bytes(c.bytes - 2, c.fill) : random_bytes(c.bytes - 2, rng);
      frames.push_back(hdlc_ref::with_fcs(b));
    }
    hdlc_ref::BurstShape shape;
    shape.lead = c.lead_flags;
    const Edges edges = hdlc_ref::encode_burst(frames, kStart, shape);
    air().set_carrier(0, true);
    air().set_carrier(edges.back() + kTail, false);
    air().play_rxd_edges(edges);
    const pc::Clocks start = pc::now();
    EXPECT_EQ(rx_collect(), c.frames);
    EXPECT_EQ(rx_cut_off, 0);
    EXPECT_GT(static_cast<double>(pc::now() - start) / pc::kInputClockHz, 4.0 * c.frames / 2);
    EXPECT_EQ(buffers(c.frames), frames);
  }
}

TEST_F(RxTest, NoCarrierNoReception) {
  EXPECT_EQ(rx_collect(), 0);
  EXPECT_EQ(rx_cut_off, 0);
  EXPECT_LT(pc::now(), 100u);
}

// Anything on the receive line, at any timing, with carrier coming and
// going: counted or dropped, frames within their buffers, never a fault.
TEST_F(RxTest, AnyLineIsCountedOrDropped) {
  std::mt19937 rng(2024);
  const int rounds = sweep::rounds(6, 30);  // a test run plays the first 6
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    reboot_rx();
    heard_init();  // bad frames shown go on to the link layer
    show_bad_frames = static_cast<std::int16_t>(round % 2);
    Edges edges;
    double t = 5000;
    const int pieces = 3 + static_cast<int>(rng() % 6);
    for (int p = 0; p < pieces; ++p) {
      switch (rng() % 4) {
        case 0: {  // random intervals, glitches and gaps included
          std::uniform_real_distribution<double> iv(0.05, 12.0);
          for (int i = static_cast<int>(rng() % 200); i > 0; --i)
            edges.push_back(static_cast<pc::Clocks>(t += iv(rng) * kBitClocks));
          break;
        }
        case 1: {  // well-formed frames, some far too long, with jitter
          std::vector<Bytes> frames;
          for (int i = static_cast<int>(1 + rng() % 2); i > 0; --i) frames.push_back(random_bytes(rng() % 450, rng));
          auto e = hdlc_ref::encode_burst(frames, static_cast<pc::Clocks>(t + kBitClocks));
          std::uniform_real_distribution<double> j(0.0, 0.6);
          e = hdlc_ref::jitter(e, j(rng), rng);
          for (pc::Clocks m : e) {
            if (m > static_cast<pc::Clocks>(t)) edges.push_back(static_cast<pc::Clocks>(t = static_cast<double>(m)));
          }
          break;
        }
        case 2: {  // random bits with flags now and then
          hdlc_ref::Bits bits;
          for (int i = static_cast<int>(rng() % 1500); i > 0; --i) {
            if (rng() % 50 == 0) hdlc_ref::put_flags(bits, 1);
            bits.push_back(rng() % 2 != 0);
          }
          for (pc::Clocks m : hdlc_ref::nrzi_edges(bits, static_cast<pc::Clocks>(t + kBitClocks))) {
            edges.push_back(static_cast<pc::Clocks>(t = static_cast<double>(m)));
          }
          break;
        }
        default:  // silence
          t += static_cast<double>(rng() % 40000);
      }
    }
    air().play_rxd_edges(edges);
    // Carrier in random stretches over the whole line.
    for (double c = 0; c < t + 20000;) {
      air().set_carrier(static_cast<pc::Clocks>(c), true);
      c += static_cast<double>(1 + rng() % 400000);
      air().set_carrier(static_cast<pc::Clocks>(c), false);
      c += static_cast<double>(rng() % 30000);
    }
    const Counters before = Counters::now();
    int collected = 0;
    while (pc::now() < static_cast<pc::Clocks>(t) + 50000) {
      if (carrier_detect() == 0) continue;
      const int n = rx_collect();
      ASSERT_GE(n, 0);
      ASSERT_LE(n, RX_BUFFERS);
      for (int i = 0; i < n; ++i) {
        ASSERT_GE(rx_buffer(i)->length, 1);
        ASSERT_LE(rx_buffer(i)->length, RX_MAX_FRAME);
      }
      collected += n;
      rx_process();
    }
    const Counters d = Counters::now().since(before);
    EXPECT_EQ(d.good + d.checksum, static_cast<std::uint32_t>(collected));
  }
}

}  // namespace

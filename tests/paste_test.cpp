// Keys coming as fast as the program takes them (a paste) or at a held
// key's rate while connected: the radio is still served between them, so
// frames go out and come in during the typing and every byte arrives once
// and in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "radio/sim/test_air.h"
#include "tests/support/peer.h"
#include "tests/support/program.h"

namespace {

using program::alt;
using program::Program;
using State = peer::Station::State;

// About 4 KB of lines under 79 characters.
std::string pasted_text() {
  std::string text;
  for (int i = 0; text.size() < 4096; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%04d the quick brown fox jumps over the lazy dog, %d times\r", i, i * 7);
    text += line;
  }
  return text;
}

// The terminal's side: it holds what is typed and hands on a key each
// `gap` seconds while the 15-key buffer has room, as the host's key queue
// does, so that nothing typed during a burst is lost.
struct Typist {
  std::string text;
  double gap = 0;
  std::size_t next = 0;
  double finished = -1;  // when the last key went into the buffer
  void feed(Program& p, double at) {
    p.at(at, [this, &p] {
      if (pc::key_buffer_count() < pc::kKeyBufferSize) pc::key_buffer_push(program::key_code(text[next++]));
      if (next == text.size()) {
        finished = program::seconds_now();
        return;
      }
      feed(p, program::seconds_now() + gap);
    });
  }
};

TEST(Paste, FastKeysLeaveTheLinkServed) {
  struct Case {
    const char* name;
    double gap;
  };
  for (const Case& c : {Case{"paste", 0.0005}, Case{"held key", 0.02}}) {
    SCOPED_TRACE(c.name);
    Program p;
    radio::TestAir air;
    p.attach(&air);
    peer::Station st(air);
    p.at(0.5, [&] { st.connect(); });
    Typist typist{pasted_text(), c.gap};
    typist.feed(p, 5.0);
    // The peer talks while the keys come; its line is looked for on the
    // screen at each moment until the typing ends.
    p.at(5.5, [&] { st.send_text("during the paste\r"); });
    double shown = -1, first_heard = -1;
    std::function<void()> watch = [&] {
      if (shown < 0 && Program::shows("during the paste")) shown = program::seconds_now();
      if (first_heard < 0 && !st.received_text().empty()) first_heard = program::seconds_now();
      if (typist.finished < 0) p.at(program::seconds_now() + 0.05, watch);
    };
    p.at(5.0, watch);
    p.at(400.0, [&] { st.send_text("after the paste\r"); });
    p.type(405.0, "still here\r");
    std::string screen_after;
    p.at(420.0, [&] { screen_after = Program::screen(); });
    p.key(421.0, alt('d'));
    p.key(430.0, alt('x'));
    const Program::Result r = p.run({"-a"}, 500);
    EXPECT_EQ(r.end, Program::End::Exit);
    ASSERT_GT(typist.finished, 0);
    EXPECT_GT(shown, 0) << "the peer's line did not appear while the keys came";
    EXPECT_GT(first_heard, 0) << "nothing reached the peer while the keys came";
    EXPECT_EQ(st.received_text(), typist.text + "still here\r");
    EXPECT_NE(screen_after.find("after the paste"), std::string::npos) << screen_after;
    EXPECT_EQ(st.state(), State::Disconnected);
  }
}

}  // namespace

// The afsk: settings: every form, and a message naming what is wrong.
#include "radio/afsk/afsk_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the settings parser from both sides: accepted texts must give the exact fields, and
// refused texts must give a telling message and leave the output alone. Both tests run a table of
// cases through the same call, with a fresh struct and message for each case. The text is part of
// each assertion's output, so a failing row can be found.
TEST(AfskSettings, Forms) {
  struct Case {
    const char* text;
    // A null here marks a text that must be refused; the other columns of that row are then not
    // looked at.
    const char* in;
    const char* out;
    const char* ptt;
    int rate;
    double level;
    bool retime;
  };
  const std::vector<Case> cases = {
      {"alsa:plughw:1,0", "alsa:plughw:1,0", "alsa:plughw:1,0", "none", 48000, 0.5, true},
      {"in=udp:7355", "udp:7355", "", "none", 48000, 0.5, true},
      {"in=file:/tmp/a;b.wav", nullptr, nullptr, nullptr, 0, 0, false},  // ';' splits: "b.wav" is no setting
      {"out=udp:127.0.0.1:7355;rate=44100;level=0.25;retime=off;ptt=rts:/dev/ttyUSB0", "", "udp:127.0.0.1:7355",
       "rts:/dev/ttyUSB0", 44100, 0.25, false},
      {"in=file:rx.raw;out=file:tx.wav;rate=11025;", "file:rx.raw", "file:tx.wav", "none", 11025, 0.5, true},
      {"ptt=cm108:/dev/hidraw0:3;in=alsa:hw:0;retime=on", "alsa:hw:0", "", "cm108:/dev/hidraw0:3", 48000, 0.5, true},
      {"in=alsa:plug:'file:FILE=/tmp/x.raw'", "alsa:plug:'file:FILE=/tmp/x.raw'", "", "none", 48000, 0.5, true},
  };
  for (const Case& c : cases) {
    radio::AfskSettings s;
    std::string why;
    const bool ok = radio::afsk_parse_settings(c.text, &s, &why);
    EXPECT_EQ(ok, c.in != nullptr) << c.text << ": " << why;
    // Leaves before the comparisons when there is nothing to compare. A null in must not reach
    // them, because comparing a std::string with a null pointer is undefined.
    if (!ok || c.in == nullptr) continue;
    EXPECT_EQ(s.in, c.in) << c.text;
    EXPECT_EQ(s.out, c.out) << c.text;
    EXPECT_EQ(s.ptt, c.ptt) << c.text;
    EXPECT_EQ(s.rate, c.rate) << c.text;
    EXPECT_DOUBLE_EQ(s.level, c.level) << c.text;
    EXPECT_EQ(s.retime, c.retime) << c.text;
  }
}

TEST(AfskSettings, ErrorsNameTheSetting) {
  // Each row pairs a refused text with a fragment of its message, so the wording around the
  // fragment may change freely.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "no audio"},
      {"rate=48000", "no audio"},
      {"alsa:", "alsa: needs a PCM name"},
      {"in=", "in= needs an audio input"},
      {"out=", "out= needs an audio output"},
      {"in=udp:1;rate=fast", "rate=fast: a sample rate"},
      {"in=udp:1;rate=4000", "rate=4000"},
      {"in=udp:1;rate=48000x", "rate=48000x"},
      {"in=udp:1;rate=999999999999", "rate=999999999999"},
      {"in=udp:1;level=2", "level=2: the output amplitude"},
      {"in=udp:1;level=0", "level=0"},
      {"in=udp:1;level=nan", "level=nan"},
      {"in=udp:1;level=", "level="},
      {"in=udp:1;retime=yes", "retime=yes: on or off"},
      {"in=udp:1;ptt=", "ptt= needs"},
      {"in=udp:1;speed=9600", "unknown setting \"speed=9600\""},
      {"in=udp:1;retime", "unknown setting \"retime\""},
      {"hw:0", "unknown setting \"hw:0\""},
  };
  for (const auto& [text, message] : cases) {
    radio::AfskSettings s;
    // 1234 is neither the default rate nor one used in the table. A parser that wrote its defaults
    // or a half-parsed result into the struct before failing would therefore be caught by the last
    // check.
    s.rate = 1234;
    std::string why;
    EXPECT_FALSE(radio::afsk_parse_settings(text, &s, &why)) << text;
    EXPECT_NE(why.find(message), std::string::npos) << text << ": " << why;
    EXPECT_EQ(s.rate, 1234) << "left as it was: " << text;
  }
}

}  // namespace

// The settings of the sound-card modem, from the text after "afsk:" in
// VEK_MODEM: "in=...;out=...;rate=N;level=X;retime=on|off;ptt=..." in any
// order, or "alsa:PCM" for the same ALSA PCM both ways.
//
//   radio::AfskSettings s;
//   std::string why;
//   if (!radio::afsk_parse_settings("in=file:rx.wav;out=file:tx.wav", &s, &why)) ...
#pragma once
#include <string>
#include <string_view>

namespace radio {

struct AfskSettings {
  std::string in;            // an audio source ("" none)
  std::string out;           // an audio sink ("" none)
  std::string ptt = "none";  // VOX
  int rate = 48000;
  double level = 0.5;  // output amplitude, full scale 1
  bool retime = true;  // the data slicer re-times its output to the bit clock
};

// false, with a message naming the setting, for anything that does not
// parse; *settings is then left as it was.
bool afsk_parse_settings(std::string_view text, AfskSettings* settings, std::string* error);

}  // namespace radio

// A test set of Bell 202 recordings as radios deliver them, written from
// the Bell 202 and AX.25 standards and independent of the program's modem
// (and of any other packet program's generator): 100 UI frames with noise
// rising from frame to frame, put through one kind of channel each: flat,
// de- or pre-emphasised by 6 dB per octave (FM's 300-3000 Hz curves), the
// sample clock off, the tones off, the bit rate off, mains hum, clipping, a
// DC offset, a low level, an 8 kHz phone line, an echo, or two frames
// colliding. The seed picks the frames, their spacing and the noise, so a
// tuning set and a report set differ in everything but their kind.
//
//   afsk_channel::Set set = afsk_channel::make_set("deemph", 2);
//   afsk_ref::write_wav("deemph.wav", set.audio, set.rate);
//   for (const std::string& info : set.infos) ...   // what a decoder should find
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/support/afsk_ref.h"
#include "tests/support/hdlc_ref.h"

namespace afsk_channel {

// The kinds of channel, in the order a table shows them.
const std::vector<std::string>& variants();

struct Set {
  afsk_ref::Audio audio;
  int rate = 44100;
  std::vector<std::string> infos;  // each frame's info field, in order sent
};
// Empty audio for an unknown variant.
Set make_set(const std::string& variant, unsigned seed);

// How a burst sounds: the tones, the bit rate and any timing fault of the
// modulator (every mark run `stretch` bits longer, every space run as much
// shorter).
struct Tones {
  double mark_hz = 1200.0;
  double space_hz = 2200.0;
  double baud = 1200.0;
  double stretch = 0.0;
};
// Line bits (NRZI: a 0 changes the tone; the line starts on mark) to a
// phase-continuous tone of peak `amplitude`, starting at tone phase `phase`.
afsk_ref::Audio render(const hdlc_ref::Bits& bits, int rate, double amplitude, const Tones& tones = {},
                       double phase = 0.0);

// The channels, each in place.
// A first-order low-pass at 300 Hz (down 6 dB per octave above it) or
// high-pass at 3000 Hz (up 6 dB per octave below it), gain set back so the
// tones' mean level is kept.
void deemphasise(afsk_ref::Audio& a, int rate);
void preemphasise(afsk_ref::Audio& a, int rate);
// Adds a delayed copy.
void echo(afsk_ref::Audio& a, int rate, double delay_s, double gain);
// Mains hum at `hz` with its third and fifth harmonics.
void hum(afsk_ref::Audio& a, int rate, double hz, double amplitude);
// A telephone channel: 300-3400 Hz, then G.711 mu-law.
void phone_line(afsk_ref::Audio& a, int rate);
// Hard clipping at +-limit.
void clip(afsk_ref::Audio& a, double limit);

}  // namespace afsk_channel

// The tests' own Bell 202 audio, written from the modem standard and
// independent of the program's modem: line bits (NRZI: a 0 bit changes the
// tone) to a phase-continuous tone, mark 1200 Hz, space 2200 Hz; a plain
// WAV writer; white noise; and a bit-synchronous reference demodulator that
// reads transmitted audio back to line bits given the bit grid.
//
//   auto audio = afsk_ref::render(hdlc_ref::burst_bits({frame}, {20, 1, 2}), 48000, 0.5);
//   afsk_ref::add_noise(audio, 0.01, 7);
//   afsk_ref::write_wav("x.wav", audio, 48000);
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/hdlc_ref.h"

namespace afsk_ref {

using Audio = std::vector<float>;

// Line bits to audio at 1200 bit/s; the line starts on mark. Each bit lasts
// rate / 1200 samples (fractional, bit i starting at i * rate / 1200).
Audio render(const hdlc_ref::Bits& bits, int rate, double amplitude, double baud = 1200.0);
// Stretches of one tone each (true: mark), their lengths in bits, one
// after the other, phase-continuous.
Audio render_runs(const std::vector<std::pair<bool, double>>& runs, int rate, double amplitude, double baud = 1200.0);
// Gaussian white noise of the given RMS (full scale 1), from a seed.
void add_noise(Audio& audio, double rms, unsigned seed);
Audio silence(double seconds, int rate);
// 16-bit PCM mono WAV with a plain 44-byte header.
bool write_wav(const std::string& path, const Audio& audio, int rate);
// Raw 16-bit signed little-endian.
bool write_raw(const std::string& path, const Audio& audio);
// Reads a 16-bit PCM mono WAV with a plain header; empty when it is not one.
Audio read_wav(const std::string& path, int* rate);

// Mark heard in each bit whose first sample is at `start + i * per_bit`
// (i = 0..n-1; per_bit 0: rate / 1200), by comparing the tones' energies
// over the bit.
std::vector<bool> tone_levels(const Audio& audio, int rate, double start, std::size_t n, double per_bit = 0);
// Levels (true: mark) back to line bits: a change is a 0, none a 1.
hdlc_ref::Bits nrzi_decode(const std::vector<bool>& levels);
// Frequency of a steady stretch of tone from its zero crossings (linear
// interpolation between samples), in Hz; 0 when it has fewer than two.
double tone_hz(const Audio& audio, int rate, std::size_t from, std::size_t to);

}  // namespace afsk_ref

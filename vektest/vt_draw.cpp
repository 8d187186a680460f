// Screen layout: header box (rows 1-4), command list (5-11), mode box
// (13-18), legend (22-23) and indicators (24), in code page 437 boxes.
#include "vektest/vt_draw.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "vektest/vt_screen.h"

namespace {

constexpr int kBoxWidth = 79;
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';

constexpr const char* kTitle = "VEK Test  Version 0.7    Alignment and Test Program for Vekstra";
// Where each line goes on the printer port's connector.
constexpr const char* kSecondLine = "LPT1 0x378: TX data pin 2, PTT pin 3, RX data pin 15, carrier pin 11 high";

constexpr std::array<const char*, 7> kCommands = {
    "  Commands:",
    "    [ESC]     to exit",
    "    [SPACE]   to toggle transmit on and off",
    "    [F1]      for on-air modem alignment mode",
    "    [F2]      to toggle transmit data level",
    "    [F3]      to select 600hz transmit modulation",
    "    [F4]      for loopback alignment (not implemented)",
};
constexpr const char* kLegend1 = "     Carrier         Receive           Transmit         Push To";
constexpr const char* kLegend2 = "     Detect           Data               Data             Talk";

constexpr int kBoxTop = 13, kBoxBottom = 18;
constexpr std::uint8_t kActive = 0x70, kInactive = 0x00;

struct IndicatorPlace {
  int col;
  const char* text;
};
constexpr std::array<IndicatorPlace, 4> kIndicators = {IndicatorPlace{7, " CD "}, IndicatorPlace{23, " RD "},
                                                       IndicatorPlace{42, " TD "}, IndicatorPlace{59, " TX "}};

// A border: corner, `lead` line characters, the text, line characters up
// to the other corner.
std::string border(char left, char right, int lead, const char* text) {
  std::string s(1, left);
  s.append(static_cast<std::size_t>(lead), kHorizontal);
  s += text;
  if (s.size() < kBoxWidth - 1) s.append(kBoxWidth - 1 - s.size(), kHorizontal);
  s.resize(kBoxWidth - 1);
  s += right;
  return s;
}

// An inner line: the text between the side lines, padded with blanks.
std::string inner(const char* text) {
  std::string s(1, kVertical);
  s += text;
  s.resize(kBoxWidth - 1, ' ');
  s += kVertical;
  return s;
}

void row_text(int row, const std::string& text) {
  vt_goto(1, row);
  vt_puts(text.c_str());
}

}  // namespace

void vt_draw_main() {
  row_text(1, border(kTopLeft, kTopRight, kBoxWidth - 2, ""));
  row_text(2, inner((std::string("  ") + kTitle).c_str()));
  row_text(3, inner((std::string("  ") + kSecondLine).c_str()));
  row_text(4, border(kBottomLeft, kBottomRight, kBoxWidth - 2, ""));
  for (std::size_t i = 0; i < kCommands.size(); ++i) row_text(5 + static_cast<int>(i), kCommands[i]);
  row_text(22, kLegend1);
  row_text(23, kLegend2);
}

void vt_draw_box(const char* title, const char* const lines[4]) {
  row_text(kBoxTop, border(kTopLeft, kTopRight, 30, title));
  for (int i = 0; i < 4; ++i) row_text(kBoxTop + 1 + i, inner(lines[i]));
  row_text(kBoxBottom, border(kBottomLeft, kBottomRight, 27, " Press Any Key To Exit "));
}

void vt_clear_box() {
  for (int row = kBoxTop; row <= kBoxBottom; ++row) vt_cells(1, row, "", kBoxWidth, kInactive);
}

void vt_indicator(Indicator which, int active) {
  const IndicatorPlace& place = kIndicators[static_cast<std::size_t>(which)];
  if (active != 0) {
    vt_cells(place.col, 24, place.text, 4, kActive);
  } else {
    vt_cells(place.col, 24, "", 4, kInactive);
  }
}

// Call signs from the air on the screen: an address byte that decodes into a
// control character (CR, LF, BS, TAB, BEL, ESC) shows as its glyph in the
// status line and never moves the cursor, scrolls the screen or rings; the
// window keeps such text inside itself. Frames are made with the tests' own
// AX.25 coder and handed to the receive dispatch as the receiver would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/frame.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "modem/raw_frame.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "tests/support/ax25_ref.h"
#include "tests/support/peer.h"
#include "ui/capture.h"
#include "ui/status.h"
#include "ui/video.h"

namespace {

using ax25_ref::Addr;

struct Control {
  const char* name;
  std::uint8_t ch;
};
constexpr Control kControls[] = {{"CR", 0x0D}, {"LF", 0x0A}, {"BS", 0x08}, {"TAB", 0x09}, {"BEL", 0x07}, {"ESC", 0x1B}};

// Which address the byte is put into, and what kind of frame carries it.
enum class Kind { SabmSource, UiDest, UiSource, SabmDigi };
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::SabmSource: return "SABM source";
    case Kind::UiDest: return "UI destination";
    case Kind::UiSource: return "UI source";
    case Kind::SabmDigi: return "SABM digipeater";
  }
  return "";
}

constexpr const char* kSource = "ABCDEF";
constexpr const char* kDigi = "DIGIPT";
constexpr const char* kBeacon = "BEACON";

// The frame's bytes with address byte `index` (0..6 of the address chosen by
// the kind) made to decode into `ch`, and a right FCS.
std::vector<std::uint8_t> crafted(Kind kind, std::uint8_t control, int index, std::uint8_t ch) {
  ax25_ref::Frame f;
  int address = 0;  // which 7-byte address of the field
  switch (kind) {
    case Kind::SabmSource:
      f = ax25_ref::command(kSource, peer::kStation, control);
      address = 1;
      break;
    case Kind::UiDest:
    case Kind::UiSource:
      f = ax25_ref::command(kSource, kBeacon, 0x03, "hello\r");
      address = kind == Kind::UiDest ? 0 : 1;
      break;
    case Kind::SabmDigi:
      f = ax25_ref::command(kSource, peer::kStation, control);
      f.digis.push_back(Addr{kDigi, true});  // repeated on its way here
      address = 2;
      break;
  }
  std::vector<std::uint8_t> bytes = ax25_ref::encode(f, false);
  std::uint8_t& b = bytes[static_cast<std::size_t>(address) * 7 + static_cast<std::size_t>(index)];
  if (index < 6)
    b = static_cast<std::uint8_t>(ch << 1);
  else  // the SSID byte: C/H and extension bits kept
    b = static_cast<std::uint8_t>((b & 0x81) | ((ch << 1) & 0x7E));
  const std::uint16_t fcs = ax25_ref::fcs(bytes.data(), bytes.size());
  bytes.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(fcs >> 8));
  return bytes;
}

// The call's text as the station shows it: six characters, then -SSID.
std::string call_text(const char* call, int index, std::uint8_t ch) {
  std::string text = call;
  if (index < 6) return text.replace(static_cast<std::size_t>(index), 1, 1, static_cast<char>(ch));
  return text + "-" + std::to_string(ch & 15);
}

struct Row {
  std::vector<pc::Cell> cells;
  bool operator==(const Row& o) const {
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (cells[i].ch != o.cells[i].ch || cells[i].attr != o.cells[i].attr) return false;
    return cells.size() == o.cells.size();
  }
};
Row row_cells(int row) {  // from 1
  Row r;
  for (int c = 0; c < pc::kCols; ++c) r.cells.push_back(pc::cell(row - 1, c));
  return r;
}
std::string bytes_of(const Row& r, int from, int count) {  // columns from 1
  std::string s;
  for (int c = from - 1; c < from - 1 + count; ++c) s += static_cast<char>(r.cells[static_cast<std::size_t>(c)].ch);
  return s;
}

class AirCallOnScreen : public ::testing::Test {
 protected:
  peer::Rig rig;
  Row status_row, blank_row;
  int link_col = 0;  // first column of the link field

  void SetUp() override {
    heard_init();
    capture_init();
    Settings.sound = 0;  // any ring heard can only come from a control byte
    term_clear();
    status_line();
    status_row = row_cells(24);
    blank_row = row_cells(25);
    link_col = call_width + 13;
  }
  void receive(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> image = ax25_ref::raw_image(bytes);
    frame_received(reinterpret_cast<const RawFrame*>(image.data()));
    rig.sent();  // the answers go out, so the queue never fills
  }
  // Rows 23 to 25 as the start left them, but for the link field and the
  // send-window indicator (columns 64-71).
  void expect_layout(const std::string& field) {
    const Row now = row_cells(24);
    EXPECT_EQ(bytes_of(now, 1, link_col - 1), bytes_of(status_row, 1, link_col - 1));
    EXPECT_EQ(bytes_of(now, link_col + 42, 64 - link_col - 42),
              bytes_of(status_row, link_col + 42, 64 - link_col - 42));
    EXPECT_EQ(bytes_of(now, 72, 9), bytes_of(status_row, 72, 9));
    EXPECT_EQ(bytes_of(now, link_col, 42), field);
    for (int c = 0; c < pc::kCols; ++c)
      EXPECT_EQ(now.cells[static_cast<std::size_t>(c)].attr, 0x70) << "column " << c + 1;
    EXPECT_TRUE(row_cells(23) == blank_row) << pc::row_text(22);
    EXPECT_TRUE(row_cells(25) == blank_row) << pc::row_text(24);
  }
};

// What the link field holds: the text up to an ESC, then blanks.
std::string field_of(const std::string& text) {
  std::string s = text.substr(0, text.find('\x1b'));
  s.resize(42, ' ');
  return s;
}

TEST_F(AirCallOnScreen, ControlBytesInEveryAddressByteLeaveTheLayoutAlone) {
  for (Kind kind : {Kind::SabmSource, Kind::UiDest, Kind::UiSource, Kind::SabmDigi}) {
    for (const Control& c : kControls) {
      for (int index = 0; index < 7; ++index) {
        SCOPED_TRACE(std::string(kind_name(kind)) + ", " + c.name + " in address byte " + std::to_string(index));
        const int beeps = pc::beep_count();
        const bool sabm = kind == Kind::SabmSource || kind == Kind::SabmDigi;
        receive(crafted(kind, 0x3F, index, c.ch));
        if (sabm) {
          ASSERT_EQ(Link.state, LINK_CONNECTED);
          const std::string path = kind == Kind::SabmSource
                                       ? call_text(kSource, index, c.ch)
                                       : std::string(kSource) + " [via " + call_text(kDigi, index, c.ch) + "]";
          expect_layout(field_of("== " + path));
          receive(crafted(kind, 0x53, index, c.ch));  // DISC: the field is blank again
          ASSERT_EQ(Link.state, LINK_DISCONNECTED);
        }
        EXPECT_TRUE(row_cells(24) == status_row) << pc::row_text(23);
        expect_layout(std::string(42, ' '));
        EXPECT_EQ(pc::beep_count(), beeps);
      }
    }
  }
}

// The case found on the air: a source call of six 0x14 bytes.
TEST_F(AirCallOnScreen, SixLineFeedsInACallStayInTheirField) {
  ax25_ref::Frame f = ax25_ref::command(kSource, peer::kStation, 0x3F);
  std::vector<std::uint8_t> bytes = ax25_ref::encode(f, false);
  for (int i = 7; i < 13; ++i) bytes[static_cast<std::size_t>(i)] = 0x14;
  const std::uint16_t fcs = ax25_ref::fcs(bytes.data(), bytes.size());
  bytes.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(fcs >> 8));
  receive(bytes);
  ASSERT_EQ(Link.state, LINK_CONNECTED);
  expect_layout(field_of("== " + std::string(6, '\n')));
}

}  // namespace

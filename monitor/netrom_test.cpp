// NET/ROM packets as the monitor shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "tests/support/ax25_ref.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes call(const std::string& c) { return ax25_ref::encode_addr({c, false, 3}, false); }

Bytes& operator<<(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}
Bytes& operator<<(Bytes& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

Bytes route(const std::string& dest, const std::string& alias6, const std::string& neighbour, std::uint8_t quality) {
  Bytes b;
  b << call(dest) << alias6 << call(neighbour);
  b.push_back(quality);
  return b;
}

Bytes broadcast(const std::string& alias6, int entries) {
  Bytes b{0xFF};
  b << alias6;
  for (int i = 0; i < entries; ++i)
    b << route("N" + std::to_string(i), "AL" + std::to_string(i % 10) + "   ", "NB", 100);
  return b;
}

// Network header with circuit 3/12, tx 5, rx 6, ttl 7.
Bytes packet(std::uint8_t opcode, const Bytes& rest = {}) {
  Bytes b;
  b << call("N1-1") << call("N2");
  for (int x : {7, 3, 12, 5, 6}) b.push_back(static_cast<std::uint8_t>(x));
  b.push_back(opcode);
  b << rest;
  return b;
}

Bytes connect_request() {
  Bytes b = packet(0x01, {4});
  b << call("USER-5") << call("NODE");
  return b;
}

std::string decoded(Bytes b) {
  monitor_start();
  netrom_decode(b.data(), static_cast<std::uint16_t>(b.size()));
  return monitor_text;
}

const std::string kHead = " NET/ROM: N1-1>N2 (ttl=7) ";

TEST(NetRom, RoutingBroadcastExample) {
  Bytes b{0xFF};
  b << "HUB   " << route("DEST-3", "CITY  ", "NBR-1", 192);
  EXPECT_EQ(decoded(b), std::string(" NET/ROM: ") + "Routing for " + "HUB   " + "\n" + "    DEST-3" + " " +
                            "    CITY  " + "    " + "     NBR-1" + " " + "192" + "\n");
}

TEST(NetRom, RoutingEntriesUpToEleven) {
  for (int k = 0; k <= 13; ++k) {
    SCOPED_TRACE(k);
    std::string text = decoded(broadcast("HUB   ", k));
    int lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 1 + std::min(k, 11));
  }
}

TEST(NetRom, AliasEndsAtNul) {
  Bytes b{0xFF};
  b << std::string("AB\0CDE", 6);
  EXPECT_EQ(decoded(b), " NET/ROM: Routing for AB\n");
  Bytes r{0xFF};
  r << "HUB   " << route("D", std::string("X\0YYYY", 6), "N", 0);
  EXPECT_EQ(decoded(r), std::string(" NET/ROM: Routing for HUB   \n") + "         D          X             N 0\n");
}

struct OpcodeCase {
  Bytes packet;
  std::string text;
};

TEST(NetRom, TransportTexts) {
  const OpcodeCase cases[] = {
      {packet(0x00, {'x'}), kHead + " Protocol 3, family 12\nx\n"},
      {connect_request(), kHead + " Connect: 3/12 wnd 4 USER-5@NODE\n"},
      {packet(0x02, {4}), kHead + " Connect ack: ur 3/12, my 5/6, wnd 4\n"},
      {packet(0x03), kHead + " Disconnect: 3/12\n"},
      {packet(0x04), kHead + " Disconnect ack: 3/12\n"},
      {packet(0x05, {'h', 'i'}), kHead + " Info: 3/12  txseq 5 rxseq 6 ::\nhi\n"},
      {packet(0x06), kHead + " Info ack: 3/12  txseq 5 rxseq 6\n"},
      {packet(0x07), kHead + " Unknown transport 7\n"},
      {packet(0x09, {'n', 'o'}), kHead + " Unknown transport 9\n"},
      {packet(0x0F), kHead + " Unknown transport 15\n"},
      {packet(0x25, {'f'}), kHead + " Info: 3/12  txseq 5 rxseq 6 ::\nf\n"},
      {packet(0xF6), kHead + " Info ack: 3/12  txseq 5 rxseq 6\n"},
      {packet(0x83), kHead + " Disconnect: 3/12\n"},
      {packet(0x05), kHead + " Info: 3/12  txseq 5 rxseq 6 ::\n\n"},
      {packet(0x05, {'a', 0, 'b', 0}), kHead + " Info: 3/12  txseq 5 rxseq 6 ::\nab\n"},
      {packet(0x05, {'l', '1', '\r', 'l', '2', '\r'}), kHead + " Info: 3/12  txseq 5 rxseq 6 ::\nl1\nl2\n\n"},
  };
  for (const OpcodeCase& c : cases) EXPECT_EQ(decoded(c.packet), c.text);
}

TEST(NetRom, TextCarriageReturnsChangedInPlace) {
  Bytes b = packet(0x05, {'a', '\r', 'b'});
  netrom_decode(b.data(), static_cast<std::uint16_t>(b.size()));
  EXPECT_EQ(b[21], '\n');
}

TEST(NetRom, LengthZeroAppendsNothing) {
  monitor_start();
  monitor_append("kept");
  Bytes b{0xFF};
  netrom_decode(b.data(), 0);
  EXPECT_STREQ(monitor_text, "kept");
}

// A packet cut short shows its whole fields, in order, and stops.
TEST(NetRom, ShortPacketsShowWhatIsThere) {
  struct Cut {
    Bytes full;
    std::size_t length;
    std::string text;
  };
  const Cut cuts[] = {
      {broadcast("HUB   ", 1), 1, " NET/ROM: Routing for \n"},
      {broadcast("HUB   ", 1), 4, " NET/ROM: Routing for HUB\n"},
      {broadcast("HUB   ", 2), 7 + 21 + 20,
       std::string(" NET/ROM: Routing for HUB   \n") + "        N0" + " " + "    AL0   " + "    " + "        NB" +
           " 100\n"},
      {connect_request(), 6, " NET/ROM: \n"},
      {connect_request(), 7, " NET/ROM: N1-1\n"},
      {connect_request(), 14, " NET/ROM: N1-1>N2\n"},
      {connect_request(), 19, kHead + "\n"},
      {connect_request(), 20, kHead + " Connect: 3/12\n"},
      {connect_request(), 21, kHead + " Connect: 3/12 wnd 4\n"},
      {connect_request(), 27, kHead + " Connect: 3/12 wnd 4\n"},
      {connect_request(), 28, kHead + " Connect: 3/12 wnd 4 USER-5\n"},
      {connect_request(), 34, kHead + " Connect: 3/12 wnd 4 USER-5\n"},
      {packet(0x02, {4}), 20, kHead + " Connect ack: ur 3/12, my 5/6\n"},
      {packet(0x05, {'x'}), 20, kHead + " Info: 3/12  txseq 5 rxseq 6 ::\n\n"},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.length);
    ax25_ref::GuardedBytes info(Bytes(c.full.begin(), c.full.begin() + static_cast<long>(c.length)));
    monitor_start();
    netrom_decode(info.data(), static_cast<std::uint16_t>(info.size()));
    EXPECT_EQ(std::string(monitor_text), c.text);
  }
}

TEST(NetRom, NoLengthReadsPastTheInfo) {
  Bytes route_full = broadcast("HUB   ", 2);
  const Bytes fulls[] = {route_full,           connect_request(), packet(0x02, {4}), packet(0x05, Bytes(30, 'z')),
                         packet(0x00, {1, 2}), packet(0x09)};
  for (const Bytes& full : fulls) {
    for (std::size_t n = 0; n <= 40 && n <= full.size(); ++n) {
      ax25_ref::GuardedBytes info(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
      monitor_start();
      netrom_decode(info.data(), static_cast<std::uint16_t>(n));
      const std::string text = monitor_text;
      if (n == 0) {
        EXPECT_EQ(text, "");
      } else {
        EXPECT_EQ(text.rfind(" NET/ROM: ", 0), 0u) << n;
        EXPECT_EQ(text.back(), '\n') << n;
      }
    }
  }
}

TEST(NetRom, LongestPacketsFitTheBuffer) {
  Bytes b = broadcast("HUB-15", 12);
  b.resize(256, 0);
  EXPECT_EQ(decoded(b).back(), '\n');
  Bytes t = packet(0x05, Bytes(236, 'w'));
  std::string text = decoded(t);
  EXPECT_EQ(text, kHead + " Info: 3/12  txseq 5 rxseq 6 ::\n" + std::string(236, 'w') + "\n");
}

}  // namespace

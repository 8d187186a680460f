// The connection state table, row by row: for each state and each kind of
// received frame (command with and without P, response with and without F,
// old-version frame with P, from the remote or from a third station) the
// frames sent, their control bytes and C bits, and the new state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax25/link.h"
#include "config/settings.h"
#include "tests/support/peer.h"

namespace {

using peer::Heard;

constexpr const char* REMOTE = "REMOTE";
constexpr const char* THIRD = "OTHER-3";

// Kinds of received frame: the types of the table, with I frames split by
// their N(S).
enum Kind { I_SEQ, I_OOS, RR, RNR, REJ, SABM, DISC, DM, UA, FRMR, UI };
const char* const kind_names[] = {
    "I in sequence", "I out of sequence", "RR", "RNR", "REJ", "SABM", "DISC", "DM", "UA", "FRMR", "UI"};

enum Flag { AS_CMD, AS_CMD_P, AS_RESP, AS_RESP_F, AS_OLD_P };
const char* const flag_names[] = {"command", "command P", "response", "response F", "old version P/F"};

std::uint8_t control_of(Kind k, bool pf) {
  const std::uint8_t p = pf ? 0x10 : 0;
  switch (k) {
    case I_SEQ: return static_cast<std::uint8_t>(0x00 | p);  // N(R) 0, N(S) 0
    case I_OOS: return static_cast<std::uint8_t>(0x06 | p);  // N(S) 3
    case RR: return static_cast<std::uint8_t>(0x01 | p);
    case RNR: return static_cast<std::uint8_t>(0x05 | p);
    case REJ: return static_cast<std::uint8_t>(0x09 | p);
    case SABM: return static_cast<std::uint8_t>(0x2F | p);
    case DISC: return static_cast<std::uint8_t>(0x43 | p);
    case DM: return static_cast<std::uint8_t>(0x0F | p);
    case UA: return static_cast<std::uint8_t>(0x63 | p);
    case FRMR: return static_cast<std::uint8_t>(0x87 | p);
    case UI: return static_cast<std::uint8_t>(0x03 | p);
  }
  return 0;
}

ax25_ref::Frame make_frame(const std::string& from, Kind k, Flag f) {
  const bool pf = f == AS_CMD_P || f == AS_RESP_F || f == AS_OLD_P;
  const std::string info = k == I_SEQ || k == I_OOS || k == UI ? "hi\r" : "";
  ax25_ref::Frame fr = f == AS_RESP || f == AS_RESP_F
                           ? ax25_ref::response(from, peer::kStation, control_of(k, pf), info)
                           : ax25_ref::command(from, peer::kStation, control_of(k, pf), info);
  if (f == AS_OLD_P) fr.dest.bit7 = fr.source.bit7 = true;
  if (k == FRMR) fr.info = {0x00, 0x00, 0x01};  // FRMR carries three info bytes
  return fr;
}

// ---- The expected outcomes, transcribed from the state table -------------

enum Cond { ALWAYS, P, NO_P, F, NO_F };
constexpr int OTHER = -1;  // "any other" frame
constexpr int SAME = -1;   // state unchanged

struct Out {
  std::uint8_t control;
  int cmdresp;  // 1 command, 2 response
};
// The retry and check timers after the row: left as they were, running, stopped.
enum Timer { KEEP, RUN, STOP };
struct Row {
  std::uint16_t state;
  int kind;
  Cond cond;
  std::vector<Out> out;  // frames sent, the owed acknowledgement at the end of the pass included
  int next;
  int reason;  // disc_reason when the row disconnects, else 0
  Timer t1, t3;
};

// N(R) in the answers: 1 after an I frame taken in sequence, else 0.
const std::vector<Row> table = {
    {LINK_DISCONNECTED, SABM, ALWAYS, {{0x73, 2}}, LINK_CONNECTED, 0, STOP, RUN},
    {LINK_DISCONNECTED, DM, ALWAYS, {}, SAME, 0, KEEP, KEEP},
    {LINK_DISCONNECTED, OTHER, P, {{0x1F, 2}}, SAME, 0, KEEP, KEEP},
    {LINK_DISCONNECTED, OTHER, NO_P, {}, SAME, 0, KEEP, KEEP},

    {LINK_CONNECTING, UA, ALWAYS, {}, LINK_CONNECTED, 0, STOP, RUN},
    {LINK_CONNECTING, SABM, ALWAYS, {{0x73, 2}}, LINK_CONNECTED, 0, STOP, RUN},
    {LINK_CONNECTING, DM, ALWAYS, {}, LINK_DISCONNECTED, 4, STOP, STOP},
    {LINK_CONNECTING, DISC, ALWAYS, {{0x1F, 2}}, LINK_DISCONNECTED, 4, STOP, STOP},
    {LINK_CONNECTING, OTHER, ALWAYS, {}, SAME, 0, KEEP, KEEP},

    {LINK_DISCONNECTING, UA, ALWAYS, {}, LINK_DISCONNECTED, 1, STOP, STOP},
    {LINK_DISCONNECTING, DM, ALWAYS, {}, LINK_DISCONNECTED, 1, STOP, STOP},
    {LINK_DISCONNECTING, SABM, ALWAYS, {{0x1F, 2}}, SAME, 0, KEEP, KEEP},
    {LINK_DISCONNECTING, DISC, ALWAYS, {{0x73, 2}}, SAME, 0, KEEP, KEEP},
    {LINK_DISCONNECTING, OTHER, P, {{0x1F, 2}}, LINK_DISCONNECTED, 1, STOP, STOP},
    {LINK_DISCONNECTING, OTHER, NO_P, {}, SAME, 0, KEEP, KEEP},

    {LINK_CONNECTED, I_SEQ, P, {{0x31, 2}}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, I_SEQ, NO_P, {{0x21, 2}}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, I_OOS, P, {{0x19, 2}}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, I_OOS, NO_P, {{0x09, 2}}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, RR, P, {{0x11, 2}}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, RR, NO_P, {}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, RNR, P, {{0x11, 2}}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, RNR, NO_P, {}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, REJ, P, {{0x11, 2}}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, REJ, NO_P, {}, SAME, 0, STOP, RUN},
    {LINK_CONNECTED, SABM, ALWAYS, {{0x73, 2}}, SAME, 0, KEEP, RUN},
    {LINK_CONNECTED, DISC, ALWAYS, {{0x73, 2}}, LINK_DISCONNECTED, 2, STOP, STOP},
    {LINK_CONNECTED, DM, ALWAYS, {}, LINK_DISCONNECTED, 2, STOP, STOP},
    {LINK_CONNECTED, UA, ALWAYS, {}, SAME, 0, KEEP, KEEP},
    {LINK_CONNECTED, FRMR, ALWAYS, {{0x2F, 1}}, LINK_CONNECTING, 0, RUN, KEEP},
    {LINK_CONNECTED, OTHER, ALWAYS, {}, SAME, 0, KEEP, KEEP},

    {LINK_RECOVERY, I_SEQ, P, {{0x31, 2}}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, I_SEQ, NO_P, {{0x21, 2}}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, I_OOS, P, {{0x19, 2}}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, I_OOS, NO_P, {{0x09, 2}}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, RR, F, {}, LINK_CONNECTED, 0, STOP, RUN},
    {LINK_RECOVERY, RNR, F, {}, LINK_CONNECTED, 0, STOP, RUN},
    {LINK_RECOVERY, RR, P, {{0x11, 2}}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, RNR, P, {{0x11, 2}}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, RR, NO_F, {}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, RNR, NO_F, {}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, REJ, F, {}, LINK_CONNECTED, 0, STOP, RUN},
    {LINK_RECOVERY, REJ, P, {{0x11, 2}}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, REJ, NO_F, {}, SAME, 0, RUN, RUN},
    {LINK_RECOVERY, SABM, ALWAYS, {{0x73, 2}}, LINK_CONNECTED, 0, KEEP, RUN},
    {LINK_RECOVERY, DISC, ALWAYS, {{0x63, 2}}, LINK_DISCONNECTED, 2, STOP, STOP},
    {LINK_RECOVERY, DM, ALWAYS, {}, LINK_DISCONNECTED, 2, STOP, STOP},
    {LINK_RECOVERY, UA, ALWAYS, {}, SAME, 0, KEEP, KEEP},
    {LINK_RECOVERY, FRMR, ALWAYS, {{0x2F, 1}}, LINK_CONNECTING, 0, RUN, KEEP},
    {LINK_RECOVERY, OTHER, ALWAYS, {}, SAME, 0, KEEP, KEEP},
};

bool holds(Cond c, Flag f) {
  const bool poll = f == AS_CMD_P;
  const bool final = f == AS_RESP_F || f == AS_OLD_P;
  switch (c) {
    case ALWAYS: return true;
    case P: return poll;
    case NO_P: return !poll;
    case F: return final;
    case NO_F: return !final;
  }
  return false;
}

const Row& row_for(std::uint16_t state, Kind k, Flag f) {
  for (const Row& r : table) {
    if (r.state == state && (r.kind == k || r.kind == OTHER) && holds(r.cond, f)) return r;
  }
  static const Row none{};
  ADD_FAILURE() << "no row";
  return none;
}

void expect_timer(Timer t, std::uint32_t before, std::uint32_t after, const char* name) {
  switch (t) {
    case KEEP: EXPECT_EQ(after, before) << name; break;
    case RUN: EXPECT_NE(after, 0u) << name; break;
    case STOP: EXPECT_EQ(after, 0u) << name; break;
  }
}

// ---- Bringing the link into each state ------------------------------------

class LinkTable : public ::testing::Test {
 protected:
  peer::Rig rig;

  void enter(std::uint16_t state) {
    if (Link.state != LINK_DISCONNECTED) {
      Link.disc_reason = 1;
      link_set_state(LINK_DISCONNECTED);
    }
    rig.sent();
    switch (state) {
      case LINK_CONNECTING:
        Link.path = Frame{};
        ASSERT_EQ(parse_path(REMOTE, Link.path), 1);
        Link.path.source = Settings.mycall;
        Link.path.pid = 0xF0;
        link_connect();
        break;
      case LINK_DISCONNECTING:
        rig.input(ax25_ref::command(REMOTE, peer::kStation, 0x3F));
        link_disconnect();
        break;
      case LINK_CONNECTED: rig.input(ax25_ref::command(REMOTE, peer::kStation, 0x3F)); break;
      case LINK_RECOVERY:
        rig.input(ax25_ref::command(REMOTE, peer::kStation, 0x3F));
        link_timer_event(1);
        break;
      default: break;
    }
    rig.sent();
    ASSERT_EQ(Link.state, state);
  }

  void run_state(std::uint16_t state) {
    Settings.check = 60;
    for (int third = 0; third < 2; ++third) {
      for (int k = I_SEQ; k <= UI; ++k) {
        for (int f = AS_CMD; f <= AS_OLD_P; ++f) {
          const Kind kind = static_cast<Kind>(k);
          const Flag flag = static_cast<Flag>(f);
          SCOPED_TRACE(std::string(kind_names[k]) + ", " + flag_names[f] + (third ? ", third station" : ", remote"));
          enter(state);
          const std::uint32_t t1_before = Link.t1_deadline, t3_before = Link.t3_deadline;
          const std::uint32_t rej_before = rx_rej_frames, frmr_before = rx_frmr_frames;
          const std::string from = third ? THIRD : REMOTE;
          rig.input(make_frame(from, kind, flag));
          link_tick();
          const std::vector<Heard> sent = rig.sent();

          EXPECT_EQ(rx_rej_frames - rej_before, kind == REJ ? 1u : 0u);
          EXPECT_EQ(rx_frmr_frames - frmr_before, kind == FRMR ? 1u : 0u);

          if (third && state != LINK_DISCONNECTED) {
            // A third station gets a DM, whatever it sent; the link is untouched.
            ASSERT_EQ(sent.size(), 1u) << peer::describe(sent);
            EXPECT_EQ(sent[0].control, 0x1F);
            EXPECT_EQ(sent[0].cmdresp, 2);
            EXPECT_EQ(sent[0].dest, THIRD);
            EXPECT_EQ(Link.state, state);
            EXPECT_EQ(Link.t1_deadline, t1_before);
            EXPECT_EQ(Link.t3_deadline, t3_before);
            continue;
          }
          const Row& row = row_for(state, kind, flag);
          ASSERT_EQ(sent.size(), row.out.size()) << peer::describe(sent);
          for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].control, row.out[i].control) << peer::describe(sent);
            EXPECT_EQ(sent[i].cmdresp, row.out[i].cmdresp) << peer::describe(sent);
            EXPECT_EQ(sent[i].dest, from);
            EXPECT_EQ(sent[i].source, peer::kStation);
            EXPECT_FALSE(sent[i].has_pid);
          }
          EXPECT_EQ(Link.state, row.next == SAME ? state : row.next);
          expect_timer(row.t1, t1_before, Link.t1_deadline, "T1");
          expect_timer(row.t3, t3_before, Link.t3_deadline, "T3");
          if (row.reason != 0) {
            EXPECT_EQ(Link.disc_reason, row.reason);
          }
          if (Link.state == LINK_CONNECTED || Link.state == LINK_RECOVERY) {
            if (kind == RR || kind == REJ) {
              EXPECT_EQ(Link.remote_busy, 0);
            }
            if (kind == RNR) {
              EXPECT_EQ(Link.remote_busy, 1);
            }
            if (state >= LINK_CONNECTED) {
              EXPECT_EQ(Link.recv_next, kind == I_SEQ ? 1 : 0);
            }
          }
        }
      }
    }
  }
};

TEST_F(LinkTable, Disconnected) { run_state(LINK_DISCONNECTED); }
TEST_F(LinkTable, Connecting) { run_state(LINK_CONNECTING); }
TEST_F(LinkTable, Disconnecting) { run_state(LINK_DISCONNECTING); }
TEST_F(LinkTable, Connected) { run_state(LINK_CONNECTED); }
TEST_F(LinkTable, Recovery) { run_state(LINK_RECOVERY); }

}  // namespace

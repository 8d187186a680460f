// Choosing the modem from VEK_MODEM: the shared channel by default, a
// clear message and nothing on the port for anything this version lacks.
#include "radio/modem_select.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/sim_channel.h"

namespace {

TEST(ModemSelect, WhatEachValueAttaches) {
  const std::string channel = "test-" + std::to_string(getpid()) + "-select";
  struct Case {
    const char* value;  // nullptr: unset
    bool attached;
    const char* message;
  };
  const std::string sim = "sim:" + channel;
  const std::vector<Case> cases = {
      {sim.c_str(), true, ""},
      {"sim:bad/name", false, "a channel name is 1 to 32 letters"},
      {"sim:", false, "a channel name is 1 to 32 letters"},
      {"sim:this-name-is-much-too-long-for-a-channel", false, "a channel name is 1 to 32 letters"},
      {"afsk:hw:0", false, "unknown setting \"hw:0\""},
      {"afsk:in=file:/nonexistent/rx.wav", false, "in=file:/nonexistent/rx.wav: /nonexistent/rx.wav: No such file"},
      {"afsk:out=file:/dev/null;rate=1200", false, "rate=1200: a sample rate is a whole number"},
      {"afsk:out=file:/dev/null;ptt=bogus", false, "ptt=bogus: PTT is none, rts:DEVICE"},
      {"afsk:out=file:/dev/null", true, ""},
      {"parport:/dev/parport-none", false, "/dev/parport-none: no such device"},
      {"parport:", false, "expected parport:/dev/parportN"},
      {"kiss:", false, "expected kiss:tcp:HOST:PORT or kiss:serial:DEVICE[@BAUD]"},
      {"kiss:tcp:[::1]", false, "expected kiss:tcp:HOST:PORT"},
      {"kiss:serial:/dev/ttyS0@7", false, "baud rate '7' is not one of"},
      {"axudp:", false, "expected axudp:LISTEN_PORT:HOST:PORT[;accept=any]"},
      {"tnc", false, "no such modem"},
  };
  for (const Case& c : cases) {
    pc::boot_virtual();
    setenv("VEK_MODEM", c.value, 1);
    testing::internal::CaptureStderr();
    const bool attached = radio::attach_modem_from_environment();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(attached, c.attached) << c.value;
    EXPECT_EQ(pc::port_device() != nullptr, c.attached) << c.value;
    if (c.attached) {
      EXPECT_EQ(err, "") << c.value;
    } else {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.value << ": " << err;
      EXPECT_NE(err.find("no modem attached"), std::string::npos) << err;
      EXPECT_NE(err.find(c.value), std::string::npos) << err;
      // Nothing on the port: receive data still, carrier absent.
      EXPECT_EQ(pc::in(0x379) & 0x88, 0x80) << c.value;
    }
    radio::detach_modem();
    EXPECT_EQ(pc::port_device(), nullptr);
  }
  shm_unlink(radio::SimChannel::segment_name(channel).c_str());
}

// Unset (or empty) means the channel every station joins by default.
TEST(ModemSelect, UnsetMeansTheDefaultChannel) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    pc::boot_virtual();
    if (value) {
      setenv("VEK_MODEM", value, 1);
    } else {
      unsetenv("VEK_MODEM");
    }
    ASSERT_TRUE(radio::attach_modem_from_environment());
    // Another station on "default" hears this one key up.
    std::string why;
    auto other = radio::SimChannel::open("default", &why);
    ASSERT_TRUE(other) << why;
    pc::out(0x378, 0x02);
    const pc::Clocks keyed = pc::now();
    EXPECT_EQ(other->read_status(keyed + radio::kSimDelay) & 0x80, 0);  // carrier
    pc::out(0x378, 0x00);
    radio::detach_modem();
  }
}

}  // namespace

// The sound-card modem's state as the status line reads it: its form and
// that it is on audio; an input that fails is lost, counted, and told.
TEST(ModemSelect, TheSoundCardModemsInputLostShowsInItsState) {
  pc::boot_virtual();
  setenv("VEK_MODEM", "afsk:in=file:/proc/self/mem", 1);
  ASSERT_TRUE(radio::attach_modem_from_environment());
  ModemState m = radio::modem_state();
  EXPECT_STREQ(m.form, "afsk");
  EXPECT_EQ(m.attached, 1);
  EXPECT_EQ(m.audio, 1);  // no frame heard yet
  EXPECT_EQ(m.lost, 0);
  pc::in(0x379);  // the lines are read: the input is
  m = radio::modem_state();
  EXPECT_EQ(m.lost, 1);
  EXPECT_EQ(m.errors, 1u);
  radio::detach_modem();
  EXPECT_EQ(pc::device_messages(),
            (std::vector<std::string>{
                "audio input file:/proc/self/mem: cannot read (Input/output error); hearing nothing from now on",
                "AFSK modem: frames sent 0, received 0, dropped 0, errors 1"}));
}

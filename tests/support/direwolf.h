// The Direwolf daemon as a peer station for live tests: a process of the
// test's own with a configuration of its own in a fresh directory. Its
// audio input is a UDP port (ADEVICE udp:PORT), its audio output an ALSA
// `file` PCM over `null` that writes into a FIFO, from which a vek with
// "afsk:in=file:FIFO" hears it; KISS and AGW on free loopback ports.
//
//   direwolf::Daemon dw(48000);
//   if (!dw.started()) ...                 // dw.log() says why
//   // vek: VEK_MODEM=dw.vek_modem()
//   dw.wait_for_log("VEK1>CQ:", 20);
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace direwolf {

inline constexpr const char* kBinary = "/usr/bin/direwolf";
bool installed();

class Daemon {
 public:
  // `extra`: configuration lines added after the ones of its own.
  explicit Daemon(int rate, const std::string& mycall = "DWC1", const std::string& extra = "");
  ~Daemon();  // ends the process (SIGTERM, then SIGKILL) and removes the directory
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Listening on every port, its output FIFO open, and decoding what
  // reaches its input.
  bool started() const { return started_; }
  int audio_port() const { return audio_port_; }
  int kiss_port() const { return kiss_port_; }
  int agw_port() const { return agw_port_; }
  const std::string& fifo() const { return fifo_; }
  const std::string& dir() const { return dir_; }
  // The VEK_MODEM value for a vek that talks to this daemon at its rate.
  std::string vek_modem() const;

  // Everything Direwolf printed so far.
  std::string log() const;
  // Polls the log until a line satisfies `test` (or the text is found);
  // returns that line, or "" after `seconds`.
  std::string wait_for_line(const std::function<bool(const std::string&)>& test, double seconds) const;
  std::string wait_for_log(const std::string& text, double seconds) const;

 private:
  bool start_once();
  bool receptive();
  void stop();
  int rate_;
  std::string mycall_, extra_, dir_, fifo_, log_path_;
  int fifo_holder_ = -1;
  int audio_port_ = 0, kiss_port_ = 0, agw_port_ = 0;
  pid_t pid_ = -1;
  bool started_ = false;
};

// One frame of the channel as Direwolf's log (and atest) shows it:
// "[0.3] A>B:(I cmd, n(s)=1, n(r)=2, p=0, pid=0xf0)text" for a frame heard,
// "[0L] ..." for one it sent.
struct Seen {
  std::string from, to, kind;  // kind: I, RR, RNR, REJ, SABM, UA, DISC, DM, ...
  bool command = false, pf = false;
  int ns = -1, nr = -1;  // -1 where the frame has none
  std::string info;      // as shown, bytes not printable as <0xNN>
};
// Every frame line of a log, in order; other lines and colours are passed
// over.
std::vector<Seen> channel(const std::string& log);

// A frame Direwolf's atest decoded from a recording (with -h, which gives
// the frame's kind and fields), at its moment in the recording.
struct Decoded {
  double at = 0;           // seconds into the recording (the frame's end)
  std::string kind, info;  // kind: I, RR, RNR, REJ, SABM, UA, ...
  bool command = false, pf = false;
  int ns = -1, nr = -1;
};
// Every frame of a WAV file, in order; empty when atest cannot be run.
std::vector<Decoded> atest(const std::string& wav);

// A port of the kind (SOCK_STREAM or SOCK_DGRAM) free at the moment, in
// the range Direwolf accepts.
int free_port(int type);

}  // namespace direwolf

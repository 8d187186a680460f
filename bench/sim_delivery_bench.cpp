// Delivery over the shared simulated channel between two host processes,
// each running the program's own modem on the host clock: the sender queues
// frames and sends them with tx_flush, the receiver waits as the service
// pass does and takes them in with rx_collect / rx_process. Prints the share
// of frames received with a good FCS, and how far each PC clock fell behind
// the host clock while its interrupts were off (sampled at every port
// access of the modem), p50 / p99 / max.
//
//   sim_delivery_bench [frames=500] [info_bytes=256] [frames_per_burst=10]
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "core/program_hooks.h"
#include "modem/modem_lines.h"
#include "modem/raw_frame.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "radio/sim/sim_channel.h"
#include "ui/video.h"

namespace {

// Lag histogram in microseconds; the tail beyond it is kept whole.
struct LagSamples {
  std::array<std::uint64_t, 100000> us{};  // 0 .. 99.999 ms
  std::uint64_t count = 0;
  std::uint64_t max_clocks = 0;
  std::uint64_t beyond = 0;  // samples of 100 ms or more

  void add(pc::Clocks lag) {
    const std::uint64_t micro = lag * 1000000u / 1193182u;
    ++count;
    max_clocks = std::max<std::uint64_t>(max_clocks, lag);
    if (micro < us.size()) {
      ++us[micro];
    } else {
      ++beyond;
    }
  }
  double quantile_ms(double q) const {
    if (count == 0) return 0;
    const auto want = static_cast<std::uint64_t>(q * static_cast<double>(count - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < us.size(); ++i) {
      seen += us[i];
      if (seen >= want) return static_cast<double>(i) / 1000.0;
    }
    return static_cast<double>(max_clocks) * 1000.0 / 1193182.0;
  }
  double max_ms() const { return static_cast<double>(max_clocks) * 1000.0 / 1193182.0; }
};

// Between the PC and the channel: samples the lag at every access made
// with interrupts off (with them on, PC time is host time).
class LagProbe final : public pc::PortDevice {
 public:
  LagProbe(pc::PortDevice* inner, LagSamples* samples) : inner_(inner), samples_(samples) {}
  void write_data(pc::Clocks t, std::uint8_t value) override {
    sample();
    inner_->write_data(t, value);
  }
  std::uint8_t read_status(pc::Clocks t) override {
    sample();
    return inner_->read_status(t);
  }
  void wake_fds(std::vector<int>& fds) const override { inner_->wake_fds(fds); }
  pc::Clocks run_ahead() const override { return inner_->run_ahead(); }

 private:
  void sample() {
    if (!pc::interrupts_enabled()) samples_->add(pc::clock_lag());
  }
  pc::PortDevice* inner_;
  LagSamples* samples_;
};

// What the receiver reports back, in memory shared with the parent.
struct Report {
  std::uint32_t good, checksum, framing, overflows;
  std::uint64_t lost_changes;
  double lag_p50, lag_p99, lag_max;
  std::uint64_t lag_samples;
  int ready, done;
};

void put_call(std::uint8_t* at, const char* call, bool last) {
  for (int i = 0; i < 6; ++i) {
    const char c = i < static_cast<int>(std::strlen(call)) ? call[i] : ' ';
    at[i] = static_cast<std::uint8_t>(c << 1);
  }
  at[6] = static_cast<std::uint8_t>(0x60 | (last ? 1 : 0));
}

// A UI frame BENCH <- SIMTX with `info` bytes: the frame number, then a
// pattern that changes with it.
RawFrame* make_frame(int number, int info) {
  const int length = 14 + 2 + info + 2;
  auto* f = static_cast<RawFrame*>(std::malloc(2 + static_cast<std::size_t>(length)));
  if (!f) std::abort();
  f->length = static_cast<std::uint16_t>(length);
  std::uint8_t* b = f->bytes();
  put_call(b, "BENCH", false);
  put_call(b + 7, "SIMTX", true);
  b[14] = 0x03;
  b[15] = 0xF0;
  for (int i = 0; i < info; ++i) b[16 + i] = static_cast<std::uint8_t>(i < 2 ? number >> (8 * i) : number * 7 + i);
  return f;
}

std::unique_ptr<radio::SimChannel> join(const std::string& name) {
  std::string why;
  auto ch = radio::SimChannel::open(name, &why);
  if (!ch) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
  }
  return ch;
}

// A run ended by a signal takes its channel with it: the stations' own
// leaving (the last one removes the segment) never runs then.
char segment_path[96];
volatile pid_t receiver_pid = 0;
pid_t bench_pid = 0;

extern "C" void on_bench_signal(int signo) {
  if (receiver_pid > 0) kill(receiver_pid, SIGKILL);
  if (segment_path[0] != '\0') unlink(segment_path);
  _exit(128 + signo);
}

void end_cleanly_on_signals() {
  struct sigaction action {};
  action.sa_handler = on_bench_signal;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signo, &action, nullptr);
}

[[noreturn]] void receiver(const std::string& name, Report* report) {
  // Goes with the parent, however the parent goes.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != bench_pid) _exit(1);
  pc::boot_host();
  auto ch = join(name);
  static LagSamples lag;
  LagProbe probe(ch.get(), &lag);
  pc::attach_port_device(&probe);
  program_hooks();
  settings_defaults();
  video_init();
  rx_buffers_init();
  heard_init();
  __atomic_store_n(&report->ready, 1, __ATOMIC_RELEASE);
  // As the service pass: receive while carrier, else an idle key test.
  while (!__atomic_load_n(&report->done, __ATOMIC_ACQUIRE) || carrier_detect()) {
    if (carrier_detect()) {
      if (rx_collect() > 0) rx_process();
    } else {
      (void)pc::dos_key_waiting();
    }
  }
  report->good = rx_good;
  report->checksum = rx_checksum_errors;
  report->framing = rx_framing_errors;
  report->overflows = rx_queue_overflows + rx_buffer_overflows;
  report->lost_changes = ch->events_lost();
  report->lag_p50 = lag.quantile_ms(0.50);
  report->lag_p99 = lag.quantile_ms(0.99);
  report->lag_max = lag.max_ms();
  report->lag_samples = lag.count;
  pc::attach_port_device(nullptr);
  ch.reset();
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
  const int info = argc > 2 ? std::atoi(argv[2]) : 256;
  const int per_burst = argc > 3 ? std::atoi(argv[3]) : 10;
  if (frames < 1 || info < 2 || info > 256 || per_burst < 1 || per_burst > 19) {
    std::fprintf(stderr, "usage: %s [frames] [info_bytes 2..256] [frames_per_burst 1..19]\n", argv[0]);
    return 2;
  }
  const std::string name = "bench-" + std::to_string(getpid());
  shm_unlink(radio::SimChannel::segment_name(name).c_str());
  std::snprintf(segment_path, sizeof segment_path, "/dev/shm%s", radio::SimChannel::segment_name(name).c_str());
  end_cleanly_on_signals();
  auto* report =
      static_cast<Report*>(mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::memset(report, 0, sizeof *report);
  bench_pid = getpid();
  const pid_t rx = fork();
  if (rx == 0) {
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(signo, SIG_DFL);
    receiver(name, report);
  }
  receiver_pid = rx;

  pc::boot_host();
  auto ch = join(name);
  LagSamples lag;
  LagProbe probe(ch.get(), &lag);
  pc::attach_port_device(&probe);
  settings_defaults();
  video_init();
  tx_queue_reset();
  while (!__atomic_load_n(&report->ready, __ATOMIC_ACQUIRE)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const auto start = std::chrono::steady_clock::now();
  for (int sent = 0; sent < frames;) {
    for (int k = 0; k < per_burst && sent < frames; ++k) tx_queue_frame(make_frame(sent++, info));
    tx_flush();
    // The receiver hears the end D later, then hands its frames on.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  __atomic_store_n(&report->done, 1, __ATOMIC_RELEASE);
  int status = 0;
  waitpid(rx, &status, 0);
  shm_unlink(radio::SimChannel::segment_name(name).c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "receiver failed\n");
    return 1;
  }
  std::printf("frames sent            %d of %d info bytes, %d a burst, %.0f s\n", frames, info, per_burst, seconds);
  std::printf("received, good FCS     %u  (%.2f %%)\n", report->good, 100.0 * report->good / frames);
  std::printf("checksum errors        %u\n", report->checksum);
  std::printf("framing errors         %u\n", report->framing);
  std::printf("overflows              %u\n", report->overflows);
  std::printf("changes lost (ring)    %llu\n", static_cast<unsigned long long>(report->lost_changes));
  std::printf("PC lag, sender burst   p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%llu samples)\n", lag.quantile_ms(0.5),
              lag.quantile_ms(0.99), lag.max_ms(), static_cast<unsigned long long>(lag.count));
  std::printf("PC lag, receiver       p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%llu samples)\n", report->lag_p50,
              report->lag_p99, report->lag_max, static_cast<unsigned long long>(report->lag_samples));
  return report->good == static_cast<std::uint32_t>(frames) ? 0 : 3;
}

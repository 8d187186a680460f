// Starting and watching a Direwolf daemon for live tests.
#include "tests/support/direwolf.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

namespace direwolf {
namespace {

namespace fs = std::filesystem;

std::atomic<int> daemons_made{0};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool installed() { return access(kBinary, X_OK) == 0; }

int free_port(int type) {
  // Direwolf takes ports from 1024 to 49151 only, so the kernel's own
  // choice (the ephemeral range above 32768) will not do.
  static std::mt19937 pick(static_cast<unsigned>(getpid()) * 2654435761u ^
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = std::uniform_int_distribution<int>(20000, 32000)(pick);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // taken on any address: refused here too
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

Daemon::Daemon(int rate, const std::string& mycall, const std::string& extra)
    : rate_(rate), mycall_(mycall), extra_(extra) {
  // Another program may take a port between our look and Direwolf's bind.
  for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
    if (attempt > 0) stop();
    started_ = start_once() && receptive();
  }
}

Daemon::~Daemon() { stop(); }

bool Daemon::start_once() {
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(daemons_made++);
  dir_ = (fs::temp_directory_path() / ("vek-direwolf-" + tag)).string();
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fifo_ = dir_ + "/out.fifo";
  log_path_ = dir_ + "/direwolf.log";
  if (mkfifo(fifo_.c_str(), 0600) != 0) return false;
  // Held open both ways for the test's whole run: Direwolf's output opens
  // at once, and the reader never sees the FIFO's end between bursts.
  fifo_holder_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
  if (fifo_holder_ < 0) return false;
  audio_port_ = free_port(SOCK_DGRAM);
  kiss_port_ = free_port(SOCK_STREAM);
  agw_port_ = free_port(SOCK_STREAM);
  if (audio_port_ == 0 || kiss_port_ == 0 || agw_port_ == 0 || kiss_port_ == agw_port_) return false;
  std::string pcm_name = "vekdw" + tag;
  for (char& c : pcm_name)
    if (c == '-') c = '_';
  std::ofstream(dir_ + "/asound.conf") << "pcm." << pcm_name << " { type file slave.pcm \"null\" file \"" << fifo_
                                       << "\" format \"raw\" }\n";
  std::ofstream(dir_ + "/direwolf.conf") << "ADEVICE udp:" << audio_port_ << " " << pcm_name << "\n"
                                         << "ARATE " << rate_ << "\n"
                                         << "ACHANNELS 1\n"
                                         << "CHANNEL 0\n"
                                         << "MYCALL " << mycall_ << "\n"
                                         << "MODEM 1200\n"
                                         << "AGWPORT " << agw_port_ << "\n"
                                         << "KISSPORT " << kiss_port_ << "\n"
                                         << extra_;
  const std::string alsa = "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + dir_ + "/asound.conf";
  pid_ = fork();
  if (pid_ == 0) {
    const int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_in = open("/dev/null", O_RDONLY);
    if (log < 0 || null_in < 0 || chdir(dir_.c_str()) != 0) _exit(120);
    dup2(null_in, 0);
    dup2(log, 1);
    dup2(log, 2);
    putenv(const_cast<char*>(alsa.c_str()));
    execl(kBinary, kBinary, "-c", (dir_ + "/direwolf.conf").c_str(), "-t", "0", static_cast<char*>(nullptr));
    _exit(121);
  }
  if (pid_ < 0) return false;
  const std::string kiss = "Ready to accept KISS TCP client application 0 on port " + std::to_string(kiss_port_);
  const std::string agw = "Ready to accept AGW client application 0 on port " + std::to_string(agw_port_);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    const std::string text = log();
    if (text.find(kiss) != std::string::npos && text.find(agw) != std::string::npos) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Direwolf decodes nothing for a moment after it says it is ready: until
// it has decoded a frame of gen_packets' making, sent to its input as a
// sound card would deliver it, it is not taken as started.
bool Daemon::receptive() {
  const std::string message = dir_ + "/probe.txt";
  const std::string wav = dir_ + "/probe.wav";
  std::ofstream(message) << "PROBE>TEST:probe\n";
  const pid_t gen = fork();
  if (gen == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    const std::string r = std::to_string(rate_);
    execlp("gen_packets", "gen_packets", "-r", r.c_str(), "-o", wav.c_str(), message.c_str(),
           static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  if (gen < 0 || waitpid(gen, &status, 0) != gen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // The samples of the WAV file's "data" chunk (16-bit mono).
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t data = bytes.find("data");
  if (data == std::string::npos || data + 8 > bytes.size()) return false;
  std::string audio = bytes.substr(data + 8);
  audio.append(static_cast<std::size_t>(rate_), '\0');  // half a second of silence after it
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(audio_port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::size_t chunk = 2 * static_cast<std::size_t>(rate_ / 100);  // 10 ms
  bool heard = false;
  for (int round = 0; round < 10 && !heard; ++round) {
    auto due = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < audio.size(); at += chunk) {
      sendto(fd, audio.data() + at, std::min(chunk, audio.size() - at), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
      due += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(due);
    }
    heard = log().find("PROBE>TEST:probe") != std::string::npos;
  }
  close(fd);
  return heard;
}

void Daemon::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
      gone = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (fifo_holder_ >= 0) close(fifo_holder_);
  fifo_holder_ = -1;
  if (!dir_.empty() && std::getenv("VEK_KEEP_DIREWOLF") == nullptr) fs::remove_all(dir_);
}

std::string Daemon::vek_modem() const {
  return "afsk:in=file:" + fifo_ + ";out=udp:127.0.0.1:" + std::to_string(audio_port_) +
         ";rate=" + std::to_string(rate_);
}

std::string Daemon::log() const { return slurp(log_path_); }

std::string Daemon::wait_for_line(const std::function<bool(const std::string&)>& test, double seconds) const {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    std::istringstream lines(log());
    std::string line;
    while (std::getline(lines, line))
      if (test(line)) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < give_up);
  return "";
}

std::string Daemon::wait_for_log(const std::string& text, double seconds) const {
  return wait_for_line([&](const std::string& line) { return line.find(text) != std::string::npos; }, seconds);
}

std::vector<Seen> channel(const std::string& log) {
  std::vector<Seen> out;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line;
    for (std::size_t i = at; i < end; ++i) {
      if (log[i] == '\x1b' && i + 1 < end && log[i + 1] == '[') {  // a colour
        i += 2;
        while (i < end && !std::isalpha(static_cast<unsigned char>(log[i]))) ++i;
        continue;
      }
      line += log[i];
    }
    at = end + 1;
    if (line.empty() || line[0] != '[') continue;
    const std::size_t close = line.find("] "), colon = line.find(":(");
    if (close == std::string::npos || colon == std::string::npos || colon < close) continue;
    const std::size_t gt = line.find('>', close);
    if (gt == std::string::npos || gt > colon) continue;
    // The description ends at its own closing parenthesis: n(s) and n(r)
    // have theirs inside it.
    std::size_t shut = colon + 1;
    for (int depth = 0; shut < line.size(); ++shut) {
      if (line[shut] == '(') ++depth;
      if (line[shut] == ')' && --depth == 0) break;
    }
    if (shut >= line.size()) continue;
    Seen s;
    s.from = line.substr(close + 2, gt - close - 2);
    s.to = line.substr(gt + 1, colon - gt - 1);
    const std::size_t comma = s.to.find(',');
    if (comma != std::string::npos) s.to.resize(comma);  // a digipeater path follows
    const std::string inner = line.substr(colon + 2, shut - colon - 2);
    s.kind = inner.substr(0, inner.find_first_of(" ,"));
    s.command = inner.find(" cmd") != std::string::npos;
    s.pf = inner.find("p=1") != std::string::npos || inner.find("f=1") != std::string::npos;
    const std::size_t ns = inner.find("n(s)="), nr = inner.find("n(r)=");
    if (ns != std::string::npos) s.ns = std::atoi(inner.c_str() + ns + 5);
    if (nr != std::string::npos) s.nr = std::atoi(inner.c_str() + nr + 5);
    s.info = line.substr(shut + 1);
    out.push_back(s);
  }
  return out;
}

std::vector<Decoded> atest(const std::string& wav) {
  const std::string cmd = "atest -h '" + wav + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  std::vector<Decoded> out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    std::string line;
    for (const char* c = buf; *c != '\0'; ++c) {
      if (*c == '\x1b') {  // a colour
        while (*c != '\0' && *c != 'm') ++c;
        if (*c == '\0') break;
        continue;
      }
      if (*c != '\n') line += *c;
    }
    int m = 0;
    double sec = 0;
    if (std::sscanf(line.c_str(), "DECODED[%*d] %d:%lf", &m, &sec) == 2) {
      out.push_back({});
      out.back().at = m * 60 + sec;
      continue;
    }
    if (out.empty()) continue;
    Decoded& d = out.back();
    const std::size_t colon = line.find(':');
    if (line.rfind("[0] ", 0) == 0 && colon != std::string::npos) d.info = line.substr(colon + 1);
    char kind[16] = "";
    if (std::sscanf(line.c_str(), "%*c frame %15[A-Za-z]:", kind) == 1) d.kind = kind;
    if (line.rfind("I frame:", 0) == 0) d.kind = "I";
    auto field = [&](const char* name) {
      const std::size_t at = line.find(name);
      return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + std::strlen(name));
    };
    if (!d.kind.empty() && line.find("frame") != std::string::npos) {
      d.nr = field("n(r)=");
      d.ns = field("n(s)=");
      d.pf = field("p=") == 1 || field("p/f=") == 1 || field("f=") == 1;
    }
    if (line.rfind(" dest ", 0) == 0) d.command = line.find("c/r=1") != std::string::npos;
  }
  pclose(p);
  return out;
}

}  // namespace direwolf

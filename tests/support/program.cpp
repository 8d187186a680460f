#include "tests/support/program.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/console/key_decode.h"
#include "pc/pc.h"
#include "tests/support/scratch.h"
#include "ui/capture.h"
#include "ui/video.h"

namespace program {

namespace fs = std::filesystem;

pc::Clocks at_seconds(double seconds) { return static_cast<pc::Clocks>(std::llround(seconds * pc::kInputClockHz)); }

double seconds_now() { return static_cast<double>(pc::now()) / pc::kInputClockHz; }

namespace {}  // namespace

std::uint16_t key_code(char ch) {
  // ESC alone would wait for a sequence in the decoder.
  if (ch == '\x1b') return KEY_ESC;
  pc::KeyDecoder decoder;
  std::uint16_t out[2];
  if (pc::key_decode_byte(decoder, static_cast<std::uint8_t>(ch), out) != 1)
    throw std::invalid_argument("no key gives this character");
  return out[0];
}

std::uint16_t alt(char letter) {
  return key_code(static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))) & 0xFF00;
}

std::uint16_t fkey(int n) { return static_cast<std::uint16_t>((0x3A + n) << 8); }

void start_modules() {
  program_boot();
  settings_defaults();
  video_init();
  rx_buffers_init();
  tx_queue_reset();
  window_clear();
  heard_init();
  capture_init();
}

std::string basic_config(const std::string& mycall) {
  return "# test station\nmycall " + mycall + "\nbeacon 0\nsound 1\n";
}

Program::Program(const std::string& config_text, const std::string& config_name, const pc::CalendarStart& start) {
  pc::boot_virtual(start);
  program_boot();
  old_dir_ = fs::current_path().string();
  dir_ = scratch::make_dir("run");
  fs::current_path(dir_);
  if (!config_name.empty()) write_file(config_name, config_text);
}

Program::~Program() {
  std::error_code ec;
  fs::current_path(old_dir_, ec);
  fs::remove_all(dir_, ec);
}

void Program::write_file(const std::string& name, const std::string& text) const {
  std::ofstream out(fs::path(dir_) / name, std::ios::binary);
  out << text;
}

std::string Program::read_file(const std::string& name) const {
  std::ifstream in(fs::path(dir_) / name, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Program::file_exists(const std::string& name) const { return fs::exists(fs::path(dir_) / name); }

void Program::attach(pc::PortDevice* device) { pc::attach_port_device(device); }

double Program::key(double at, std::uint16_t code) {
  pc::script_key(at_seconds(at), code);
  return at;
}

double Program::type(double at, const std::string& text, double gap) {
  for (char ch : text) {
    pc::script_key(at_seconds(at), key_code(ch));
    at += gap;
  }
  return at;
}

double Program::keys(double at, const std::vector<std::uint16_t>& codes, double gap) {
  for (std::uint16_t code : codes) {
    pc::script_key(at_seconds(at), code);
    at += gap;
  }
  return at;
}

void Program::at(double at, std::function<void()> action) { pc::at_time(at_seconds(at), std::move(action)); }

Program::Result Program::run(const std::vector<std::string>& args, double limit_seconds) {
  std::vector<std::string> words{"vek"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pc::Clocks limit = at_seconds(limit_seconds);
  pc::set_time_limit(limit);
  try {
    vek_main(static_cast<int>(words.size()), argv.data());
  } catch (const pc::Exit& e) {
    pc::set_time_limit(0);
    return {End::Exit, e.status & 0xFF, seconds_now()};
  } catch (const pc::Halt&) {
    pc::set_time_limit(0);
    return {pc::now() >= limit ? End::TimeLimit : End::Halt, -1, seconds_now()};
  }
  return {End::Halt, -1, seconds_now()};  // vek_main does not return
}

std::string Program::row(int r) { return pc::row_text(r - 1); }
std::string Program::screen() { return pc::screen_text(); }
bool Program::shows(const std::string& text) { return screen().find(text) != std::string::npos; }

}  // namespace program

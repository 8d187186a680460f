#include "tests/support/program.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/vek.h"
#include "pc/pc.h"

namespace program {

namespace fs = std::filesystem;

pc::Clocks at_seconds(double seconds) {
  return static_cast<pc::Clocks>(std::llround(seconds * pc::kInputClockHz));
}

double seconds_now() { return static_cast<double>(pc::now()) / pc::kInputClockHz; }

namespace {

// Scan codes of the US keyboard by the character each key gives unshifted
// and shifted, from the IBM PC/AT keyboard layout.
struct KeyRow {
  std::uint8_t scan;
  char plain, shifted;
};
constexpr KeyRow KEY_ROWS[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
};

std::string make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "vek-run-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  return pattern;
}

}  // namespace

std::uint16_t key_code(char ch) {
  switch (ch) {
    case '\r': return KEY_ENTER;
    case '\b': return KEY_BACKSPACE;
    case '\t': return 0x0F09;
    case '\x1b': return KEY_ESC;
    default: break;
  }
  for (const KeyRow& k : KEY_ROWS) {
    if (k.plain == ch || k.shifted == ch)
      return static_cast<std::uint16_t>(k.scan << 8 | static_cast<std::uint8_t>(ch));
  }
  if (ch >= 1 && ch <= 26)
    return static_cast<std::uint16_t>((key_code(static_cast<char>('a' + ch - 1)) & 0xFF00) | static_cast<std::uint8_t>(ch));
  throw std::invalid_argument("no key gives this character");
}

std::uint16_t alt(char letter) {
  return key_code(static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))) & 0xFF00;
}

std::uint16_t fkey(int n) { return static_cast<std::uint16_t>((0x3A + n) << 8); }

std::string basic_config(const std::string& mycall) {
  return "# test station\nmycall " + mycall + "\nbeacon 0\nsound 1\n";
}

Program::Program(const std::string& config_text, const std::string& config_name, const pc::CalendarStart& start) {
  pc::boot_virtual(start);
  old_dir_ = fs::current_path().string();
  dir_ = make_temp_dir();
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

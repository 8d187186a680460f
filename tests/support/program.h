// Whole-program runs on the virtual clock: a configuration file in a fresh
// directory, keys at virtual moments, vek_main until it exits, halts or
// reaches a time limit, and the screen as a person would read it.
//
// Each Program boots the PC and then program_boot(), so one process may run
// the program any number of times.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace program {

// Virtual moments in seconds since boot.
pc::Clocks at_seconds(double seconds);
double seconds_now();

// Key codes of the IBM PC keyboard, US layout.
std::uint16_t key_code(char ch);  // printable ASCII, '\r' Enter, '\b' Backspace, '\t' Tab, '\x1b' ESC
std::uint16_t alt(char letter);   // ALT+letter, 'a'..'z' or 'A'..'Z'
std::uint16_t fkey(int n);        // F1..F10
inline constexpr std::uint16_t KEY_ENTER = 0x1C0D, KEY_ESC = 0x011B, KEY_BACKSPACE = 0x0E08;

// The modules set up as the start-up sequence leaves them before its key
// wait (defaults, screen layer, receive buffers, queues, heard list,
// capture buffer), for tests that call into the program without vek_main.
void start_modules();

// A minimal configuration: call sign, no beacon, sound on.
std::string basic_config(const std::string& mycall = "N0CALL");

class Program {
 public:
  // Boots the virtual PC (calendar as given), makes a fresh temporary
  // directory the current one and writes the configuration file there
  // (nothing written when config_name is empty).
  explicit Program(const std::string& config_text = basic_config(), const std::string& config_name = "VEK.CFG",
                   const pc::CalendarStart& start = {});
  ~Program();  // back to the old directory; the temporary one is removed
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  const std::string& dir() const { return dir_; }
  void write_file(const std::string& name, const std::string& text) const;
  std::string read_file(const std::string& name) const;  // "" when missing
  bool file_exists(const std::string& name) const;

  // Plugs a device into the printer port (the test keeps it alive).
  void attach(pc::PortDevice* device);

  // One key, or each character of a text, entering the keyboard at virtual
  // moments; a text's characters come `gap` seconds apart. Returns the
  // moment after the last key.
  double key(double at, std::uint16_t code);
  double type(double at, const std::string& text, double gap = 0.05);
  double keys(double at, const std::vector<std::uint16_t>& codes, double gap = 0.05);
  // Runs an action inside the program when virtual time passes `at`.
  void at(double at, std::function<void()> action);

  enum class End { Exit, Halt, TimeLimit };
  struct Result {
    End end;
    int status;      // exit status (0..255) when end == Exit, else -1
    double seconds;  // virtual time at the end
  };
  // Runs vek_main with the arguments (without the program name) until it
  // exits, halts (a key wait that can never end) or the limit passes.
  Result run(const std::vector<std::string>& args = {"-a"}, double limit_seconds = 60.0);

  // Screen rows from 1 (UTF-8, trailing blanks removed), and all 25.
  static std::string row(int r);
  static std::string screen();
  // Whether a text appears anywhere on the screen.
  static bool shows(const std::string& text);

 private:
  std::string dir_;
  std::string old_dir_;
};

}  // namespace program

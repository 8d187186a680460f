// Commands of the connected station. The working directory holds files
// and links, some pointing out of it at a file with a marker text; no
// reply may ever carry a byte of that file, whatever the command line.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ax25/link.h"
#include "fuzz/fuzz_station.h"
#include "fuzz/fuzz_support.h"
#include "remote/remote.h"

namespace {

namespace fs = std::filesystem;

// Only the file outside holds these bytes.
constexpr const char* kMarker = "Qz7#OUTSIDE#kV2";
constexpr const char* kInsideText = "inside text\n";

void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// scratch/outside/SECRET.TXT, and scratch/inside (the working directory):
// plain files, links out of it by relative and absolute name, a link to a
// directory outside, links from a subdirectory, a loop, a good link.
const std::string& inside_dir() {
  static const std::string inside = [] {
    const fs::path root = fuzz::scratch_dir();
    const fs::path out = root / "outside";
    const fs::path in = root / "inside";
    fs::create_directories(out);
    fs::create_directories(in / "sub");
    put(out / "SECRET.TXT", std::string(kMarker) + "\n");
    put(out / "vek.hlp", std::string(kMarker) + "\n");
    put(in / "A.TXT", kInsideText);
    put(in / "vek.hlp", "help text\n");
    put(in / "vek.inf", "info text\n");
    put(in / "sub" / "B.TXT", kInsideText);
    fs::create_symlink("../outside/SECRET.TXT", in / "OUT");
    fs::create_symlink(out / "SECRET.TXT", in / "ABS");
    fs::create_symlink("../outside", in / "DIR");
    fs::create_symlink("../../outside/SECRET.TXT", in / "sub" / "UP");
    fs::create_symlink("OUT", in / "CHAIN");
    fs::create_symlink("LOOP", in / "LOOP");
    fs::create_symlink("A.TXT", in / "GOOD");
    fs::create_symlink("sub/UP", in / "DEEP");
    return in.string();
  }();
  return inside;
}

std::string reply_to(const std::string& line) {
  radio::TestAir air;
  fuzz::station_boot(air);
  link_set_state(LINK_CONNECTED);
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  remote_command(text.data());
  std::string reply;
  std::uint8_t piece[512];
  while (std::uint16_t n = out_queue_take(piece, sizeof piece)) reply.append(reinterpret_cast<char*>(piece), n);
  return reply;
}

class InInside {
 public:
  InInside() : previous_(fs::current_path()) { fs::current_path(inside_dir()); }
  ~InInside() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// The rig itself: an inside file is served, the links out are refused.
void check_rig() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  fuzz::check(reply_to("type A.TXT").find("inside text") != std::string::npos, "an inside file is served");
  fuzz::check(reply_to("type GOOD").find("inside text") != std::string::npos, "a link inside is served");
  fuzz::check(reply_to("type OUT").find(">> Can't access file.") != std::string::npos, "a link out is refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const InInside here;
  check_rig();
  const std::string reply = reply_to(fuzz::c_string(data, size));
  fuzz::check(reply.find("OUTSIDE") == std::string::npos, "no reply carries a file from outside");
  fuzz::check(reply.size() < 4096, "a reply no longer than the largest file inside");
  return 0;
}

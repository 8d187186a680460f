// The entry of the program: command line, start-up order and shutdown.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/config.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/modem_lines.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "pc/pc.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/log.h"
#include "ui/popup.h"
#include "ui/status.h"
#include "ui/video.h"

int auto_start = 0;

namespace {
// The out-of-memory stop has begun: nothing is to be saved after it.
bool fatal_stop = false;
}  // namespace

void vek_reset() {
  std::strcpy(config_path, "VEK.CFG");
  auto_start = 0;
  start_time = 0;
  show_bad_frames = 0;
  persist_threshold = 0;
  slot_ticks = 0;
  slot_deadline = 0;
  fatal_stop = false;
}

void usage() { std::fputs("Usage:  VEK {-a} {-p<paramfile>}\n", stdout); }

int vek_command_line(int argc, char** argv) {
  auto_start = 0;
  std::strcpy(config_path, "VEK.CFG");
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      usage();
      return 255;
    }
    switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
      case 'A': auto_start = 1; break;
      case 'P':
        // A cut name would quietly open another file.
        if (std::strlen(arg + 2) > static_cast<std::size_t>(CONFIG_PATH_MAX)) {
          std::printf("Parameter file name too long (at most %d characters): %s\n", CONFIG_PATH_MAX, arg + 2);
          return 255;
        }
        std::strcpy(config_path, arg + 2);
        break;
      default:
        std::printf("Unknown switch: %s\n", arg);
        usage();
        return 0;
    }
  }
  std::fflush(stdout);
  return -1;
}

void vek_start() {
  settings_defaults();
  modem_activity_use(status_txrx);
  ptt_set(0);
  video_init();
  banner();
  set_cursor(1, 22);
  if (config_read() != 0) {
    wait_start_key();
    video_restore();
    pc::exit_program(255);
  }
  rx_buffers_init();
  tx_queue_reset();
  window_clear();
  heard_init();
  capture_init();
  log_open();
  if (!auto_start) wait_start_key();
  start_time = pc::calendar_now();
  term_clear();
  status_line();
  show_startup_messages();
  show_bad_frames = 0;
  beacon_arm();
  keyboard_loop();
  if (capture_active()) capture_command();
  video_restore();
  pc::exit_program(0);
}

void vek_main(int argc, char** argv) {
  int status = vek_command_line(argc, argv);
  if (status >= 0) pc::exit_program(status);
  vek_start();
}

void vek_ended() {
  if (!fatal_stop && capture_active()) capture_close();
  // The log's lines are on the file already; a line left open goes too.
  log_close();
}

void fatal_out_of_memory() {
  fatal_stop = true;
  console_puts("  Fatal Error -- Out of Memory!  ");
  wait_start_key();
  video_restore();
  pc::exit_program(255);
}

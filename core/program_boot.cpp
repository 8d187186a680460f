// The program's state back to before start-up, module by module in the
// order in which start-up first touches them. Run once at the start of a
// process it changes nothing; it lets one process run the program, or its
// tests, any number of times.
#include "ax25/beacon.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/program_hooks.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "monitor/monitor.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/log.h"
#include "ui/scrollback.h"
#include "ui/status.h"
#include "ui/video.h"

void program_boot() {
  vek_reset();
  settings_reset();
  video_reset();
  scrollback_reset();
  rx_reset();
  tx_reset();
  link_record_reset();
  heard_reset();
  capture_reset();
  log_reset();
  status_reset();
  beacon_reset();
  keyboard_reset();
  monitor_reset();
  program_hooks();
}

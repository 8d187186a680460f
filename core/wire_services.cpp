// The configuration reader writes its messages on the start-up console;
// the monitor and the heard list write in the window.
#include "core/wire_services.h"

#include "config/config.h"
#include "core/vek.h"
#include "monitor/monitor.h"
#include "ui/popup.h"
#include "ui/video.h"

void wire_config() { config_console_use(console_puts); }

void wire_monitor() {
  monitor_window_use({
      term_write,
      term_text,
      term_puts,
      term_newline,
      term_clear,
      term_goto,
      term_title,
      wait_resume,
      fatal_out_of_memory,
  });
}

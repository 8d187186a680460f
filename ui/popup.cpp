// The pop-up screens in the terminal window and the waits that close them.
#include "ui/popup.h"

#include <cstdio>
#include <ctime>

#include "ax25/frame.h"
#include "ax25/link.h"
#include "config/settings.h"
#include "core/vek.h"
#include "modem/rx.h"
#include "modem/tx.h"
#include "pc/pc.h"
#include "ui/capture.h"
#include "ui/keyboard.h"
#include "ui/link_rows.h"
#include "ui/status.h"
#include "ui/video.h"

std::time_t start_time = 0;

namespace {

// The name in large letters, each drawn with its own lower-case letter.
constexpr const char* BANNER_LETTERS[7] = {
    "     vv          vv      eeeeeeeeee      kk      kk     ",
    "      vv        vv       ee              kk    kk       ",
    "       vv      vv        ee              kk  kk         ",
    "        vv    vv         eeeeeeee        kkkk           ",
    "         vv  vv          ee              kk  kk         ",
    "          vvvv           ee              kk    kk       ",
    "           vv            eeeeeeeeee      kk      kk     ",
};
// 56 columns, the width of the letter rows, so that the right-hand border stays in line.
constexpr const char* BANNER_EMPTY = "                                                        ";

// Each entry ends its own row. The ALT-H and ALT-J lines are exactly 80 characters, so the cursor
// has already wrapped when their LF comes and an empty row follows each. With the blank after
// ALT-X the list fills rows 3 to 18; one more row here would push the contact lines off their
// place above the prompt.
constexpr const char* HELP_LINES[] = {
    "|   ALT-C  Connect                           F1-F6   User defined macros\n",
    "|   ALT-B  Send Beacon\n",
    "|   ALT-D  Disconnect\n",
    "|   ALT-H  Show help (this screen)             UP,DOWN Scrollback line at a time\n",
    "|   ALT-J  Screen shapshot to file             PGUP/DN Scrollback page at a time\n",
    "|   ALT-L  Download/capture a text file\n",
    "|   ALT-N  Nodes recently heard\n",
    "|   ALT-P  Pause screen\n",
    "|   ALT-S  Show system status\n",
    "|   ALT-U  Upload a text file\n",
    "|     ALT-W  Write scrollback to disk\n",
    "|   ALT-X  Exit VEK\n\n",
    "|  =========================================================================\n",
};

// Four rows are left below the rule; the last line stays short so that the
// resume prompt on row 22 does not cover it.
constexpr const char* HELP_CONTACT[] = {
    "|   Problems with this Linux rebuild of VEK?\n",
    "|   Report them to whoever gave you this build, with the steps that led\n",
    "|   to the fault and a copy of the screen (ALT-J writes one to a file).\n",
    "|   Odd keys? See vek-keys",
};

// 5 + 7 + 56 + 7 = 75 columns, short of the 80 at which a row would wrap by itself.
void banner_row(const char* area) {
  console_puts("     =======");
  console_puts(area);
  console_puts("=======\r\n");
}

// The format must hold exactly one conversion, for a long; callers cast their counters to match.
void status_text(const char* format, long value) {
  char line[100];
  std::snprintf(line, sizeof line, format, value);
  term_puts(static_cast<std::uint8_t>(Settings.normal), line);
}

}  // namespace

void banner() {
  term_clear();
  set_cursor(1, 1);
  banner_row(BANNER_EMPTY);
  banner_row(BANNER_EMPTY);
  for (const char* row : BANNER_LETTERS) banner_row(row);
  banner_row(BANNER_EMPTY);
  console_puts("\n");
  console_puts("                A Complete Packet Radio Program For The J-3100\r\n\n");
  char version[80];
  // \x10 and \x11 are arrowheads in the PC's character set. The blank after \x10 also ends the
  // escape, which would otherwise swallow any hex digit that followed.
  std::snprintf(version, sizeof version, "                        \x10 Version %s of %s \x11\r\n\n\n", VEK_VERSION,
                VEK_DATE);
  console_puts(version);
  console_puts("\n\n");
}

// read_key() waits here without service_poll(), so the radio is not served until the key comes.
// wait_resume() is the wait to use once the program is running.
void wait_start_key() {
  set_cursor(1, 24);
  console_puts("                     ----- Press any key to continue ------");
  read_key();
}

void wait_resume(std::int16_t row) {
  if (row != 0) term_title(row, "  Press any key to resume  ");
  while (!key_waiting()) service_poll();
  // The key that ended the wait is taken out of the buffer, or it would go on to act as a command
  // or typed text.
  read_key();
}

void help_screen() {
  term_clear();
  term_title(1, "   VEK Help   ");
  term_goto(1, 2);
  auto attr = static_cast<std::uint8_t>(Settings.normal);
  term_puts(attr, "\n");
  for (const char* line : HELP_LINES) term_puts(attr, line);
  for (const char* line : HELP_CONTACT) term_puts(attr, line);
  // The prompt shares row 22 with the last contact line, which ends in column 26, just before the
  // prompt begins.
  wait_resume(22);
  term_clear();
}

void status_screen() {
  term_clear();
  term_title(1, "   VEK Status   ");
  term_goto(1, 4);
  auto attr = static_cast<std::uint8_t>(Settings.normal);
  // One reading serves both the date and the uptime, so the two cannot disagree.
  std::time_t now = pc::calendar_now();
  std::tm local = pc::calendar_local(now);
  char line[120];
  // Two digits of the year also after 1999 (years since 1900 would give 126).
  std::snprintf(line, sizeof line, "|      Status at %02d/%02d/%02d %02d:%02d:%02d  ", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
  term_puts(attr, line);
  // A host clock set back shows no uptime rather than a negative one.
  long e = now > start_time ? static_cast<long>(now - start_time) : 0;
  // Peeled off from the smallest unit up: 90061 s leaves 1 s and 1501 min, then 1 min and 25 h,
  // then 1 h and 1 day.
  long seconds = e % 60;
  e /= 60;
  long minutes = e % 60;
  e /= 60;
  long hours = e % 24;
  long days = e / 24;
  std::snprintf(line, sizeof line, "    Uptime %ld %02ld:%02ld:%02ld\n\n", days, hours, minutes, seconds);
  term_puts(attr, line);
  // The line ends in these formats fix the layout: the counters stand on rows 6 to 15 and the
  // cursor comes to rest on row 17, where the capture line goes.
  status_text("|      %8ld good frames received\n", static_cast<long>(rx_good));
  status_text("|      %8ld framing errors\n", static_cast<long>(rx_framing_errors));
  status_text("|      %8ld checksum errors\n\n", static_cast<long>(rx_checksum_errors));
  status_text("|      %8ld receive queue overflows\n", static_cast<long>(rx_queue_overflows));
  status_text("|      %8ld receive buffer overflows\n", static_cast<long>(rx_buffer_overflows));
  status_text("|      %8ld REJ frames received\n", static_cast<long>(rx_rej_frames));
  status_text("|      %8ld FRMR frames received\n\n", static_cast<long>(rx_frmr_frames));
  status_text("|      %8ld frames transmitted\n\n", static_cast<long>(tx_frames));
  if (capture_active() == 1) {
    // Cut at 119 characters by the buffer, so a long file name takes two rows at most. There is no
    // LF, so that the cursor column still tells whether the last row was begun.
    std::snprintf(line, sizeof line, "|       Capturing to %s (%ld bytes captured)", capture_name,
                  static_cast<long>(capture_bytes));
    term_puts(attr, line);
  }
  // The free rows below what went before (a long capture line takes one),
  // down to the modem's row.
  const std::int16_t first_free = static_cast<std::int16_t>(term_col == 1 ? term_row : term_row + 1);
  char link[LINK_ROWS][LINK_ROW_SIZE];
  link_rows(link);
  // Row 18 at the earliest, so the link rows stay put with or without a short capture line. An
  // 84-character capture line ends on row 18, the link starts on 19, and its third row is left out
  // because r stops before 21.
  for (std::int16_t i = 0, r = first_free < 18 ? 18 : first_free; i < LINK_ROWS && r < 21; ++i, ++r) {
    term_goto(1, r);
    term_puts(attr, link[i]);
  }
  // The last of the free rows; those above it belong to the link.
  status_modem_line(line, sizeof line);
  term_goto(1, 21);
  term_puts(attr, line);
  wait_resume(22);
  term_clear();
}

// Nothing is cleared before the wait, so the received text stays readable above the prompt. The
// key then empties the window.
void pause_screen() {
  wait_resume(22);
  term_clear();
}

void connect_prompt() {
  // A link in any other state still uses Link.path, which the lines below overwrite.
  if (Link.state != LINK_DISCONNECTED) return;
  char text[61];
  // Zero stands for ESC as well as for an empty entry. The buffer has room for 60 characters and
  // the terminating NUL.
  if (read_line("Connect to --> ", text, 60) == 0) return;
  Link.path.source = Settings.mycall;
  Link.path.pid = 0xF0;
  // Only a result of 1 is a usable path. After any other the link stays disconnected, though
  // source and pid have been set.
  if (parse_path(text, Link.path) == 1) link_connect();
}

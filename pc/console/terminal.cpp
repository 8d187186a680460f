// The user's terminal through ncurses: the 80 x 25 cells drawn as they are,
// keys read as bytes and decoded like a headless run's. Only glyphs ever
// reach the terminal: every byte of a cell is drawn as its code page 437
// picture, never passed on as a control character.
//
// Drawing is done by a thread of its own from copies of the screen that the
// program's thread hands over (at every key wait, and from the clock while
// the program is busy, interrupts off included): the screen is on the
// terminal within about 50 ms, as video memory is on a PC's screen, and the
// terminal's writes never hold the emulated CPU up.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <string>
#include <thread>

#include "pc/console/host_side.h"
#include "pc/machine.h"
#include "pc/machine/host_time.h"

// Last: term.h defines capability names (lines, columns, ...) as macros.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace pc {
namespace {

volatile std::sig_atomic_t window_changed = 0;
volatile std::sig_atomic_t continued = 0;

// What a fatal signal needs to put the terminal back, prepared in advance.
struct RestoreData {
  volatile std::sig_atomic_t active = 0;
  termios modes{};
  char reset[256] = {};
  std::size_t reset_length = 0;
};
RestoreData restore_data;

extern "C" void on_window_change(int) { window_changed = 1; }
// After a stop the shell may have put the terminal back into its own modes.
extern "C" void on_continue(int) { continued = 1; }

// PC colour numbers (blue = 1, red = 4) in curses order (red = 1, blue = 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Line-drawing fallbacks for a terminal whose locale is not UTF-8.
chtype ascii_glyph(std::uint8_t ch) {
  if (ch > 0x20 && ch < 0x7F) return ch;
  switch (ch) {
    case 0xB3:
    case 0xBA: return ACS_VLINE;
    case 0xC4:
    case 0xCD: return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6: return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8: return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4: return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE: return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7: return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6: return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8: return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2: return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: return ACS_BLOCK;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF9:
    case 0xFA:
    case 0x07: return ACS_BULLET;
    case 0x04: return ACS_DIAMOND;
    case 0xF3: return ACS_LEQUAL;
    case 0xF2: return ACS_GEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0x00:
    case 0x20:
    case 0xFF: return ' ';
    default: return '?';
  }
}

class TerminalConsole final : public HostConsole {
 public:
  explicit TerminalConsole(int rows_used) : rows_used_(std::clamp(rows_used, 1, kRows)) {}
  bool start(std::string* error);
  ~TerminalConsole() override;

  void poll_keys(int timeout_ms, std::span<const int> wake) override {
    console_handle_signals();
    input_.held = keys_held_.load(std::memory_order_relaxed);
    key_input_poll(input_, timeout_ms, wake);
    console_handle_signals();
  }
  void refresh() override {
    console_handle_signals();
    if (window_changed || continued || screen_generation() != posted_generation_) post();
  }
  void publish() override {
    if (!window_changed && !continued && screen_generation() == posted_generation_) return;
    const std::int64_t ns = monotonic_ns();
    if (ns - posted_ns_ < kPublishEveryNs) return;
    post();
  }
  void beep() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++beeps_;
    }
    wake_.notify_one();
  }
  bool input_ended() const override { return false; }  // a terminal that hangs up sends SIGHUP

 private:
  void prepare_glyphs();
  void prepare_colours();
  void prepare_restore();
  void learn_key_sequences();
  void draw_cell(int row, int col, Cell c);
  void draw_too_small();
  void place_cursor();
  void draw();
  void post();
  void render();

  struct Frame {
    std::array<std::array<Cell, kCols>, kRows> cells{};
    CursorState cursor{};
    std::uint32_t generation = 0;
  };
  static Frame take_frame();
  // Often enough for "within 50 ms", rarely enough to cost nothing.
  static constexpr std::int64_t kPublishEveryNs = 20'000'000;

  // The rows the program writes: a terminal of that many lines is enough;
  // the rest are drawn where there is room for them.
  int rows_used_;
  SCREEN* screen_ = nullptr;
  struct sigaction old_winch_ {
  }, old_cont_{};
  bool winch_installed_ = false;
  KeyInput input_;
  KeySequences sequences_;  // what this terminal's description says its keys send
  bool utf8_ = false;
  bool colours_ = false;
  std::array<wchar_t, 256> glyphs_{};
  std::array<std::array<Cell, kCols>, kRows> drawn_{};
  bool redraw_all_ = true;
  bool too_small_ = false;
  // Set by the renderer while the size message stands: keys wait, rather
  // than act on a screen nobody can see.
  std::atomic<bool> keys_held_{false};
  std::uint32_t drawn_generation_ = 0;
  int cursor_mode_ = -1;  // what curs_set was last given

  // Between the program's thread and the renderer.
  std::thread renderer_;
  std::mutex lock_;
  std::condition_variable wake_;
  Frame posted_;                         // under lock_
  bool posted_new_ = false;              // under lock_
  int beeps_ = 0;                        // under lock_
  bool stop_ = false;                    // under lock_
  std::uint32_t posted_generation_ = 0;  // the program's thread only
  std::int64_t posted_ns_ = 0;           // the program's thread only
  Frame shown_;                          // the renderer only (and start-up before it runs)
};

TerminalConsole::Frame TerminalConsole::take_frame() {
  Frame f;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) f.cells[r][c] = cell(r, c);
  f.cursor = cursor();
  f.generation = screen_generation();
  return f;
}

void TerminalConsole::post() {
  Frame f = take_frame();
  posted_generation_ = f.generation;
  posted_ns_ = monotonic_ns();
  {
    std::lock_guard<std::mutex> hold(lock_);
    posted_ = f;
    posted_new_ = true;
  }
  wake_.notify_one();
}

void TerminalConsole::render() {
  for (;;) {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait(hold, [this] { return stop_ || posted_new_ || beeps_ > 0; });
    if (stop_) return;
    const bool fresh = posted_new_;
    if (fresh) shown_ = posted_;
    posted_new_ = false;
    const int beeps = beeps_;
    beeps_ = 0;
    hold.unlock();
    if (fresh) draw();
    for (int i = 0; i < beeps; ++i) ::beep();
  }
}

bool TerminalConsole::start(std::string* error) {
  // Only the character type: numbers and dates keep the C library's
  // defaults for the program.
  std::setlocale(LC_CTYPE, "");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "standard input and output are not a terminal (VEK_SCREEN=headless runs without one)";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    *error = "TERM is not set, so the terminal cannot be drawn (VEK_SCREEN=headless runs without one)";
    return false;
  }
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    *error = std::string("the terminal type '") + term + "' is not known here";
    return false;
  }
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) {
    *error = std::string("the terminal type '") + term +
             "' cannot place the cursor, so the screen cannot be drawn (VEK_SCREEN=headless runs without one)";
    return false;
  }
  tcgetattr(STDIN_FILENO, &restore_data.modes);

  struct sigaction action {};
  action.sa_handler = on_window_change;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &old_winch_);
  action.sa_handler = on_continue;
  sigaction(SIGCONT, &action, &old_cont_);
  winch_installed_ = true;

  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    *error = std::string("cannot start the terminal '") + term + "'";
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // keys are decoded by our own reader
  typeahead(-1);          // and ncurses never looks at the input
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  prepare_glyphs();
  prepare_colours();
  prepare_restore();
  learn_key_sequences();
  key_input_start(input_, STDIN_FILENO);
  input_.decoder.learned = &sequences_;
  redraw_all_ = true;
  shown_ = take_frame();
  posted_generation_ = shown_.generation;
  draw();
  // Signals are for the program's thread (a sleeping key wait must end on
  // them): the renderer starts with all of them blocked.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  renderer_ = std::thread([this] { render(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return true;
}

TerminalConsole::~TerminalConsole() {
  if (renderer_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    renderer_.join();
  }
  if (screen_ != nullptr) {
    restore_data.active = 0;
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (winch_installed_) {
    sigaction(SIGWINCH, &old_winch_, nullptr);
    sigaction(SIGCONT, &old_cont_, nullptr);
  }
}

void TerminalConsole::prepare_glyphs() {
  for (int b = 0; b < 256; ++b) {
    const std::uint32_t cp = cp437_code_point(static_cast<std::uint8_t>(b));
    auto wc = static_cast<wchar_t>(cp);
    // Never a control character (C0, DEL, C1), never a glyph wider or
    // narrower than one cell in this locale.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    if (control || std::iswcntrl(static_cast<wint_t>(wc)) || wcwidth(wc) != 1) wc = L'?';
    if (cp == 0x20 || b == 0x00) wc = L' ';
    glyphs_[b] = wc;
  }
}

void TerminalConsole::prepare_colours() {
  colours_ = has_colors() && start_color() == OK && COLOR_PAIRS > 64;
  if (!colours_) return;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 8; ++fg) init_pair(static_cast<short>(1 + bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
}

void TerminalConsole::prepare_restore() {
  std::string reset;
  for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
    const char* s = tigetstr(cap);
    if (s != nullptr && s != reinterpret_cast<char*>(-1)) reset += s;
  }
  reset += "\r\n";
  if (reset.size() >= sizeof restore_data.reset) reset = "\r\n";
  std::memcpy(restore_data.reset, reset.data(), reset.size());
  restore_data.reset_length = reset.size();
  restore_data.active = 1;
}

// The sequences this terminal's description says its keys send, in case
// they are not among the usual ones.
void TerminalConsole::learn_key_sequences() {
  struct Cap {
    const char* name;
    std::uint16_t code;
  };
  constexpr Cap caps[] = {
      {"kf1", 0x3B00},   {"kf2", 0x3C00},   {"kf3", 0x3D00},   {"kf4", 0x3E00},   {"kf5", 0x3F00},
      {"kf6", 0x4000},   {"kf7", 0x4100},   {"kf8", 0x4200},   {"kf9", 0x4300},   {"kf10", 0x4400},
      {"kcuu1", 0x4800}, {"kcud1", 0x5000}, {"kcub1", 0x4B00}, {"kcuf1", 0x4D00}, {"khome", 0x4700},
      {"kend", 0x4F00},  {"kpp", 0x4900},   {"knp", 0x5100},   {"kich1", 0x5200}, {"kdch1", 0x5300},
  };
  for (const Cap& cap : caps) {
    const char* s = tigetstr(cap.name);
    if (s != nullptr && s != reinterpret_cast<char*>(-1)) key_decode_add_sequence(sequences_, s, cap.code);
  }
}

void TerminalConsole::draw_cell(int row, int col, Cell c) {
  const int fg = c.attr & 7, bg = (c.attr >> 4) & 7;
  attr_t attrs = 0;
  if (c.attr & 0x08) attrs |= A_BOLD;
  if (c.attr & 0x80) attrs |= A_BLINK;
  short pair = 0;
  if (colours_) {
    pair = static_cast<short>(1 + bg * 8 + fg);
  } else if (bg != 0) {
    attrs |= A_REVERSE;
  }
  if (utf8_) {
    const wchar_t text[2] = {glyphs_[c.ch], L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
  } else {
    mvwaddch(stdscr, row, col, ascii_glyph(c.ch) | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
  }
}

void TerminalConsole::draw_too_small() {
  erase();
  const std::string text = "This screen needs a terminal of at least 80 columns and " + std::to_string(rows_used_) +
                           " lines; this one has " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                           ". Make the window larger to go on; keys wait until then.";
  // Wrapped at blanks to the width there is.
  int row = 0;
  std::size_t pos = 0;
  while (pos < text.size() && row < LINES) {
    std::size_t end = std::min(text.size(), pos + static_cast<std::size_t>(COLS));
    if (end < text.size()) {
      const std::size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > pos) end = blank;
    }
    mvaddnstr(row++, 0, text.c_str() + pos, static_cast<int>(end - pos));
    pos = end;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  if (cursor_mode_ != 0) curs_set(0);
  cursor_mode_ = 0;
  wrefresh(stdscr);
}

// The PC's cursor: hidden when bit 5 of the start line is set, or when it
// starts below the 14 scan lines of a character cell (the programs' idle
// shape 15/15, which is no cursor on such a display); a shape of four or
// more scan lines shows as the terminal's very visible cursor.
void TerminalConsole::place_cursor() {
  constexpr int kCellLines = 14;
  const CursorState cs = shown_.cursor;
  const bool inside = cs.row >= 0 && cs.row < std::min(LINES, kRows) && cs.col >= 0 && cs.col < kCols;
  int mode = 0;
  if (!(cs.start_line & 0x20) && (cs.start_line & 0x1F) < kCellLines && inside) {
    const int start = cs.start_line & 0x1F, end = cs.end_line & 0x1F;
    mode = end >= start && end - start >= 3 ? 2 : 1;
  }
  if (mode != cursor_mode_) {
    if (curs_set(mode) == ERR && mode == 2) curs_set(1);
    cursor_mode_ = mode;
  }
  if (inside) wmove(stdscr, cs.row, cs.col);
}

void TerminalConsole::draw() {
  if (window_changed) {
    window_changed = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
    redraw_all_ = true;
  }
  if (continued) {
    continued = 0;
    reset_prog_mode();
    redraw_all_ = true;
  }
  const std::uint32_t generation = shown_.generation;
  if (!redraw_all_ && generation == drawn_generation_) return;
  drawn_generation_ = generation;
  if (LINES < rows_used_ || COLS < kCols) {
    if (redraw_all_ || !too_small_) draw_too_small();
    too_small_ = true;
    keys_held_ = true;
    redraw_all_ = false;
    return;
  }
  keys_held_ = false;
  if (too_small_ || redraw_all_) {
    too_small_ = false;
    clearok(stdscr, TRUE);
    erase();
  }
  const int rows = std::min(LINES, kRows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell cur = shown_.cells[r][c];
      Cell& old = drawn_[r][c];
      if (redraw_all_ || cur.ch != old.ch || cur.attr != old.attr) {
        draw_cell(r, c, cur);
        old = cur;
      }
    }
  }
  redraw_all_ = false;
  place_cursor();
  wrefresh(stdscr);
}

}  // namespace

HostConsole* make_terminal_console(int rows_used, std::string* error) {
  auto* console = new TerminalConsole(rows_used);
  if (!console->start(error)) {
    delete console;
    return nullptr;
  }
  return console;
}

void terminal_restore_from_signal() {
  if (!restore_data.active) return;
  restore_data.active = 0;
  ssize_t ignored = write(STDOUT_FILENO, restore_data.reset, restore_data.reset_length);
  (void)ignored;
  tcsetattr(STDIN_FILENO, TCSANOW, &restore_data.modes);
}

}  // namespace pc

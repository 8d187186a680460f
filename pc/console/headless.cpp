// The headless console: no terminal at all. The screen stays in the
// machine's cells (written out on request); keys are bytes on standard
// input, decoded exactly as a terminal's are.
#include <unistd.h>

#include "pc/console/host_side.h"

namespace pc {
namespace {

class HeadlessConsole final : public HostConsole {
 public:
  HeadlessConsole() { key_input_start(input_, STDIN_FILENO); }

  void poll_keys(int timeout_ms, std::span<const int> wake) override {
    console_handle_signals();
    key_input_poll(input_, timeout_ms, wake);
    console_handle_signals();
  }
  void refresh() override { console_handle_signals(); }
  void publish() override { console_serve_dump(); }
  void beep() override {}
  bool input_ended() const override {
    return input_.ended && input_.queue_count == 0 && !key_decode_pending(input_.decoder);
  }

 private:
  KeyInput input_;
};

}  // namespace

HostConsole* make_headless_console() { return new HeadlessConsole; }

}  // namespace pc

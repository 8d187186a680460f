// Capture of the terminal window to a file: buffering, the ALT-L command and
// its questions, and a file that cannot be created.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/vek.h"
#include "modem/tx.h"
#include "pc/machine.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"
#include "ui/capture.h"
#include "ui/status.h"
#include "ui/video.h"

namespace {

// Runs the capture code on a virtual PC while the captured files are real ones in a scratch
// directory. Tests either call the capture functions directly or script keys for later moments and
// then enter capture_command, which takes them in as the machine's clock moves on. Results are
// read from three places: the file's bytes, the capture globals and the cells of the virtual
// screen. The buffer is set to 512 bytes, and the sizes used in the buffering tests follow from
// that.
constexpr std::uint8_t kStatusAttr = 0x1E;

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<scratch::Dir>("capture", true);
    dir_ = scratch_->path();
    pc::boot_virtual();
    program_boot();
    settings_defaults();
    video_init();
    Settings.status = kStatusAttr;
    // Must stand after settings_defaults, which would replace it, and before capture_init, which
    // allocates this many bytes.
    Settings.capture = 512;
    capture_init();
    tx_queue_reset();
    term_clear();
    status_line();
  }
  void TearDown() override { scratch_.reset(); }

  // A file that does not exist also reads as an empty string, so tests that care about the
  // difference ask exists().
  std::string file(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ + "/" + name); }
  void put_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  static void write(const std::string& bytes) { capture_write(bytes.data(), static_cast<std::uint16_t>(bytes.size())); }
  // Keys arriving one after the other from now on.
  static void keys(const std::string& text, std::vector<std::uint16_t> extra = {}) {
    std::vector<std::uint16_t> codes;
    for (char c : text) codes.push_back(program::key_code(c));
    codes.insert(codes.end(), extra.begin(), extra.end());
    pc::Clocks t = pc::now();
    // The first key comes 20000 clocks from now and each further one 20000 later, so the n-th is
    // due at n * 20000; tests that look at the screen between keys rely on this.
    for (std::uint16_t code : codes) pc::script_key(t += 20000, code);
  }
  static std::string cap_field() {
    std::string s;
    for (int c = 59; c < 62; ++c) s += static_cast<char>(pc::cell(23, c).ch);
    return s;
  }

  std::unique_ptr<scratch::Dir> scratch_;
  std::string dir_;
};

TEST_F(Capture, FirstPieceIsWrittenBeforeTheSecondIsBuffered) {
  capture_open("cap.txt");
  ASSERT_EQ(capture_active(), 1);
  write(std::string(300, 'a'));
  EXPECT_EQ(file("cap.txt"), "") << "buffered";
  EXPECT_EQ(capture_free, 212);
  // Only 212 bytes are free, so the 300 a's go to the file first; the b's then leave 512 - 300 =
  // 212 free again. capture_bytes counts both pieces, written or not.
  write(std::string(300, 'b'));
  EXPECT_EQ(file("cap.txt"), std::string(300, 'a'));
  EXPECT_EQ(capture_free, 212);
  EXPECT_EQ(capture_bytes, 600);
  capture_close();
  EXPECT_EQ(file("cap.txt"), std::string(300, 'a') + std::string(300, 'b'));
  EXPECT_EQ(capture_active(), 0);
  EXPECT_STREQ(capture_name, "");
}

TEST_F(Capture, FullBufferIsWrittenOnlyWhenThePieceDoesNotFit) {
  capture_open("cap.txt");
  write(std::string(300, 'x'));
  // Exactly the 212 bytes left: a piece is flushed for only when it is longer than the free space,
  // so a full buffer waits for the next byte.
  write(std::string(212, 'x'));
  EXPECT_EQ(file("cap.txt"), "");
  EXPECT_EQ(capture_free, 0);
  write("y");
  EXPECT_EQ(file("cap.txt"), std::string(512, 'x'));
  capture_close();
  EXPECT_EQ(file("cap.txt"), std::string(512, 'x') + "y");
}

TEST_F(Capture, PieceLongerThanTheBufferGoesStraightToTheFile) {
  capture_open("cap.txt");
  write("head\n");
  std::string big;
  for (int i = 0; i < 100; ++i) big += "line " + std::to_string(i) + "\n";
  ASSERT_GT(big.size(), 512u);
  // The 790 bytes do not fit behind "head\n", so that is flushed first, and being more than 512
  // they then bypass the buffer. This order keeps the file in sequence.
  write(big);
  EXPECT_EQ(file("cap.txt"), "head\n" + big);
  write("tail");
  capture_close();
  EXPECT_EQ(file("cap.txt"), "head\n" + big + "tail");
  EXPECT_EQ(capture_bytes, static_cast<std::int32_t>(big.size()) + 9);
}

TEST_F(Capture, BytesAreCountedSinceTheFileWasOpened) {
  // With no file open a write is dropped and not counted.
  write("before");
  capture_open("one.txt");
  EXPECT_EQ(capture_bytes, 0);
  write("12345");
  write("\n");
  EXPECT_EQ(capture_bytes, 6);
  capture_open("two.txt");  // closes the first
  EXPECT_EQ(file("one.txt"), "12345\n");
  EXPECT_EQ(capture_bytes, 0);
  write("z");
  capture_close();
  EXPECT_EQ(file("two.txt"), "z");
  write("after");
  EXPECT_EQ(file("two.txt"), "z");
}

TEST_F(Capture, WindowWritesAreCapturedButNotTermPuts) {
  capture_open("cap.txt");
  term_printf(0x07, "hello %d\n", 42);
  term_puts(0x07, "title");
  term_text(0x07, "x\ay");
  capture_close();
  EXPECT_EQ(file("cap.txt"), "hello 42\nxy");
}

TEST_F(Capture, FileThatCannotBeCreatedLeavesCaptureOff) {
  std::int32_t bytes = capture_bytes;
  capture_open("nodir/cap.txt");
  EXPECT_EQ(capture_active(), 0);
  // The name is stored before the open is tried and stays after a failure, so capture_active, not
  // the name, tells whether capture is on.
  EXPECT_STREQ(capture_name, "nodir/cap.txt");
  EXPECT_EQ(pc::row_text(0), "  Can't open 'nodir/cap.txt'");
  // The message is 29 characters with its closing blank, in cells 0 to 28; term_col counts from 1
  // and so stands at 30.
  EXPECT_EQ(pc::cell(0, 28).ch, ' ');
  EXPECT_EQ(term_col, 30) << "no line end after the message";
  write("lost");
  EXPECT_EQ(capture_bytes, bytes);
}

// Files on a full disk (the device that is always full) and one with room,
// captured one after the other: each file's own first failure is told, and a
// file that never failed is not said to be written again.
TEST_F(Capture, EachFileTellsOfItsOwnWriteErrors) {
  // Opening /dev/full works and every write to it fails, so the error shows up only at the flush.
  ASSERT_EQ(symlink("/dev/full", (dir_ + "/FULL1.TXT").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", (dir_ + "/FULL2.TXT").c_str()), 0);
  const struct {
    const char* name;
    const char* told;  // nullptr: nothing
  } files[] = {
      {"FULL1.TXT", "    Write error on FULL1.TXT"},
      {"FULL2.TXT", "    Write error on FULL2.TXT"},
      {"FULL1.TXT", "    Write error on FULL1.TXT"},
      {"ROOM.TXT", nullptr},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    // Opening clears the failing state left by the file before. Otherwise FULL2.TXT would report
    // nothing, as no change, and ROOM.TXT would be announced as written again.
    capture_open(f.name);
    ASSERT_EQ(capture_active(), 1);
    write("a line\r\n");
    // The eight bytes are still in the buffer, and only a write to the file can leave a notice.
    capture_flush();
    const char* told = capture_notice_take();
    EXPECT_EQ(told ? std::string(told) : "(nothing)", f.told ? f.told : "(nothing)");
    capture_close();
  }
  EXPECT_EQ(file("ROOM.TXT"), "a line\r\n");
}

TEST_F(Capture, ToUpperChangesLettersOnly) {
  char text[] = "a.b-Z\xe4z9";
  to_upper(text);
  EXPECT_STREQ(text, "A.B-Z\xe4Z9");
}

TEST_F(Capture, AltLOpensANewFileInUpperCase) {
  keys("new.txt\r");
  capture_command();
  ASSERT_EQ(capture_active(), 1);
  EXPECT_STREQ(capture_name, "NEW.TXT");
  EXPECT_TRUE(exists("NEW.TXT"));
  EXPECT_EQ(cap_field(), "Cap");
  EXPECT_EQ(pc::cell(23, 59).attr, kStatusAttr);
  EXPECT_EQ(pc::row_text(22), "") << "prompt line cleared";
}

TEST_F(Capture, AltLShowsItsPrompt) {
  std::string seen;
  keys("ab");
  // Falls between the b at 40000 clocks and the ESC at 80000, while capture_command is still
  // waiting in its prompt.
  pc::at_time(pc::now() + 50000, [&] { seen = pc::row_text(22); });
  pc::script_key(pc::now() + 80000, program::KEY_ESC);
  capture_command();
  EXPECT_EQ(seen, "Capture file? --> ab");
  EXPECT_EQ(capture_active(), 0);
}

TEST_F(Capture, AltLEscOrEmptyNameDoesNothing) {
  for (std::vector<std::uint16_t> k :
       {std::vector<std::uint16_t>{program::KEY_ESC}, std::vector<std::uint16_t>{program::KEY_ENTER},
        std::vector<std::uint16_t>{program::key_code('x'), program::KEY_ESC}}) {
    keys("", k);
    capture_command();
    EXPECT_EQ(capture_active(), 0);
    EXPECT_EQ(cap_field(), "   ");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(Capture, OverwriteQuestionDecidesAboutAnExistingFile) {
  struct Row {
    std::string answer;
    bool esc;
    bool replaced;
  };
  // Only the first character decides, so "Ye" and "yn" overwrite while "nY" and " y" do not; ESC
  // refuses even after a Y.
  const Row rows[] = {{"Y", false, true},  {"y", false, true},  {"Ye", false, true},  {"yn", false, true},
                      {"N", false, false}, {"", false, false},  {"nY", false, false}, {"x", false, false},
                      {"Y", true, false},  {" y", false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer + (r.esc ? " ESC" : ""));
    // Written anew for each row, since an accepted answer empties the file.
    put_file("old.txt", "old");
    std::string question;
    keys("old.txt\r" + r.answer, {r.esc ? program::KEY_ESC : program::KEY_ENTER});
    // The name and its Enter are eight keys, the last due at 160000 clocks, so at 180000 the
    // question is up. The first answer key is due at that same moment, so only the start of the
    // line is compared.
    pc::at_time(pc::now() + 20000 * 9, [&] { question = pc::row_text(22); });
    capture_command();
    EXPECT_EQ(question.rfind("File already exists.  Overwrite? [Y/N]", 0), 0u) << question;
    EXPECT_EQ(capture_active(), r.replaced ? 1 : 0);
    EXPECT_EQ(cap_field(), r.replaced ? "Cap" : "   ");
    // Each row must begin with capture off, or the next capture_command would close the file
    // instead of asking. capture_close leaves the screen alone, so the "Cap" field is blanked by
    // hand.
    capture_close();
    put_field(60, 24, 3, kStatusAttr, "");
    EXPECT_EQ(file("old.txt"), r.replaced ? "" : "old");
  }
}

TEST_F(Capture, AltLAgainClosesWithItsMessage) {
  keys("log\r");
  capture_command();
  ASSERT_EQ(capture_active(), 1);
  term_printf(0x07, "%s\n", "captured line");
  std::string shown;
  pc::at_time(pc::now() + 1000, [&] { shown = pc::row_text(22); });
  // The message stands for 36 ticks; something must be due after them, or
  // the machine takes the wait for one that cannot end.
  pc::at_time(pc::now() + 5 * 1193182ull, [] {});
  capture_command();
  // The 14 bytes are 13 characters and the line end; they are still in the buffer when the message
  // is shown, and the close that follows writes them.
  EXPECT_EQ(shown, "    Closing capture file  LOG   (14 bytes)");
  EXPECT_EQ(capture_active(), 0);
  EXPECT_EQ(cap_field(), "   ");
  EXPECT_EQ(pc::row_text(22), "");
  EXPECT_EQ(file("LOG"), "captured line\n");
}

TEST_F(Capture, AltLWithAFileThatCannotBeCreated) {
  // The file cannot be opened for reading either, so no overwrite question comes and the one line
  // of keys is enough.
  keys("nodir/x\r");
  capture_command();
  EXPECT_EQ(capture_active(), 0);
  EXPECT_EQ(cap_field(), "   ");
  EXPECT_EQ(pc::row_text(0), "  Can't open 'NODIR/X'");
}

}  // namespace

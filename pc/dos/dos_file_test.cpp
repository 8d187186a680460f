// DOS files: case-blind names and text-mode reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a directory of its own, made the current one.
class DosFile : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side out of each other's directory, and
  // remove_all clears what an aborted run left. The old directory must be saved before the change,
  // since the tests use relative names.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("vek_dosfile_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    pc::boot_virtual();
  }
  // Leaves the directory before deleting it; otherwise the next SetUp would ask for a current
  // directory that no longer exists.
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string slurp_host(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string read_all(const char* name, const char* mode) {
    std::FILE* f = pc::dos_fopen(name, mode);
    if (!f) return "<none>";
    std::string text;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) text += static_cast<char>(ch);
    std::fclose(f);
    return text;
  }
  // Sorted because directory iteration has no defined order.
  static std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path old_, dir_;
};

TEST_F(DosFile, CrLfAndLfFilesReadTheSameInTextMode) {
  struct Case {
    std::string raw, text;
  };
  // In "\r\r\n\n" the second CR releases the first as a lone one and is then held itself, until
  // the LF turns it into a line end. In "one\r\x1atwo" the held CR is delivered before CTRL-Z is
  // looked at again and ends the text.
  const Case cases[] = {
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"one\ntwo\n", "one\ntwo\n"},
      {"one\r\ntwo", "one\ntwo"},
      {"a\rb\r\n", "a\rb\n"},  // a CR alone stays
      {"end\r", "end\r"},
      {"\r\r\n\n", "\r\n\n"},
      {"", ""},
      {"one\r\n\x1a", "one\n"},  // CTRL-Z ends the text, as DOS left it
      {"one\r\x1atwo", "one\r"},
      {"\x1a\r\n", ""},
  };
  for (const Case& c : cases) {
    write("t.txt", c.raw);
    EXPECT_EQ(read_all("t.txt", "r"), c.text);
    EXPECT_EQ(read_all("t.txt", "rb"), c.raw) << "binary mode reads the bytes";
  }
}

TEST_F(DosFile, LineEndSplitAcrossReadBuffers) {
  // A CR LF pair straddling every buffer size the reading may use.
  for (std::size_t before : {4094u, 4095u, 4096u, 8190u, 8191u, 8192u, 12287u}) {
    // With 4095 bytes before it, the CR is the last byte of the reader's 4096-byte buffer and the
    // LF the first of the next, so the held CR has to survive the refill.
    const std::string line(before, 'x');
    write("big.txt", line + "\r\nnext\r\n");
    write("lf.txt", line + "\nnext\n");
    const std::string crlf = read_all("big.txt", "r");
    EXPECT_EQ(crlf, read_all("lf.txt", "r")) << before;
    EXPECT_EQ(crlf, line + "\nnext\n") << before;
  }
}

TEST_F(DosFile, FgetsReadsLinesWithoutCr) {
  write("cfg.txt", "mycall N0CALL\r\n# comment\r\n\r\nlast");
  std::FILE* f = pc::dos_fopen("CFG.TXT", "r");
  ASSERT_NE(f, nullptr);
  char buf[64];
  std::vector<std::string> lines;
  while (std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf);
  std::fclose(f);
  EXPECT_EQ(lines, (std::vector<std::string>{"mycall N0CALL\n", "# comment\n", "\n", "last"}));
}

TEST_F(DosFile, TextPositionsCountWhatWasRead) {
  // Eight bytes on disk, six delivered: a seek to the end reports 6, and position 2 is the LF that
  // follows "ab", where the raw file has its CR.
  write("p.txt", "ab\r\ncd\r\n");
  std::FILE* f = pc::dos_fopen("p.txt", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(f), 6);
  std::rewind(f);
  EXPECT_EQ(std::fgetc(f), 'a');
  ASSERT_EQ(std::fseek(f, 2, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(f), '\n');
  std::fclose(f);
}

TEST_F(DosFile, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> present;
    const char* open;
    std::string found;  // its content is its own name
  };
  // Sorting is by byte value, so 'N' (0x4E) comes before 'n' (0x6E) and the choice does not depend
  // on the order the host lists names in. The cases with two names need a case-sensitive host file
  // system.
  const Case cases[] = {
      {{"notes.txt"}, "NOTES.TXT", "notes.txt"},
      {{"NOTES.TXT", "notes.txt"}, "notes.txt", "notes.txt"},  // exact first
      {{"Notes.txt", "notes.txt"}, "NOTES.TXT", "Notes.txt"},  // else first sorted
      {{"nOTES.TXT", "Notes.Txt"}, "notes.txt", "Notes.Txt"},
      {{"other.txt"}, "NOTES.TXT", "<none>"},
  };
  for (const Case& c : cases) {
    for (const auto& e : entries()) fs::remove(e);
    for (const auto& name : c.present) write(name, name);
    EXPECT_EQ(read_all(c.open, "rb"), c.found) << c.open;
  }
}

TEST_F(DosFile, PathComponentsAreFoundWithoutRegardToCase) {
  fs::create_directories("Sub/Dir");
  write("Sub/Dir/vek.hlp", "help");
  // Each component is looked up inside the host path found so far: SUB becomes Sub, then DIR is
  // searched for in Sub/.
  EXPECT_EQ(read_all("SUB/DIR/VEK.HLP", "r"), "help");
  EXPECT_EQ(read_all("sub\\dir\\Vek.Hlp", "r"), "help");
}

TEST_F(DosFile, CreatingReplacesTheFileThatDiffersInCase) {
  struct Case {
    const char* mode;
    std::string expected;
  };
  for (const Case& c : {Case{"w", "new\n"}, Case{"wb", "new\n"}, Case{"a", "old\nnew\n"}}) {
    for (const auto& e : entries()) fs::remove(e);
    write("notes.txt", "old\n");
    std::FILE* f = pc::dos_fopen("NOTES.TXT", c.mode);
    ASSERT_NE(f, nullptr);
    std::fputs("new\n", f);  // LF stays LF
    std::fclose(f);
    // A single entry shows that the existing name was reused and no second file appeared beside
    // it.
    EXPECT_EQ(entries(), std::vector<std::string>{"notes.txt"}) << c.mode;
    EXPECT_EQ(slurp_host("notes.txt"), c.expected) << c.mode;
  }
}

TEST_F(DosFile, ANewFileGetsTheNameAsWritten) {
  std::FILE* f = pc::dos_fopen("CAPTURE.TXT", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(entries(), std::vector<std::string>{"CAPTURE.TXT"});
}

TEST_F(DosFile, WhatCannotBeOpenedGivesNull) {
  // A directory can be opened read-only on the host, so "adir" is refused by the reader's own type
  // check, not by open().
  fs::create_directories("adir");
  EXPECT_EQ(pc::dos_fopen("missing.txt", "r"), nullptr);
  EXPECT_EQ(pc::dos_fopen("adir", "r"), nullptr);
  EXPECT_EQ(pc::dos_fopen("", "r"), nullptr);
  EXPECT_EQ(pc::dos_fopen("nodir/x.txt", "w"), nullptr);
}

}  // namespace

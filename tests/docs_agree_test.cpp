// The manual pages and the README name the same keys and configuration
// keywords, and all of them: a key or keyword added to one and not the
// others, or missing from both, fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "ui/keys.h"

namespace {

// The keys the program acts on and its keywords, from its own tables.
std::vector<std::string> program_keys() {
  std::vector<std::uint16_t> codes;
  for (const CommandKey& key : COMMAND_KEYS) codes.push_back(key.code);
  for (const ScrollKey& key : SCROLL_KEYS) codes.push_back(key.code);
  for (std::uint16_t code : EDIT_KEYS) codes.push_back(code);
  std::vector<std::string> names;
  for (std::uint16_t code : codes) {
    const std::string_view name = key_name(code);
    EXPECT_FALSE(name.empty()) << "key code " << code << " has no name";
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> program_keywords() {
  std::vector<std::string> words;
  for (const WordEntry* entry = config_keywords; entry->word != nullptr; ++entry) words.emplace_back(entry->word);
  return words;
}

std::string slurp(const std::string& name) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of a roff page from ".SH NAME" up to the next section.
std::vector<std::string> man_section(const std::string& page, const std::string& name) {
  std::vector<std::string> out;
  bool inside = false;
  for (const std::string& line : lines_of(slurp(page))) {
    if (line.rfind(".SH", 0) == 0) {
      std::string title = line.substr(3);
      title.erase(0, title.find_first_not_of(" \""));
      title.erase(title.find_last_not_of(" \"") + 1);
      inside = title == name;
      continue;
    }
    if (inside) out.push_back(line);
  }
  return out;
}

// A roff text as it reads: font changes dropped, quotes of macro arguments
// dropped, "\-" as a hyphen.
std::string plain(const std::string& roff) {
  std::string out;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
      if (roff[i + 1] == 'f' && i + 2 < roff.size()) {
        i += 2;
        continue;
      }
      if (roff[i + 1] == '-') {
        out += '-';
        ++i;
        continue;
      }
    }
    if (roff[i] != '"') out += roff[i];
  }
  return out;
}

std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A tag as the documents write it: "UP, DOWN" is two keys, "F1 to F8" eight.
std::vector<std::string> expand(const std::string& tag) {
  std::vector<std::string> keys;
  std::istringstream parts(tag);
  for (std::string part; std::getline(parts, part, ',');) {
    part = trimmed(part);
    int first = 0, last = 0;
    if (std::sscanf(part.c_str(), "F%d to F%d", &first, &last) == 2) {
      for (int n = first; n <= last; ++n) keys.push_back("F" + std::to_string(n));
    } else if (!part.empty()) {
      keys.push_back(part);
    }
  }
  return keys;
}

// The tags of the ".TP" paragraphs of a section (the line after each .TP).
std::vector<std::string> man_tags(const std::vector<std::string>& section) {
  std::vector<std::string> tags;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] != ".TP") continue;
    const std::string& tag = section[i + 1];
    if (tag.rfind(".B ", 0) == 0 || tag.rfind(".BI ", 0) == 0)
      tags.push_back(trimmed(plain(tag.substr(tag.find(' ')))));
  }
  return tags;
}

// The first cells of the table rows under a README heading.
std::vector<std::string> readme_first_cells(const std::string& heading) {
  std::vector<std::string> cells;
  bool inside = false;
  int row = 0;
  for (const std::string& line : lines_of(slurp("README.md"))) {
    if (line.rfind("## ", 0) == 0) {
      inside = line == "## " + heading;
      row = 0;
      continue;
    }
    if (!inside || line.rfind("| ", 0) != 0) continue;
    if (row++ == 0) continue;  // the table's heading row; the rule starts "|-"
    cells.push_back(trimmed(line.substr(1, line.find('|', 1) - 1)));
  }
  return cells;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::set<std::string> s(v.begin(), v.end());
  EXPECT_EQ(s.size(), v.size()) << "a name is listed twice";
  return {s.begin(), s.end()};
}

TEST(DocsAgree, ManualAndReadmeListEveryKey) {
  std::vector<std::string> man;
  for (const std::string& tag : man_tags(man_section("man/vek.1", "KEYS")))
    for (const std::string& key : expand(tag)) man.push_back(key);
  std::vector<std::string> readme;
  for (const std::string& cell : readme_first_cells("Keys"))
    for (const std::string& key : expand(cell)) readme.push_back(key);
  const std::vector<std::string> keys = sorted(program_keys());
  EXPECT_GE(keys.size(), 20u);
  EXPECT_EQ(sorted(man), keys) << "vek(1) KEYS";
  EXPECT_EQ(sorted(readme), keys) << "README Keys";
}

TEST(DocsAgree, ManualAndReadmeListEveryKeyword) {
  std::vector<std::string> man;
  for (const std::string& tag : man_tags(man_section("man/VEK.CFG.5", "KEYWORDS")))
    man.push_back(tag.substr(0, tag.find(' ')));
  // The README's table keeps the program's own order.
  const std::vector<std::string> keywords = program_keywords();
  EXPECT_GE(keywords.size(), 20u);
  EXPECT_EQ(readme_first_cells("Configuration"), keywords) << "README Configuration";
  EXPECT_EQ(sorted(man), sorted(keywords)) << "VEK.CFG(5) KEYWORDS";
}

// Every form that the program itself lists for VEK_MODEM=help is told in
// vek(1)'s ENVIRONMENT.
TEST(DocsAgree, ManualTellsEveryModemForm) {
  const std::string command = "VEK_MODEM=help " + std::string(VEK_BINARY_DIR) + "/vek 2>&1";
  std::FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string listing;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) listing += buffer;
  ASSERT_EQ(pclose(out), 0) << listing;
  std::string manual;
  for (const std::string& line : man_section("man/vek.1", "ENVIRONMENT")) manual += plain(line) + "\n";
  int forms = 0;
  for (const std::string& line : lines_of(listing)) {
    // "  kiss:tcp:HOST:PORT  ..." names the form kiss:tcp:
    if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] < 'a' || line[2] > 'z') continue;
    const std::string form = line.substr(2, line.find_first_not_of("abcdefghijklmnopqrstuvwxyz:", 2) - 2);
    ++forms;
    EXPECT_NE(manual.find(form), std::string::npos) << form << " is not in vek(1)";
  }
  EXPECT_GE(forms, 1) << listing;
}

}  // namespace

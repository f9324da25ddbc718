// Every option the parser knows, and every method name, is documented in
// --help and in the man page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "distance/methods.h"
#include "cli/options.h"
#include "support/io.h"

namespace gadrin {
namespace {

std::string help_text() {
  return testing_support::captured(stdout, [] { print_help(stdout); });
}

std::string man_page() {
  std::ifstream in(std::string(GADRIN_SOURCE_DIR) + "/docs/gadrin.1");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A name as roff writes it: every '-' escaped.
std::string roff(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == '-') out += "\\";
    out.push_back(c);
  }
  return out;
}

// Whether `text` holds `head` followed by one of the characters `next`.
bool holds(const std::string& text, const std::string& head, const std::string& next) {
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    const size_t after = at + head.size();
    if (after < text.size() && next.find(text[after]) != std::string::npos) return true;
  }
  return false;
}

// Whether some line of `text` is `head` after one or more spaces.
bool starts_indented_line(const std::string& text, const std::string& head) {
  for (size_t at = text.find(" " + head); at != std::string::npos; at = text.find(" " + head, at + 1)) {
    size_t start = at;
    while (start > 0 && text[start - 1] == ' ') --start;
    if (start > 0 && text[start - 1] == '\n') return true;
  }
  return false;
}

// An option heads its own item: in the help a line "  NAME[=VALUE]", in the
// man page a ".B", ".BI" or ".BR" line that starts with NAME.
TEST(Help, EveryOptionIsDocumentedInTheHelpAndTheManPage) {
  const std::string help = help_text();
  const std::string man = man_page();
  ASSERT_FALSE(man.empty()) << "docs/gadrin.1 not found";
  const auto check = [&](const LongOption& o, bool long_form) {
    std::string head = o.name;
    if (o.value != nullptr) {
      if (long_form) head.push_back('=');
      head.append(o.value);
    }
    EXPECT_TRUE(help.find("\n  " + head + " ") != std::string::npos ||
                help.find("\n  " + head + "\n") != std::string::npos)
        << o.name << " in --help";
    const std::string next = o.value != nullptr && long_form ? "=" : " \n[";
    const std::string name = roff(o.name);
    EXPECT_TRUE(holds(man, "\n.B " + name, next) || holds(man, "\n.BI " + name, next) ||
                holds(man, "\n.BR " + name, "[") || holds(man, "\n.BR " + name + " ", "["))
        << o.name << " in docs/gadrin.1";
    EXPECT_NE(std::string(o.help).size(), 0u);
  };
  for (const LongOption& o : classic_options()) check(o, false);
  for (const LongOption& o : long_options()) check(o, true);
}

TEST(Help, EveryMethodNameIsListedInBoth) {
  const std::string help = help_text();
  const std::string man = man_page();
  for (int m = 0; m < kMethodCount; ++m) {
    const MethodInfo& info = method_info(m);
    const std::string n = std::to_string(m);
    const std::string row = n + "  " + info.short_name + " ";
    EXPECT_TRUE(starts_indented_line(help, row))
        << info.short_name;
    EXPECT_NE(man.find("\n" + n + "\t" + roff(info.short_name) + "\t"), std::string::npos)
        << info.short_name;
    EXPECT_EQ(method_from_name(info.short_name), m);
    EXPECT_EQ(method_from_name(n), m);
  }
  for (const char* bad : {"", "17", "K2P", "k2p ", "-1", "001"}) EXPECT_EQ(method_from_name(bad), -1) << bad;
}

}  // namespace
}  // namespace gadrin

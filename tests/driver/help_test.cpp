// Every option the parser knows, and every method name, is documented in
// --help and in the man page.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "distance/methods.h"
#include "driver/options.h"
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

std::string quoted(const std::string& text) { return std::regex_replace(text, std::regex(R"([\\^$.|?*+()[\]{}])"), R"(\$&)"); }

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
    const std::regex item("\n\\.BI? " + quoted(roff(o.name)) + (o.value != nullptr && long_form ? "=" : "[ \n\\[]"));
    const std::regex item_br("\n\\.BR " + quoted(roff(o.name)) + " ?\\[");
    EXPECT_TRUE(std::regex_search(man, item) || std::regex_search(man, item_br))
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
    std::string row = "\n +";
    row.append(n).append("  ").append(quoted(info.short_name)).push_back(' ');
    EXPECT_TRUE(std::regex_search(help, std::regex(row)))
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

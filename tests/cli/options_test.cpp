#include "cli/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run.h"
#include "support/error.h"

namespace gadrin {
namespace {

// Runs the scan in a scratch folder that holds the files "seq" and "pop".
class CommandLineScan : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("gadrin-options-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    for (const char* name : {"seq", "pop", "123seq", "2"}) std::fclose(std::fopen(name, "w"));
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  static gadrin::CommandLine scan(std::vector<std::string> args) {
    args.insert(args.begin(), "gadrin");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
  }
  // The scan as the program follows it: the files opened in order, then
  // the scan's error.
  static Settings parse(std::vector<std::string> args) {
    const gadrin::CommandLine line = scan(std::move(args));
    (void)open_named_files(line);
    if (line.error) throw *line.error;
    return line.settings;
  }

  std::filesystem::path dir_, previous_;
};

TEST_F(CommandLineScan, DefaultsAndGluedValues) {
  Settings s = parse({"seq", "-ppop"});
  EXPECT_EQ(s.seq_name, "seq");
  EXPECT_EQ(s.pop_name, "pop");
  EXPECT_EQ(s.report_name, "");
  EXPECT_EQ(s.method, 0);
  EXPECT_EQ(s.nboot, 0);
  EXPECT_GE(s.seed, 0);
  EXPECT_LT(s.seed, 3000);
  EXPECT_EQ(s.gamma, 1.0);
  EXPECT_EQ(s.codon, (std::array<int, 3>{1, 1, 1}));

  s = parse({"-d16", "-b100", "-s-5", "-ppop", "seq", "-g0.1", "-dxy", "-neg", "-oout"});
  EXPECT_EQ(s.method, 16);
  EXPECT_EQ(s.nboot, 100);
  EXPECT_EQ(s.seed, -5);
  EXPECT_EQ(s.gamma, 0.10000000149011612);  // single precision, widened
  EXPECT_EQ(s.use_dxy, 1);
  EXPECT_EQ(s.allow_neg, 1);
  EXPECT_EQ(s.report_name, "out");
  EXPECT_TRUE(std::filesystem::exists("out"));
}

TEST_F(CommandLineScan, ValuesThatAreNoNumberKeepTheSetting) {
  Settings s = parse({"seq", "-ppop", "-d4", "-dx", "-d", "-dxyz", "-b3", "-b", "-gabc", "-s9", "-s"});
  EXPECT_EQ(s.method, 4);
  EXPECT_EQ(s.nboot, 3);
  EXPECT_EQ(s.gamma, 1.0);
  EXPECT_EQ(s.seed, 9);
  EXPECT_EQ(s.use_dxy, 0);
}

TEST_F(CommandLineScan, ScanningSkipsWhiteSpaceAndStopsAtTheFirstNonDigit) {
  Settings s = parse({"seq", "-ppop", "-d 12abc", "-b+7x", "-g2.5e0z"});
  EXPECT_EQ(s.method, 12);
  EXPECT_EQ(s.nboot, 7);
  EXPECT_EQ(s.gamma, 2.5);
}

TEST_F(CommandLineScan, CodonPositions) {
  struct Case {
    std::vector<std::string> args;
    std::array<int, 3> codon;
  };
  const Case cases[] = {
      {{"-c1", "2", "seq", "-ppop"}, {1, 1, 0}},
      {{"-c", "1", "2", "seq", "-ppop"}, {1, 1, 0}},
      {{"-c3", "seq", "-ppop"}, {0, 0, 1}},
      {{"-c", "seq", "-ppop"}, {0, 0, 0}},
      {{"-c1", "-c2", "seq", "-ppop"}, {0, 1, 0}},
      {{"-c", "3x", "-ppop", "seq"}, {0, 0, 1}},
      {{"-c", "1", "seq", "2", "-ppop"}, {1, 0, 0}},  // the list ends at "seq"
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.args).codon, c.codon) << c.args[0] << " " << c.args[1];
}

TEST_F(CommandLineScan, CodonPositionOutsideOneToThreeIsRejected) {
  for (const char* bad : {"-c0", "-c12", "-c30"})
    EXPECT_GADRIN_ERROR(parse({"seq", "-ppop", bad}), Stream::err, "^invalid option\n$");
  // A following argument that begins with a digit 0..3 belongs to -c.
  EXPECT_GADRIN_ERROR(parse({"-c", "2", "123seq", "-ppop"}), Stream::err, "^invalid option\n$");
}

TEST_F(CommandLineScan, Verbosity) {
  EXPECT_EQ(parse({"seq", "-ppop"}).verbosity, 0);
  EXPECT_EQ(parse({"seq", "-ppop", "-u"}).verbosity, 1);
  EXPECT_EQ(parse({"seq", "-ppop", "-u2"}).verbosity, 2);
  // A level that does not read as a number keeps the one before.
  EXPECT_EQ(parse({"seq", "-ppop", "-u2", "-ux"}).verbosity, 2);
  EXPECT_EQ(parse({"seq", "-ppop", "-u", "-ux"}).verbosity, 1);
}

TEST_F(CommandLineScan, LastOfRepeatedFilesCounts) {
  std::fclose(std::fopen("seq2", "w"));
  Settings s = parse({"seq", "-ppop", "seq2", "-pseq", "-oa", "-ob"});
  EXPECT_EQ(s.seq_name, "seq2");
  EXPECT_EQ(s.pop_name, "seq");
  EXPECT_TRUE(std::filesystem::exists("a"));
  EXPECT_TRUE(std::filesystem::exists("b"));
}

TEST_F(CommandLineScan, SeedLimits) {
  EXPECT_EQ(parse({"seq", "-ppop", "-s2147428874"}).seed, 2147428874);
  EXPECT_EQ(parse({"seq", "-ppop", "-s-2147483647"}).seed, -2147483647);
  for (const char* bad : {"-s2147428875", "-s-2147483648", "-s99999999999"})
    EXPECT_GADRIN_ERROR(parse({"seq", "-ppop", bad}), Stream::err, "^invalid option\n$");
}

// The scan opens nothing: it lists the files in the order named, up to the
// argument where it stopped, and the program opens them before it reports
// the error, so an output named earlier is created as the scan meets it.
TEST_F(CommandLineScan, FilesAreListedInOrderUpToTheError) {
  using Role = NamedFile::Role;
  const gadrin::CommandLine line =
      scan({"-oout", "seq", "--table=t.tsv", "-ppop", "-d17", "--newick=never.nwk"});
  ASSERT_TRUE(line.error.has_value());
  EXPECT_EQ(line.error->message(), "invalid option\n");
  ASSERT_EQ(line.files.size(), 4u);
  const Role roles[] = {Role::report, Role::sequences, Role::table, Role::populations};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(line.files[k].role, roles[k]) << k;
  EXPECT_FALSE(std::filesystem::exists("out"));
  EXPECT_FALSE(std::filesystem::exists("t.tsv"));
  EXPECT_GADRIN_ERROR(parse({"-oout", "seq", "--table=t.tsv", "-ppop", "-d17", "--newick=n.nwk"}),
                      Stream::err, "^invalid option\n$");
  EXPECT_TRUE(std::filesystem::exists("out"));
  EXPECT_TRUE(std::filesystem::exists("t.tsv"));
  EXPECT_FALSE(std::filesystem::exists("n.nwk"));
}

TEST_F(CommandLineScan, HelpAndVersionEndTheScanWhereTheyStand) {
  const gadrin::CommandLine help = scan({"seq", "--help", "-d17"});
  EXPECT_EQ(help.action, gadrin::CommandLine::Action::help);
  EXPECT_FALSE(help.error.has_value());
  EXPECT_EQ(scan({"--version", "--bogus"}).action, gadrin::CommandLine::Action::version);
  EXPECT_EQ(scan({}).action, gadrin::CommandLine::Action::usage);
  // An error before them is the scan's end.
  EXPECT_TRUE(scan({"-d17", "--help"}).error.has_value());
}

// An unopenable input stops the program at its turn, before a later output
// is created.
TEST_F(CommandLineScan, AFileThatFailsStopsTheOpening) {
  EXPECT_GADRIN_ERROR(parse({"missing", "-ppop", "-olater"}), Stream::err,
                      "^Can't open input-file:missing\n$");
  EXPECT_FALSE(std::filesystem::exists("later"));
  EXPECT_GADRIN_ERROR(parse({"seq", "-ppop", "-oseq"}), Stream::err,
                      "^Output file seq is an input file\n$");
}

}  // namespace
}  // namespace gadrin

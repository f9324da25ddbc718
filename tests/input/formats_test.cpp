/*
 * Tests the reader for FASTA, PHYLIP, NEXUS and Clustal alignments. It covers format names and
 * their inverse, and detection of a format from the first non-blank line. It also covers parsing
 * into a RawAlignment of names and sequences, translation to the classic alphabet, megabase
 * inputs, and the one-line error each malformed text produces. Each group is a table of cases fed
 * to a parameterized test, named from the case's what through case_name. Every read goes through
 * read_formatted with the file name "aln", which prefixes each error message, and a flag choosing
 * the amino-acid alphabet.
 */
#include "input/formats.h"

#include "support/io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace gadrin {
namespace {

using namespace testing_support;

// --- names and detection ------------------------------------------------

TEST(FormatsNames, EveryFormatReadsBackItsName) {
  // Each of the five formats, classic included, must survive the round trip through its name.
  for (const Format f :
       {Format::classic, Format::fasta, Format::phylip, Format::nexus, Format::clustal})
    EXPECT_EQ(format_from_name(format_name(f)), f) << format_name(f);
  // Names match exactly: no upper case, short forms, file extensions or trailing blank, and the
  // empty name is rejected.
  for (const char* other : {"", "FASTA", "fas", "phylip ", "nex", "aln"})
    EXPECT_EQ(format_from_name(other), std::nullopt) << other;
}

struct DetectCase {
  const char* what;
  std::string text;
  Format format;
};

// Detection skips blank lines and a leading UTF-8 byte order mark, then judges one line. '>' as
// its first non-blank character means FASTA, and '#NEXUS' alone on the line, in any case, means
// NEXUS. An upper-case CLUSTAL prefix means Clustal, and exactly two unsigned positive integers
// mean PHYLIP. Anything else, and empty text, falls back to classic. Range is not checked here, so
// 99999999999 still reads as PHYLIP.
const DetectCase kDetectCases[] = {
    {"empty", "", Format::classic},
    {"blank lines only", "\n \t\r\n\n", Format::classic},
    {"fasta", ">a\nACGT\n", Format::fasta},
    {"fasta after blanks and a byte order mark", "\xEF\xBB\xBF\n  \t>a\nACGT\n", Format::fasta},
    {"nexus", "#NEXUS\nbegin data;", Format::nexus},
    {"nexus in lower case with blanks around", " #nexus \r\n", Format::nexus},
    {"nexus followed by more on its line", "#NEXUS begin data;\n", Format::classic},
    {"clustal with version", "CLUSTAL W (1.83) multiple sequence alignment\n", Format::clustal},
    {"clustal omega", "CLUSTAL O(1.2.4) multiple sequence alignment\n", Format::clustal},
    {"clustal alone", "\nCLUSTAL\n\na AC\n", Format::clustal},
    {"clustal in lower case", "clustal w\n", Format::classic},
    {"phylip", "3 100\na ACGT\n", Format::phylip},
    {"phylip with blanks and CRLF", "\t 3   100 \r\n", Format::phylip},
    {"phylip numbers too large for a count", "99999999999 1\n", Format::phylip},
    {"zero is not positive", "0 100\n", Format::classic},
    {"one number", "100\n", Format::classic},
    {"three numbers", "3 100 2\n", Format::classic},
    {"option letter after the numbers", "3 100 I\n", Format::classic},
    {"signed number", "+3 100\n", Format::classic},
    {"classic sequence line", "human ACGTACGT\n", Format::classic},
    {"greater-than after a name", "a >ACGT\n", Format::classic},
};

class FormatsDetect : public testing::TestWithParam<DetectCase> {};

// Only the opening decides the format; the rest need not be valid, as the truncated NEXUS and
// PHYLIP texts show.
TEST_P(FormatsDetect, FromTheFirstNonBlankLine) {
  EXPECT_EQ(detect_format(GetParam().text), GetParam().format);
}

// case_name turns each what into the test's name, so the descriptions in a table must stay
// distinct.
INSTANTIATE_TEST_SUITE_P(Texts, FormatsDetect, testing::ValuesIn(kDetectCases),
                         case_name<DetectCase>);

// --- reading ------------------------------------------------------------

struct ReadCase {
  const char* what;
  Format format;
  bool amino;
  // In the FASTA cases, the name is the first word after '>' and any blanks, and the rest of the
  // header is dropped. Sequence lines are joined with blanks, tabs and CR removed.
  std::string text;
  // Expected names and sequences in file order, after translation to the classic alphabet.
  std::vector<std::string> names, seqs;
};

// PHYLIP is read four ways. Strict takes the first ten characters as the name, trailing blanks
// dropped ('Mus mus   ' becomes 'Mus mus'); relaxed splits at the first blank. Either can be
// sequential or interleaved, with or without blank lines between blocks, and '.' copies the first
// sequence at that site. NEXUS honours bracket comments, nested ones too, and quoted names with
// doubled quotes. GAP and MISSING symbols become '-' and '?', MATCHCHAR copies the first sequence,
// NTAX may come from a TAXA block, and later DATA blocks are skipped. Clustal drops conservation
// lines and trailing position numbers.
const ReadCase kReadCases[] = {
    // FASTA
    {"fasta over several lines with blanks and CRLF", Format::fasta, false,
     ">a first\r\nAC GT\r\nAC\r\n\r\n>b\r\n ACGT\tAC\r\n", {"a", "b"}, {"ACGTAC", "ACGTAC"}},
    {"fasta with byte order mark and no final line feed", Format::fasta, false,
     "\xEF\xBB\xBF>a\nAC\n>b\nGT", {"a", "b"}, {"AC", "GT"}},
    {"fasta name after blanks, indented header", Format::fasta, false, ">  x y\nAC\n  >z\nGT\n",
     {"x", "z"}, {"AC", "GT"}},

    // PHYLIP, the four readings
    {"phylip relaxed sequential, one line each", Format::phylip, false,
     "  3   8 \nhuman ACGTACGT\nmouse  ACGT ACGA\n\nrat\tACGTTCGT\n\n\n",
     {"human", "mouse", "rat"}, {"ACGTACGT", "ACGTACGA", "ACGTTCGT"}},
    {"phylip relaxed sequential over lines", Format::phylip, false,
     "2 10\na ACGTA\nCGTAC\nb\nACGTACGTAA\n", {"a", "b"}, {"ACGTACGTAC", "ACGTACGTAA"}},
    {"phylip relaxed interleaved", Format::phylip, false, "2 8\n\na ACGT\nb ACGA\n\nACGT\nTTTT\n",
     {"a", "b"}, {"ACGTACGT", "ACGATTTT"}},
    {"phylip interleaved without blank lines between blocks", Format::phylip, false,
     "2 6\na AC\nb GG\nGT\nTT\nAC\nCA\n", {"a", "b"}, {"ACGTAC", "GGTTCA"}},
    {"phylip strict sequential", Format::phylip, false, "2 6\nHomo sapieACGTAC\nMus mus   ACGTAA\n",
     {"Homo sapie", "Mus mus"}, {"ACGTAC", "ACGTAA"}},
    {"phylip strict interleaved", Format::phylip, false,
     "2 8\nHomo sapieACGT\nMus mus   ACGA\n\nACGT\nTTTT\n", {"Homo sapie", "Mus mus"},
     {"ACGTACGT", "ACGATTTT"}},
    {"phylip dot copies the first sequence", Format::phylip, false,
     "3 4\na acg-\nb T.?.\nc ....\n", {"a", "b", "c"}, {"ACG-", "TC?-", "ACG-"}},

    // NEXUS
    {"nexus sequential with comments, quoted names and MATCHCHAR", Format::nexus, false,
     "#NEXUS\n"
     "[written by hand]\n"
     "begin data;\n"
     "  dimensions ntax=3 nchar=8;\n"
     "  format datatype=dna missing=? gap=- matchchar=.;\n"
     "  matrix\n"
     "    'Homo sapiens'  ACGTACGT   [first]\n"
     "    Pan_troglodytes AC..ac.A\n"
     "    'O''Brien'      ACGT\n"
     "                    AC-N\n"
     "  ;\n"
     "end;\n",
     {"Homo sapiens", "Pan_troglodytes", "O'Brien"}, {"ACGTACGT", "ACGTACGA", "ACGTAC-?"}},
    {"nexus interleaved characters block, NTAX from the taxa block", Format::nexus, false,
     "#nexus\n"
     "begin taxa; dimensions ntax=2; taxlabels a b; end;\n"
     "BEGIN CHARACTERS;\n"
     "  FORMAT INTERLEAVE DATATYPE=NUCLEOTIDE GAP=. SYMBOLS=\"A C G T\";\n"
     "  DIMENSIONS NCHAR=6;\n"
     "  MATRIX\n"
     "  a ACG [a [nested] comment]\n"
     "  b AC.\n"
     "\n"
     "  a TTU\n"
     "  b T-N\n"
     "  ;\n"
     "ENDBLOCK;\n"
     "BEGIN TREES; TREE t = (a,b); END;\n",
     {"a", "b"}, {"ACGTTT", "AC-T-?"}},
    {"nexus skips other blocks and later data blocks", Format::nexus, true,
     "#NEXUS\n"
     "BEGIN notes; TEXT 'not the END;' ; END;\n"
     "BEGIN DATA; DIMENSIONS NTAX=1 NCHAR=4; FORMAT DATATYPE=PROTEIN MISSING=x; MATRIX p mkvX; "
     "END;\n"
     "BEGIN DATA; DIMENSIONS NTAX=9; END;\n",
     {"p"}, {"MKV?"}},
    {"nexus interleave=no, sequential rows over lines", Format::nexus, false,
     "#NEXUS\nbegin data; dimensions ntax=2 nchar=6; format interleave=no;\nmatrix\n"
     "a\nACG\nTAC\nb ACGTAA;\nend;\n",
     {"a", "b"}, {"ACGTAC", "ACGTAA"}},

    // Clustal
    {"clustal with conservation lines and position numbers", Format::clustal, false,
     "CLUSTAL W (1.83) multiple sequence alignment\n"
     "\n"
     "\n"
     "human   ACGT-A 6\n"
     "mouse   ACGTTA 6\n"
     "        ****.*\n"
     "\n"
     "human   CC.G 10\n"
     "mouse   CCAG 10\n"
     "        ** *\n",
     {"human", "mouse"}, {"ACGT-ACC-G", "ACGTTACCAG"}},
    {"clustal alone, CRLF, no numbers", Format::clustal, false,
     "CLUSTAL\r\n\r\na AC\r\nb GT\r\n\r\na GG\r\nb TT\r\n", {"a", "b"}, {"ACGG", "GTTT"}},
};

class FormatsRead : public testing::TestWithParam<ReadCase> {};

TEST_P(FormatsRead, NamesAndSequences) {
  const ReadCase& c = GetParam();
  // amino chooses the alphabet the sequences are checked against; a NEXUS DATATYPE that disagrees
  // with it is an error, as the error table shows.
  const RawAlignment a = read_formatted(c.text, c.format, "aln", c.amino);
  EXPECT_EQ(a.names, c.names);
  EXPECT_EQ(a.seqs, c.seqs);
}

INSTANTIATE_TEST_SUITE_P(Texts, FormatsRead, testing::ValuesIn(kReadCases), case_name<ReadCase>);

// --- translation --------------------------------------------------------

struct TranslateCase {
  const char* what;
  bool amino;
  std::string in, out;
};

// Nucleotides are upper-cased, with U read as T; N, '?' and the IUPAC ambiguity codes become '?',
// and both '-' and '.' become '-'. For amino acids, X B Z J U O and '?' become '?', while '*'
// stays as a stop.
const TranslateCase kTranslateCases[] = {
    {"bases in lower case, U as T", false, "acgtuACGTU", "ACGTTACGTT"},
    {"N, ? and IUPAC codes as missing", false, "NnRYKMSWBDHVrykmswbdhv?",
     "???????????????????????"},
    {"gaps", false, "-.", "--"},
    {"residues in lower case", true, "acdefghiklmnpqrstvwy", "ACDEFGHIKLMNPQRSTVWY"},
    {"amino-acid unknown codes", true, "XBZJUOxbzjuo?", "?????????????"},
    {"gap and stop", true, "-.*", "--*"},
};

class FormatsTranslate : public testing::TestWithParam<TranslateCase> {};

TEST_P(FormatsTranslate, ToTheClassicAlphabet) {
  const TranslateCase& c = GetParam();
  // Each string is wrapped as a one-sequence FASTA file, so only the translation differs between
  // cases.
  const RawAlignment a = read_formatted(">s\n" + c.in + "\n", Format::fasta, "aln", c.amino);
  // ASSERT ends the case before seqs[0] is read if no sequence came back.
  ASSERT_EQ(a.seqs.size(), 1u);
  EXPECT_EQ(a.seqs[0], c.out);
}

INSTANTIATE_TEST_SUITE_P(Characters, FormatsTranslate, testing::ValuesIn(kTranslateCases),
                         case_name<TranslateCase>);

// Large inputs go through in linear time: one long line per sequence, and
// many short lines.
TEST(FormatsLarge, LongLinesAndManyLines) {
  std::string seq;
  // i * 7 % 4 runs 0, 3, 2, 1, so the million sites repeat ATGC.
  for (int i = 0; i < 1'000'000; ++i) seq += "ACGT"[i * 7 % 4];
  std::string wrapped;
  // The same sequence cut into 60-character lines: 16667 lines, the last holding 40 sites.
  for (std::size_t at = 0; at < seq.size(); at += 60) wrapped += seq.substr(at, 60) + "\n";
  // One text per format, each holding the sequence twice. FASTA pairs a single line with the
  // wrapped copy, and PHYLIP and Clustal use one line per sequence. NEXUS gives b its name on a
  // line of its own, followed by the wrapped rows.
  const std::string texts[] = {
      ">a\n" + seq + "\n>b\n" + wrapped,
      "2 1000000\na " + seq + "\nb " + seq + "\n",
      "#NEXUS\nbegin data; dimensions ntax=2 nchar=1000000; matrix\na " + seq + "\nb\n" +
          wrapped + ";\nend;\n",
      "CLUSTAL\n\na " + seq + "\nb " + seq + "\n",
  };
  // formats[k] must stay aligned with texts[k], in the same order as the loop below.
  const Format formats[] = {Format::fasta, Format::phylip, Format::nexus, Format::clustal};
  for (int k = 0; k < 4; ++k) {
    const RawAlignment a = read_formatted(texts[k], formats[k], "aln", false);
    // Both sequences must equal seq, whichever layout carried them.
    EXPECT_EQ(a.seqs, (std::vector<std::string>{seq, seq})) << format_name(formats[k]);
  }
}

// --- errors -------------------------------------------------------------

struct ErrorCase {
  const char* what;
  // format picks the reader; the last case shows classic is refused with a message of its own
  // rather than read.
  Format format;
  bool amino;
  std::string text;
  std::string message;  // without its line feed
};

const std::string kNexusData = "#NEXUS\nbegin data; dimensions ntax=2 nchar=4;\n";

const ErrorCase kErrorCases[] = {
    // FASTA
    {"fasta data before the first name", Format::fasta, false, "\nACGT\n>a\nACGT\n",
     "aln:2: sequence data before the first '>' line, expected '>NAME' first"},
    {"fasta empty name", Format::fasta, false, ">a\nAC\n> \t\r\nAC\n",
     "aln:3: empty name after '>', expected a name right after it"},
    {"fasta no sites", Format::fasta, false, ">a\n\n>b\nAC\n",
     "aln:1: sequence 'a' has no sites, expected at least one"},
    {"fasta empty text", Format::fasta, false, "\n\n",
     "aln: no sequence found, expected '>NAME' lines, each followed by sequence lines"},
    {"fasta different length", Format::fasta, false, ">a\nACGT\n>b\nACG\n",
     "aln:3: sequence 'b' has 3 sites, expected 4 as the first sequence 'a'"},
    {"fasta duplicate name", Format::fasta, false, ">a\nAC\n>b\nAC\n>a x\nGT\n",
     "aln:5: sequence name 'a' appears twice (first on line 1), expected unique names"},
    {"fasta name with a control byte", Format::fasta, false, ">a\x7f\nAC\n>a\x7f\nAC\n",
     "aln:3: sequence name 'a\\x7F' appears twice (first on line 1), expected unique names"},
    {"invalid nucleotide, on its line", Format::fasta, false, ">a\nACGT\nAXGT\n",
     "aln:3: invalid character 'X' in sequence 'a' at site 6 (nucleotide methods read A C G T U, "
     "N, ?, the IUPAC codes R Y K M S W B D H V and -)"},
    {"stop is no nucleotide", Format::fasta, false, ">a\nAC*\n",
     "aln:2: invalid character '*' in sequence 'a' at site 3 (nucleotide methods read A C G T U, "
     "N, ?, the IUPAC codes R Y K M S W B D H V and -)"},
    {"invalid residue", Format::fasta, true, ">p\nMK#\n",
     "aln:2: invalid character '#' in sequence 'p' at site 3 (amino-acid methods read A C D E F G "
     "H I K L M N P Q R S T V W Y, X ? B Z J U O as unknown, - and *)"},
    {"invalid byte shown in hex", Format::fasta, false, std::string(">a\nA\0\xE9", 6),
     "aln:2: invalid character '\\x00' in sequence 'a' at site 2 (nucleotide methods read A C G T "
     "U, N, ?, the IUPAC codes R Y K M S W B D H V and -)"},

    // PHYLIP
    {"phylip header not two numbers", Format::phylip, false, "3 x\na AC\n",
     "aln:1: expected a header of two positive integers: the numbers of sequences and of sites"},
    {"phylip header with zero", Format::phylip, false, "\n0 4\n",
     "aln:2: expected a header of two positive integers: the numbers of sequences and of sites"},
    {"phylip header number too large", Format::phylip, false, "3 2147483648\n",
     "aln:1: header number too large, expected at most 2147483647"},
    {"phylip no header", Format::phylip, false, "\n \n",
     "aln: no header line, expected two positive integers: the numbers of sequences and of sites"},
    {"phylip fewer sequences", Format::phylip, false, "3 4\na ACGT\nb ACGT\n",
     "aln: header says 3 sequences, the file holds 2"},
    {"phylip more sequences", Format::phylip, false, "2 4\na ACGT\nb ACGT\nc ACGT\n",
     "aln:4: header says 2 sequences of 4 sites, but more text follows the last of them"},
    {"phylip short sequence", Format::phylip, false, "3 5\na ACGTA\nb ACG\nc ACGTA\n",
     "aln:3: sequence 'b' has 3 sites, expected 5 (from the header)"},
    {"phylip long sequence", Format::phylip, false, "2 4\na ACGTA\nb ACGT\n",
     "aln:2: sequence 'a' has 5 sites, expected 4 (from the header)"},
    {"phylip short sequence over lines", Format::phylip, false, "2 8\na ACGT\nACG\nb ACGT\nACGT\n",
     "aln:3: sequence 'a' has 7 sites, expected 8 (from the header)"},
    {"phylip file ends inside a block", Format::phylip, false, "2 8\na ACGT\nb ACGT\n\nACGT\n",
     "aln:5: the file ends inside a block, expected a line for sequence 'b'"},
    {"phylip file ends after a block", Format::phylip, false, "2 8\na ACGT\nb ACGT\n",
     "aln:3: the file ends after 4 sites of every sequence, expected 8 (from the header)"},
    {"phylip interleaved, site too many in a middle block", Format::phylip, false,
     "3 6\na AC\nb AC\nc AC\n\nGT\nGTT\nGT\n\nAC\nAC\nAC\n",
     "aln:11: sequence 'b' has 7 sites, expected 6 (from the header)"},
    {"phylip interleaved block missing a line", Format::phylip, false,
     "3 6\na AC\nb AC\nc AC\n\nGT\nGT\n\nAC\nAC\nAC\n",
     "aln:7: block ends after 2 lines, expected 3, one per sequence (next 'c')"},
    {"phylip interleaved first block short", Format::phylip, false, "3 4\na AC\nb AC\n\nGT\nGT\n",
     "aln:3: header says 3 sequences, the first block holds 2"},
    {"phylip match character in the first sequence", Format::phylip, false, "2 3\na A.G\nb ACG\n",
     "aln:2: match character '.' in the first sequence 'a' at site 2, expected a character of its "
     "own (the match character copies the first sequence)"},
    {"phylip duplicate name", Format::phylip, false, "2 2\na AC\na GT\n",
     "aln:3: sequence name 'a' appears twice (first on line 2), expected unique names"},
    {"phylip interleaved invalid character, on its line", Format::phylip, false,
     "2 4\na AC\nb AC\nAX\nGT\n",
     "aln:4: invalid character 'X' in sequence 'a' at site 4 (nucleotide methods read A C G T U, "
     "N, ?, the IUPAC codes R Y K M S W B D H V and -)"},

    // NEXUS
    {"nexus without #NEXUS", Format::nexus, false, "begin data;\n",
     "aln:1: expected '#NEXUS' as the first line"},
    {"nexus without data block", Format::nexus, false, "#NEXUS\nbegin trees;\nend;\n",
     "aln: no DATA or CHARACTERS block, expected one holding the MATRIX"},
    {"nexus without matrix", Format::nexus, false,
     "#NEXUS\nbegin data; dimensions ntax=1 nchar=1; end;\n",
     "aln:2: the block has no MATRIX, expected one"},
    {"nexus ntax disagrees", Format::nexus, false,
     "#NEXUS\nbegin data; dimensions ntax=3 nchar=2;\nmatrix\na AC\nb AC\n;\nend;\n",
     "aln:3: NTAX=3 but MATRIX holds 2 sequences"},
    {"nexus ntax missing", Format::nexus, false,
     "#NEXUS\nbegin characters; dimensions nchar=2;\nmatrix a AC;\nend;\n",
     "aln:2: NTAX is missing, expected DIMENSIONS NTAX=... in this block or in a TAXA block"},
    {"nexus nchar missing", Format::nexus, false,
     "#NEXUS\nbegin data; dimensions ntax=1;\nmatrix a AC;\nend;\n",
     "aln:3: MATRIX before NCHAR is known, expected DIMENSIONS NCHAR=... before it"},
    {"nexus ntax not a number", Format::nexus, false,
     "#NEXUS\nbegin data; dimensions ntax=x nchar=2;\n",
     "aln:2: ntax=x, expected a positive integer"},
    {"nexus last row short", Format::nexus, false, kNexusData + "matrix\na ACGT\nb ACG\n;\nend;\n",
     "aln:5: sequence 'b' has 3 sites, expected NCHAR=4"},
    {"nexus row short before the next", Format::nexus, false,
     kNexusData + "matrix\na ACG\nb ACGT\n;\nend;\n",
     "aln:4: sequence 'a' has 3 sites, expected NCHAR=4"},
    {"nexus row long", Format::nexus, false, kNexusData + "matrix\na ACG TA\nb ACGT\n;\nend;\n",
     "aln:4: sequence 'a' has 5 sites, expected NCHAR=4"},
    {"nexus interleaved row long", Format::nexus, false,
     kNexusData + "format interleave;\nmatrix\na AC\nb AC\na GTA\nb GT\n;\nend;\n",
     "aln:7: sequence 'a' has 5 sites, expected NCHAR=4"},
    {"nexus matrix without semicolon", Format::nexus, false, kNexusData + "matrix\na ACGT\n",
     "aln:3: MATRIX has no closing ';', expected one after its last row (is the file truncated?)"},
    {"nexus block without end", Format::nexus, false,
     "#NEXUS\nbegin data; dimensions ntax=1 nchar=2; matrix a AC;\n",
     "aln:2: block 'data' has no END, expected 'END;' before the end of the file (is the file "
     "truncated?)"},
    {"nexus skipped block without end", Format::nexus, false,
     "#NEXUS\nbegin trees; tree t = (a,b);\n",
     "aln:2: block 'trees' has no END, expected 'END;' before the end of the file (is the file "
     "truncated?)"},
    {"nexus block without end before the next", Format::nexus, false,
     "#NEXUS\nbegin taxa; dimensions ntax=1;\nbegin data;\n",
     "aln:2: block 'taxa' has no END, expected 'END;' before the BEGIN on line 3"},
    {"nexus protein for a nucleotide method", Format::nexus, false,
     kNexusData + "format datatype=protein;\n",
     "aln:3: file holds protein (DATATYPE=PROTEIN) but the distance method is for nucleotides"},
    {"nexus dna for an amino-acid method", Format::nexus, true,
     kNexusData + "format datatype=dna;\n",
     "aln:3: file holds nucleotides (DATATYPE=DNA) but the distance method is for amino acids"},
    {"nexus unknown datatype", Format::nexus, false, kNexusData + "format datatype=standard;\n",
     "aln:3: DATATYPE=standard cannot be read, expected DNA, RNA, NUCLEOTIDE or PROTEIN"},
    {"nexus symbol of two characters", Format::nexus, false, kNexusData + "format missing=ab;\n",
     "aln:3: missing=ab, expected a single character"},
    {"nexus same symbol twice", Format::nexus, false, kNexusData + "format\ngap=?;\n",
     "aln:3: the same symbol stands for two of GAP, MISSING and MATCHCHAR, expected three "
     "different symbols"},
    {"nexus interleave value", Format::nexus, false, kNexusData + "format interleave=maybe;\n",
     "aln:3: INTERLEAVE=maybe, expected YES or NO"},
    {"nexus transpose", Format::nexus, false, kNexusData + "format transpose;\n",
     "aln:3: FORMAT transpose cannot be read, expected a MATRIX of rows 'name characters'"},
    {"nexus format after the matrix", Format::nexus, false,
     kNexusData + "matrix\na ACGT\nb ACGT\n; format gap=~;\n",
     "aln:6: FORMAT after the MATRIX, expected it before"},
    {"nexus second matrix", Format::nexus, false, kNexusData + "matrix\na ACGT\nb ACGT;\nmatrix\n",
     "aln:6: a second MATRIX, expected one per block"},
    {"nexus dot without matchchar", Format::nexus, false,
     kNexusData + "matrix\na ACGT\nb AC.T\n;\nend;\n",
     "aln:5: invalid character '.' in sequence 'b' at site 3 (nucleotide methods read A C G T U, "
     "N, ?, the IUPAC codes R Y K M S W B D H V and -)"},
    {"nexus empty quoted name", Format::nexus, false, kNexusData + "matrix\n'' ACGT\n",
     "aln:4: empty sequence name in the MATRIX, expected a name"},
    {"nexus equals sign for a name", Format::nexus, false, kNexusData + "matrix\n= ACGT\n",
     "aln:4: '=' in the MATRIX, expected a sequence name"},
    {"nexus interleaved names out of order", Format::nexus, false,
     kNexusData + "format interleave;\nmatrix\na AC\nb AC\nb GT\na GT\n;\nend;\n",
     "aln:7: sequence 'b' where the first block has 'a', expected the names in the order of the "
     "first block"},
    {"nexus interleaved duplicate in the first block", Format::nexus, false,
     "#NEXUS\nbegin data; dimensions ntax=3 nchar=4; format interleave;\nmatrix\n"
     "a AC\nb AC\na GT\n",
     "aln:6: sequence name 'a' appears twice (first on line 4) within the first 3 rows (NTAX), "
     "expected unique names"},
    {"nexus interleaved matrix ends inside a block", Format::nexus, false,
     kNexusData + "format interleave;\nmatrix\na AC\nb AC\na GT\n;\nend;\n",
     "aln:7: the MATRIX ends inside a block, expected a row for sequence 'b'"},
    {"nexus sequential duplicate name", Format::nexus, false,
     kNexusData + "matrix\na ACGT\na ACGT\n;\nend;\n",
     "aln:5: sequence name 'a' appears twice (first on line 4), expected unique names"},
    {"nexus comment never closed", Format::nexus, false, "#NEXUS\n[ comment\nbegin data;\n",
     "aln:2: comment never closed, expected ']'"},
    {"nexus quote never closed", Format::nexus, false, kNexusData + "matrix\n'a ACGT;\nend;\n",
     "aln:4: quoted text never closed, expected a closing quote"},
    {"nexus matchchar in the first sequence", Format::nexus, false,
     kNexusData + "format matchchar=.;\nmatrix\na AC.T\nb ACGT\n;\nend;\n",
     "aln:5: match character '.' in the first sequence 'a' at site 3, expected a character of its "
     "own (the match character copies the first sequence)"},

    // Clustal
    {"clustal without header", Format::clustal, false, "a ACGT\n",
     "aln:1: expected a first line starting with CLUSTAL"},
    {"clustal empty", Format::clustal, false, "",
     "aln: empty file, expected a first line starting with CLUSTAL"},
    {"clustal header only", Format::clustal, false, "CLUSTAL W\n\n        \n",
     "aln: no sequence found after the CLUSTAL line, expected blocks of lines 'NAME characters'"},
    {"clustal names out of order", Format::clustal, false, "CLUSTAL\n\na AC\nb AC\n\nb GT\na GT\n",
     "aln:6: sequence 'b' where the first block has 'a', expected the names in the order of the "
     "first block"},
    {"clustal more names in a later block", Format::clustal, false,
     "CLUSTAL\n\na AC\nb AC\n\na GT\nb GT\nc GT\n",
     "aln:8: sequence 'c' beyond the 2 sequences of the first block, expected a blank line before "
     "the next block"},
    {"clustal fewer names in a later block", Format::clustal, false,
     "CLUSTAL\n\na AC\nb AC\n\na GT\n  **\n\n",
     "aln:6: block holds 1 of the 2 sequences of the first block, expected 'b' next"},
    {"clustal different length", Format::clustal, false, "CLUSTAL\n\na ACGT\nb ACG\n",
     "aln:4: sequence 'b' has 3 sites, expected 4 as the first sequence 'a'"},
    {"clustal duplicate name", Format::clustal, false, "CLUSTAL\n\na AC\nb AC\na AC\n",
     "aln:5: sequence name 'a' appears twice (first on line 3), expected unique names"},

    {"classic is read elsewhere", Format::classic, false, "a ACGT\n",
     "aln: the classic format is not read here, expected FASTA, PHYLIP, NEXUS or Clustal"},
};

class FormatsError : public testing::TestWithParam<ErrorCase> {};

TEST_P(FormatsError, OneLineOnStandardError) {
  const ErrorCase& c = GetParam();
  // program_output sets failed, and the case expects it true, so printing the message without
  // failing does not pass.
  bool failed = false;
  // The alignment is discarded; only what reaches standard error, exactly the message and one line
  // feed, and the failure are checked.
  EXPECT_EQ(testing_support::program_output(
                stderr, [&] { (void)read_formatted(c.text, c.format, "aln", c.amino); }, &failed),
            c.message + "\n");
  EXPECT_TRUE(failed);
}

INSTANTIATE_TEST_SUITE_P(Texts, FormatsError, testing::ValuesIn(kErrorCases),
                         case_name<ErrorCase>);

}  // namespace
}  // namespace gadrin

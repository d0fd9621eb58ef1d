/*
 * Checks the path from raw CSV text to values: text is cut into lines, a line into cells, and a
 * cell is read by position as a number or as trimmed text. CsvCells, which is refilled line after
 * line, is held to the results of splitCsvRow, which gives each row its own strings. The last
 * tests cover the header side, where ColumnResolver turns names into column positions and
 * matchedColumnNames turns positions back into header names. An absent position, or one past the
 * row, gives no value on either side.
 */
#include "core/features/session_import/domain/import_csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/features/session_import/domain/column_resolver.h"

namespace quorvane::session_import {
namespace {

using Lines = std::vector<std::string_view>;

// A break closes a line rather than opening one, so a final break adds no empty line, while an
// empty line between two breaks is kept. In a\r\r\nb the first \r ends a, and the \r\n after it is
// one break that ends an empty line.
TEST(ImportCsvTest, SplitLinesAtEveryKindOfLineEnd) {
  EXPECT_EQ(splitLines("a\nb\r\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines("a\n"), (Lines{"a"}));
  EXPECT_EQ(splitLines("a\r\n"), (Lines{"a"}));
  EXPECT_EQ(splitLines("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(splitLines("\n"), (Lines{""}));
  EXPECT_EQ(splitLines(""), Lines{});
  EXPECT_EQ(splitLines("a\r\r\nb"), (Lines{"a", "", "b"}));
}

// Blank means white space alone, and a no-break space or a byte order mark counts as white space
// here. Lines that are kept are not trimmed: the x comes back with the space after it.
TEST(ImportCsvTest, NonBlankLinesEndAtEitherBreakAndSkipBlankOnes) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"", {}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\r\nb", {"a", "b"}},
      {"a\n\r\nb", {"a", "b"}},
      {"a,1\rb,2\nc,3\r\n", {"a,1", "b,2", "c,3"}},
      {" \t\n\xC2\xA0\r\n\xEF\xBB\xBF\nx \n", {"x "}},
      {"\n\n\r\r", {}},
      // Lines ended by "\r" alone before and after a "\n" far on.
      {"a\rb\r\rc\nd\re\r\nf", {"a", "b", "c", "d", "e", "f"}},
      {"a\rb\rc\rd\n", {"a", "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    NonBlankLines reader(c.text);
    EXPECT_EQ(reader.countRemaining(), c.lines.size()) << c.text;
    while (const auto line = reader.next()) {
      lines.emplace_back(*line);
      // A copy taken part-way goes on from the same place.
      EXPECT_EQ(reader.countRemaining(), c.lines.size() - lines.size()) << c.text;
    }
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(ImportCsvTest, SplitLinesCutsToTheHeadLimitFirst) {
  const std::string line(30, 'x');
  EXPECT_EQ(splitLines(line, 10), (Lines{std::string_view(line).substr(0, 10)}));
  // The cut comes before the split: the first four characters are ab, the break and c, so the
  // second line is c alone and ef is not reached.
  EXPECT_EQ(splitLines("ab\ncd\nef", 4), (Lines{"ab", "c"}));
  // The limit counts characters, and never splits one: "é" is one, "😀" two (a surrogate pair).
  EXPECT_EQ(splitLines("\xC3\xA9\xC3\xA9x", 2), (Lines{"\xC3\xA9\xC3\xA9"}));
  EXPECT_EQ(splitLines("a\xF0\x9F\x98\x80", 2), (Lines{"a"}));
}

TEST(ImportCsvTest, SplitCsvRowQuotingAndTrimming) {
  struct Case {
    std::string line;
    CsvRow cells;
  };
  // An empty line is one empty cell, and a comma at the end opens one more. Inside quotes a
  // doubled quote stands for one quote and a comma is plain text. A quote that is not closed runs
  // to the end of the line, so the comma after it stays in the cell.
  const Case cases[] = {
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"\"say \"\"hi\"\" \"\"there\"\"\"", {"say \"hi\" \"there\""}},
      {"a, b ,  ", {"a", "b", ""}},
      {"", {""}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"ab\"c,d\"e,f", {"abc,de", "f"}},  // a quote inside a cell opens a quoted stretch there
      {"\"  padded  \",x", {"padded", "x"}},  // quotes do not protect white space
      {"\"unterminated,x", {"unterminated,x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCsvRow(c.line), c.cells) << c.line;
}

TEST(ImportCsvTest, CellDoubleReadsOnlyFiniteDecimalNumbers) {
  // The cells are given directly, not split from a line, so 1,5 is one cell and is refused for its
  // comma. 1e400 is too large for a double and gives no value, while 1e-400 is too small for one
  // and reads as 0.
  const CsvRow row{"1e3", "NaN", "Infinity", "12abc", "", " 4.5 ", "-0.25", "+7", ".5", "5.", "1e400",
                   "1e-400", "0x10", "1,5", "e5", "1e", "--1", "-inf", "1.5E-2"};
  struct Case {
    int position;
    std::optional<double> value;
  };
  const Case cases[] = {{0, 1000.0}, {1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}, {4, std::nullopt},
                        {5, 4.5},    {6, -0.25},        {7, 7.0},          {8, 0.5},          {9, 5.0},
                        {10, std::nullopt}, {11, 0.0},  {12, std::nullopt}, {13, std::nullopt}, {14, std::nullopt},
                        {15, std::nullopt}, {16, std::nullopt}, {17, std::nullopt}, {18, 0.015}};
  for (const auto& c : cases) EXPECT_EQ(cellDouble(row, c.position), c.value) << row[static_cast<size_t>(c.position)];
  EXPECT_FALSE(cellDouble(row, std::nullopt));
  EXPECT_FALSE(cellDouble(row, -1));
  EXPECT_FALSE(cellDouble(row, static_cast<int>(row.size())));
}

TEST(ImportCsvTest, CellStringIsTrimmedAndNeverBlank) {
  const CsvRow row{"  Spa  ", "   ", "x"};
  EXPECT_EQ(cellString(row, 0), "Spa");
  EXPECT_FALSE(cellString(row, 1));
  EXPECT_FALSE(cellString(row, 3));
  EXPECT_FALSE(cellString(row, -2));
  EXPECT_FALSE(cellString(row, std::nullopt));
}

// One row of views reused over every line, as the parsers use it: a quoted line's cells live in the row,
// a plain line's point into the line, and neither may outlast the next split.
TEST(ImportCsvTest, CsvCellsGiveTheCellsOfSplitCsvRowFromLineToLine) {
  // The cell count goes up and down from line to line (3, 5, 2, 1 and so on, to 13 at the end),
  // with quoted lines between plain ones, so a cell left over from an earlier line would show.
  const std::vector<std::string> lines{
      "a,\"b,c\",d",
      "1.5, 2 ,\t3\t,,",
      "\"say \"\"hi\"\"\",x",
      "",
      "\xC2\xA0" "7\xC2\xA0,\xEF\xBB\xBF" "8, \xC3\xA9 ",
      ",",
      "ab\"c,d\"e,f",
      "only",
      "\"unterminated,x",
      "1700000000.040,1,52.0000001,-1.0000002,27.778,100.0,359.99,0.100,0.200,12,25,4000,90",
  };
  CsvCells cells;
  for (const auto& line : lines) {
    cells.splitCsv(line);
    EXPECT_EQ(cells.toRow(), splitCsvRow(line)) << line;
  }
}

TEST(ImportCsvTest, CsvCellsSplitOnWhitespaceRuns) {
  struct Case {
    std::string line;
    CsvRow cells;
  };
  // A blank line gives no cells here, unlike the comma split, where an empty line is one empty
  // cell.
  const Case cases[] = {
      {"a  b\tc", {"a", "b", "c"}},
      {"  12.5 \t -3 ", {"12.5", "-3"}},
      {"", {}},
      {" \t ", {}},
      {"x\xC2\xA0 y", {"x", "y"}},  // a no-break space is no cut, but is trimmed off the cell
  };
  CsvCells cells;
  for (const auto& c : cases) {
    cells.splitOnWhitespace(c.line);
    EXPECT_EQ(cells.toRow(), c.cells) << c.line;
  }
}

TEST(ImportCsvTest, CellsOfViewsReadAsCellsOfStrings) {
  const std::string line =
      "1e3,NaN,12abc,, 4.5 ,-0.25,+7,.5,5.,1e400,1e-400,0x10,\"1,5\",e5,--1,1.5E-2, Spa ,\xC2\xA0" "9";
  const CsvRow row = splitCsvRow(line);
  CsvCells cells;
  cells.splitCsv(line);
  ASSERT_EQ(cells.size(), row.size());
  // Starts one position before the row and ends one past it, so the range checks are compared too.
  for (int position = -1; position <= static_cast<int>(row.size()); ++position) {
    EXPECT_EQ(cellDouble(cells, position), cellDouble(row, position)) << position;
    const auto text = cellText(cells, position);
    EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, cellString(row, position)) << position;
  }
  EXPECT_EQ(cellDouble(cells, 16), std::nullopt);
  EXPECT_EQ(cellText(cells, 16), "Spa");
  EXPECT_EQ(cellDouble(cells, 17), 9.0);
  EXPECT_FALSE(cellDouble(cells, std::nullopt));
  EXPECT_FALSE(cellText(cells, 3));
}

TEST(ImportCsvTest, MatchedColumnNamesKeepsKeysWithARealHeader) {
  // The keys left out are throttle_plate, which has no position, brake, whose header is blank, and
  // coolant, whose position 9 lies past the four columns.
  const CsvRow header{"Time", " Engine RPM ", "  ", "Gear"};
  const auto names = matchedColumnNames(
      header, {{"rpm", 1}, {"throttle_plate", std::nullopt}, {"brake", 2}, {"gear", 3}, {"coolant", 9}});
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"rpm", "Engine RPM"}, {"gear", "Gear"}}));
}

TEST(ColumnResolverTest, ExactAndContainsFollowTheirPrecedence) {
  const ColumnResolver resolver({"Lat", "Latitude (deg)", "latitude", " Speed ", "SPEED", "Speed (km/h)"});
  EXPECT_EQ(resolver.exact({"latitude"}), 2);
  EXPECT_EQ(resolver.contains({"latitude"}), 1);
  EXPECT_EQ(resolver.exact({"speed"}), 3);  // both normalise to speed: the first counts
  EXPECT_EQ(resolver.exact({"missing", "LAT"}), 0);
  EXPECT_EQ(resolver.exact({"lat", "latitude"}), 0);  // earlier names win whatever the column order
  // A header must contain all the parts, in whatever order: no column has mph, but Speed (km/h)
  // has both parts asked for next.
  EXPECT_FALSE(resolver.contains({"speed", "mph"}));
  EXPECT_EQ(resolver.contains({"km/h", "speed"}), 5);
  EXPECT_FALSE(resolver.exact({"longitude"}));
  EXPECT_EQ(resolver.headers().size(), 6u);
}

TEST(ColumnResolverTest, NormalisesLatinLettersAndOddWhiteSpace) {
  const ColumnResolver resolver({"\xC3\x96LTEMP", "\xC2\xA0Speed\t"});
  EXPECT_EQ(resolver.exact({"\xC3\xB6ltemp"}), 0);
  EXPECT_EQ(resolver.exact({"speed"}), 1);
}

}  // namespace
}  // namespace quorvane::session_import

#include "core/features/session/data/csv_line_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <stdexcept>

#include "core/features/session/data/csv_column_cells.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

struct Recorded {
  bool headerCalled = false;
  std::vector<std::string> header;
  size_t capacityHint = 0;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const Recorded&) const = default;
};

// Keeps every line it is given, so a test can compare what the reader saw.
struct RecordingDecoder {
  Recorded recorded;
  void header(std::vector<std::string> names, size_t hint) {
    recorded.headerCalled = true;
    recorded.header = std::move(names);
    recorded.capacityHint = hint;
  }
  void row(const CsvCells& cells) {
    std::vector<std::string> row;
    for (size_t i = 0; i < cells.count(); ++i) row.emplace_back(cells.raw(i));
    recorded.rows.push_back(std::move(row));
  }
  Recorded finish() { return recorded; }
};

Recorded decodeInChunks(std::string_view bytes, std::vector<size_t> cuts, bool dropTorn = false) {
  RecordingDecoder decoder;
  CsvLineCount count;
  size_t start = 0;
  cuts.push_back(bytes.size());
  for (size_t cut : cuts) {
    count.add(std::span<const char>(bytes.data() + start, cut - start));
    start = cut;
  }
  CsvLineReader reader(decoder, count.expectedLines(), dropTorn && count.lastLineTorn());
  start = 0;
  for (size_t cut : cuts) {
    reader.add(std::span<const char>(bytes.data() + start, cut - start));
    start = cut;
  }
  return reader.close();
}

Recorded decodeWhole(std::string_view bytes, bool dropTorn = false) {
  RecordingDecoder decoder;
  return decodeCsvBytes(std::span<const char>(bytes.data(), bytes.size()), decoder, dropTorn);
}

TEST(CsvLineReaderTest, LineEndsGiveTheSameRowsAtEveryChunkSplit) {
  const Recorded expected = decodeWhole("a,b\n1,2\n\n3,,4\n");
  ASSERT_EQ(expected.rows.size(), 3u);
  EXPECT_EQ(expected.header, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(expected.rows[1], (std::vector<std::string>{""}));
  EXPECT_EQ(expected.rows[2], (std::vector<std::string>{"3", "", "4"}));
  EXPECT_EQ(expected.capacityHint, 3u);
  for (std::string_view input : {"a,b\n1,2\n\n3,,4\n", "a,b\r1,2\r\r3,,4\r", "a,b\r\n1,2\r\n\r\n3,,4\r\n",
                                 "a,b\r\n1,2\n\r3,,4"}) {
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      EXPECT_EQ(decodeInChunks(input, {cut}), expected) << "split at " << cut << " of " << input;
      for (size_t second = cut; second <= input.size(); ++second) {
        ASSERT_EQ(decodeInChunks(input, {cut, second}), expected) << cut << "," << second;
      }
    }
  }
}

TEST(CsvLineReaderTest, LongLinesGiveTheirCellsAtEveryCommaAndLineEndPosition) {
  // Lines of 1 to 40 bytes, commas and line ends falling at every place in a sixteen-byte block, read
  // whole and cut anywhere; LF-only input (the one-pass path) must give what CR LF input gives.
  std::mt19937 random(5);
  std::string lf = "h1,h2\n";
  std::vector<std::vector<std::string>> expected;
  for (int length = 0; length <= 40; ++length) {
    for (int round = 0; round < 3; ++round) {
      std::string line;
      for (int i = 0; i < length; ++i) line += random() % 4 == 0 ? ',' : static_cast<char>('a' + random() % 26);
      lf += line + "\n";
      std::vector<std::string> cells;
      size_t start = 0;
      for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
        cells.push_back(line.substr(start, comma - start));
      }
      cells.push_back(line.substr(start));
      expected.push_back(std::move(cells));
    }
  }
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Recorded whole = decodeWhole(lf);
  EXPECT_EQ(whole.rows, expected);
  EXPECT_EQ(decodeWhole(crlf), whole);
  for (size_t cut = 0; cut <= lf.size(); ++cut) ASSERT_EQ(decodeInChunks(lf, {cut}), whole) << cut;
  // A last line without its LF is carried to the close.
  const std::string torn = lf + "tail,of,a,line,longer,than,sixteen";
  EXPECT_EQ(decodeWhole(torn).rows.back().size(), 7u);
  EXPECT_EQ(decodeWhole(torn, true).rows, whole.rows);
}

TEST(CsvLineReaderTest, DenseCommasAndLinesOfManyCellsGiveEveryCell) {
  // Sixteen-byte blocks holding from none to sixteen commas, and lines of hundreds of cells (beyond the room
  // the cells start with), read by both splitters.
  const std::vector<std::string> lines = {
      std::string(16, ','),
      std::string(15, ',') + "x",
      "a" + std::string(31, ','),
      std::string(700, ','),
      [] {
        std::string line;
        for (int i = 0; i < 400; ++i) line += std::to_string(i % 10) + (i % 7 == 0 ? ",," : ",");
        return line + "end";
      }(),
      [] {
        std::string line;
        for (int i = 0; i < 64; ++i) line += std::string(static_cast<std::size_t>(i % 17), ',') + "ab";
        return line;
      }(),
  };
  std::string file = "h\n";
  std::vector<std::vector<std::string>> expected;
  for (const std::string& line : lines) {
    file += line + "\n";
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
      cells.push_back(line.substr(start, comma - start));
    }
    cells.push_back(line.substr(start));
    expected.push_back(cells);
    CsvCells split;
    split.split(line);
    ASSERT_EQ(split.count(), cells.size()) << line;
    for (size_t i = 0; i < cells.size(); ++i) ASSERT_EQ(split.raw(i), cells[i]) << line << " cell " << i;
    EXPECT_EQ(split.raw(cells.size()), "");
  }
  EXPECT_EQ(decodeWhole(file).rows, expected);
  std::string crlf;
  for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(decodeWhole(crlf).rows, expected);
}

TEST(CsvLineReaderTest, CountsLineEnds) {
  const std::pair<std::string_view, size_t> cases[] = {
      {"", 0}, {"a", 1}, {"a\n", 1}, {"a\r\n", 1}, {"a\r", 1}, {"a\n\r", 2}, {"a\r\r\n", 2}, {"a\nb", 2},
  };
  for (const auto& [bytes, lines] : cases) {
    CsvLineCount count;
    count.add(std::span<const char>(bytes.data(), bytes.size()));
    EXPECT_EQ(count.expectedLines(), lines) << bytes;
  }
  // Long LF-only input, counted sixteen bytes at a time, with a tail.
  for (size_t lines : {1u, 15u, 16u, 17u, 100u, 1000u}) {
    const std::string bytes(lines * 7, '\n');
    CsvLineCount count;
    count.add(std::span<const char>(bytes.data(), bytes.size()));
    EXPECT_EQ(count.expectedLines(), lines * 7) << lines;
  }
  // The LF of a CR LF split between two chunks is not counted again.
  CsvLineCount split;
  split.add(std::span<const char>("a\r", 2));
  split.add(std::span<const char>("\nb\n", 3));
  EXPECT_EQ(split.expectedLines(), 2u);
}

TEST(CsvLineReaderTest, TornLastLine) {
  EXPECT_EQ(decodeWhole("h\n1\n2", true).rows.size(), 1u);
  EXPECT_EQ(decodeWhole("h\n1\n2", false).rows.size(), 2u);
  EXPECT_EQ(decodeWhole("h\n1\n2\n", true).rows.size(), 2u);
  EXPECT_EQ(decodeWhole("h\r1\r2\r", true).rows.size(), 1u);  // ending in CR alone counts as torn
  const Recorded onlyHeader = decodeWhole("h", true);         // the torn line is the header itself
  EXPECT_FALSE(onlyHeader.headerCalled);
  EXPECT_EQ(decodeInChunks("h\n1\n22", {5}, true).rows.size(), 1u);
}

TEST(CsvLineReaderTest, EmptyInputHeaderOnlyAndByteOrderMark) {
  const Recorded empty = decodeWhole("");
  EXPECT_FALSE(empty.headerCalled);
  EXPECT_TRUE(empty.rows.empty());
  const Recorded emptyHeader = decodeWhole("\n");
  EXPECT_TRUE(emptyHeader.headerCalled);
  EXPECT_EQ(emptyHeader.header, (std::vector<std::string>{""}));
  EXPECT_TRUE(decodeWhole("a,b\n").rows.empty());
  const Recorded bom = decodeInChunks("\xEF\xBB\xBF" "elapsedMs,x\n1,2\n", {1});
  EXPECT_EQ(bom.header, (std::vector<std::string>{"elapsedMs", "x"}));
  const Recorded badUtf8 = decodeWhole("a\xFF,b\n");
  EXPECT_EQ(badUtf8.header[0], "a\xEF\xBF\xBD");
}

TEST(CsvLineReaderTest, FileAndBytesGiveTheSameLines) {
  testing::TempHome home;
  std::string content = "h1,h2\r\n";
  for (int i = 0; i < 50000; ++i) content += std::to_string(i) + "," + std::to_string(i * 3) + (i % 2 ? "\r\n" : "\n");
  const auto path = home.path() / "lines.csv";
  std::ofstream(path, std::ios::binary) << content;
  RecordingDecoder fileDecoder;
  const Recorded fromFile = decodeCsvFile(path, fileDecoder);
  EXPECT_EQ(fromFile, decodeWhole(content));
  EXPECT_EQ(fromFile.rows.size(), 50000u);
  EXPECT_EQ(fromFile.capacityHint, 50000u);
  RecordingDecoder missing;
  EXPECT_THROW(decodeCsvFile(path / "nope", missing), std::system_error);
}

// The header and piece `index`'s rows, decoded as a worker decodes its piece.
Recorded decodePiece(const CsvPieces& cut, size_t index, bool dropTorn = false) {
  RecordingDecoder decoder;
  return decodeCsvPiece(cut, index, decoder, dropTorn);
}

CsvPieces cutAt(std::string_view bytes, std::vector<size_t> offsets) {
  return cutCsvLines(std::span<const char>(bytes.data(), bytes.size()), std::move(offsets));
}

TEST(CsvPiecesTest, PiecesDecodeToTheWholeBuffersRowsWhereverTheyAreCut) {
  // Cuts asked for inside a quoted cell, between the CR and LF of a line end, inside the header, at the very
  // end; files with and without their last line end, with blank lines and a byte-order mark.
  const std::string_view inputs[] = {
      "a,b\n1,\"x,y\"\n\n3,,4\n5,6\n",
      "a,b\r\n1,\"x\r\n2,y\"\r\n\r\n3,4\r\n",
      "a,b\r1,2\r\r3,4\r5",
      "\xEF\xBB\xBF" "a,b\n1,2\n3,4",
      "a,b\r\n1,2\n\r3,4\r\n",
  };
  for (std::string_view input : inputs) {
    for (bool dropTorn : {false, true}) {
      const Recorded whole = decodeWhole(input, dropTorn);
      for (size_t first = 0; first <= input.size(); ++first) {
        for (size_t second = first; second <= input.size(); ++second) {
          const CsvPieces cut = cutAt(input, {second, first});
          Recorded joined;
          size_t bytes = cut.header.size();
          for (size_t i = 0; i < cut.pieces.size(); ++i) {
            const Recorded piece = decodePiece(cut, i, dropTorn);
            EXPECT_EQ(piece.header, whole.header);
            joined.rows.insert(joined.rows.end(), piece.rows.begin(), piece.rows.end());
            joined.capacityHint += piece.capacityHint;
            bytes += cut.pieces[i].size();
            // Every piece but the last is whole lines: it ends with a line end that its successor does not
            // continue.
            if (i + 1 < cut.pieces.size()) {
              ASSERT_FALSE(cut.pieces[i].empty());
              const char last = cut.pieces[i].back();
              ASSERT_TRUE(last == '\n' || (last == '\r' && cut.pieces[i + 1].front() != '\n')) << first << "," << second;
            }
          }
          ASSERT_EQ(bytes, input.size());
          ASSERT_EQ(joined.rows, whole.rows) << "cuts " << first << "," << second << " of " << input;
          EXPECT_EQ(joined.capacityHint, whole.capacityHint) << "cuts " << first << "," << second << " of " << input;
        }
      }
    }
  }
}

TEST(CsvPiecesTest, EvenCutsOfShortBuffers) {
  // A header alone, or nothing at all, is one piece with no rows.
  for (std::string_view input : {"", "a,b", "a,b\n", "a,b\r\n"}) {
    const CsvPieces cut = cutCsvLinesEvenly(std::span<const char>(input.data(), input.size()), 4);
    ASSERT_EQ(cut.pieces.size(), 1u) << input;
    EXPECT_TRUE(cut.pieces.front().empty()) << input;
    EXPECT_EQ(cut.header.size(), input.size());
  }
  // Never more pieces than lines.
  const std::string_view twoRows = "h\n1\n2\n";
  EXPECT_EQ(cutCsvLinesEvenly(std::span<const char>(twoRows.data(), twoRows.size()), 8).pieces.size(), 2u);
}

TEST(CsvCellsTest, Integers) {
  const std::pair<std::string_view, std::optional<int64_t>> cases[] = {
      {"0", 0},
      {"-12", -12},
      {"123456789012345678", 123456789012345678},
      {"9000000000000000000", 9000000000000000000},
      {"-9223372036854775808", INT64_MIN},
      {"9999999999999999999", std::nullopt},
      {"+7", 7},
      {" 8 ", 8},
      {"-", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseCsvInteger(text), expected) << text;
}

TEST(CsvCellsTest, Decimals) {
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"12.000", 12.0},
      {"-0.500", -0.5},
      {"51.0", 51.0},
      {"-0.1285413", -0.1285413},
      {"0.1", 0.1},
      {"123456789.012345", 123456789.012345},
      {"1234567890.1234567", 1234567890.1234567},
      {"42", 42.0},
      {"1e-7", 1e-7},
      {"2.5E10", 2.5e10},
      {".5", 0.5},
      {"+1", 1.0},
      {" 3.25 ", 3.25},
      {"Infinity", INFINITY},
      {"-Infinity", -INFINITY},
      {"1e999", INFINITY},
      {"1e-999", 0.0},
      {"inf", std::nullopt},
      {"abc", std::nullopt},
      {"1.2.3", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseCsvDecimal(text), expected) << text;
  EXPECT_TRUE(std::isnan(*parseCsvDecimal("NaN")));
  const double negativeZero = *parseCsvDecimal("-0");
  EXPECT_EQ(negativeZero, 0.0);
  EXPECT_TRUE(std::signbit(negativeZero));
  EXPECT_TRUE(std::signbit(*parseCsvDecimal("-0.000")));
  // The direct path agrees with the general parser on every form it takes.
  for (std::string_view text : {"0.3", "77.777", "-113.000001", "999999999999999", "0.000000000000001"}) {
    EXPECT_EQ(parseCsvDecimal(text), std::stod(std::string(text))) << text;
  }
}

TEST(CsvCellsTest, LongIntegersReadEightDigitsAtATime) {
  // Every length the direct path takes, each digit string also with a sign.
  std::mt19937_64 random(3);
  for (int length = 1; length <= 18; ++length) {
    for (int round = 0; round < 50; ++round) {
      std::string text;
      for (int i = 0; i < length; ++i) text += static_cast<char>('0' + random() % 10);
      EXPECT_EQ(parseCsvInteger(text), std::stoll(text)) << text;
      EXPECT_EQ(parseCsvInteger("-" + text), -std::stoll(text)) << text;
    }
  }
  // A byte just outside the digits anywhere in a timestamp makes it no integer, never a wrong one; only a
  // space at either end is trimmed.
  const std::string timestamp = "1717236000040000";
  for (size_t i = 0; i < timestamp.size(); ++i) {
    for (char bad : {'/', ':', '.', 'a', ' ', '\x80', '\0'}) {
      std::string text = timestamp;
      text[i] = bad;
      const bool trimmed = bad == ' ' && (i == 0 || i + 1 == timestamp.size());
      EXPECT_EQ(parseCsvInteger(text), trimmed ? std::optional<int64_t>(std::stoll(text)) : std::nullopt)
          << i << " " << static_cast<int>(bad);
    }
  }
}

TEST(CsvCellsTest, DecimalDigits) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> magnitude;
    int fractionDigits = 0;
    bool negative = false;
  };
  const Case cases[] = {
      {"0", 0},
      {"-0.000", 0, 3, true},
      {"152.256", 152256, 3},
      {"-1.0076234", 10076234, 7, true},
      {"999999999999999", 999999999999999},
      {"0.00000000000001", 1, 14},
      {"0.000000000000001", std::nullopt},
      {"52.071234499999996", std::nullopt},
      {"1234567890123456", std::nullopt},
      {"5.", std::nullopt},
      {".5", std::nullopt},
      {"-", std::nullopt},
      {"1.2.3", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto digits = scanCsvDecimalDigits(c.text);
    ASSERT_EQ(digits.has_value(), c.magnitude.has_value()) << c.text;
    if (!digits) continue;
    EXPECT_EQ(digits->magnitude, *c.magnitude) << c.text;
    EXPECT_EQ(digits->fractionDigits, c.fractionDigits) << c.text;
    EXPECT_EQ(digits->negative, c.negative) << c.text;
  }
}

// The bits of the double std::from_chars reads from text (with its sign), the reference for every decimal.
uint64_t fromCharsBits(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  double value = 0;
  const auto [stop, error] = std::from_chars(text.data() + (negative ? 1 : 0), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && stop == text.data() + text.size()) << text;
  return std::bit_cast<uint64_t>(negative ? -value : value);
}

uint64_t parsedBits(std::string_view text) {
  const auto value = parseCsvDecimal(text);
  EXPECT_TRUE(value.has_value()) << text;
  return std::bit_cast<uint64_t>(value.value_or(NAN));
}

TEST(CsvCellsTest, DecimalsOfSixteenToNineteenDigitsRoundAsFromChars) {
  // Ties and near-ties of the rounding, the widest magnitudes and fractions, receivers' latitudes.
  const std::string_view hardCases[] = {
      "9007199254740993",       // 2^53 + 1: a tie, to the even 2^53
      "9007199254740995",       // a tie, to the even 2^53 + 4
      "9007199254740993.0",     "900719925474099.35",     "18014398509481985",  "18014398509481986",
      "1.000000000000000111",   // just under the tie between 1 and the next double
      "1.000000000000000112",   // just over it
      "1.0000000000000002",     "0.30000000000000004",    "0.1000000000000000",  "0.9999999999999999999",
      "9999999999999999999",    "999999999999999999.9",   "0.0000000000000000001", "0.0000000000000000009",
      "9223372036854775807",    "9223372036854775808",    "18446744073709551.61", "52.071234499999996",
      "-0.12854130000000001",   "179.99999999999999",     "-89.999999999999999", "123456789012345.67",
      "4503599627370496.5",     "4503599627370497.5",     "2251799813685248.25", "-1.7976931348623157",
      "0000000000000000001",    "0.000000000000000",      "1234567890.1234567",
  };
  for (std::string_view text : hardCases) {
    EXPECT_EQ(parsedBits(text), fromCharsBits(text)) << text;
    if (text[0] == '-') continue;
    const std::string negative = "-" + std::string(text);
    EXPECT_EQ(parsedBits(negative), fromCharsBits(negative)) << negative;
  }
  EXPECT_TRUE(std::signbit(*parseCsvDecimal("-0.0000000000000000")));

  // A sweep of random digit strings of every wide length, the dot anywhere or nowhere.
  std::mt19937_64 random(17);
  for (int round = 0; round < 200'000; ++round) {
    const int length = 16 + static_cast<int>(random() % 4);
    std::string text = random() % 2 == 0 ? "-" : "";
    const int dot = static_cast<int>(random() % static_cast<uint64_t>(length));
    for (int i = 0; i < length; ++i) {
      if (i == dot && i > 0) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    ASSERT_EQ(parsedBits(text), fromCharsBits(text)) << text;
  }

  // Decimals of 19 digits next to the midpoint of two neighbouring doubles, where a reader that rounds
  // once too often or loses the remainder goes wrong. The midpoint is exact in a long double.
  for (int round = 0; round < 100'000; ++round) {
    const double low = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 60));
    const long double midpoint = (static_cast<long double>(low) + std::nextafter(low, INFINITY)) / 2;
    if (midpoint < 1e-3L || midpoint >= 1e15L) continue;
    const int wholeDigits = midpoint < 1 ? 1 : static_cast<int>(std::floor(std::log10(midpoint))) + 1;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Lf", 19 - wholeDigits, midpoint);
    std::string text = buffer;
    for (int step : {-1, 0, 1}) {
      std::string near = text;
      // Moves the last digit by one, borrowing or carrying as it must.
      for (size_t i = near.size(); step != 0 && i-- > 0;) {
        if (near[i] == '.') continue;
        const int digit = near[i] - '0' + step;
        near[i] = static_cast<char>('0' + (digit + 10) % 10);
        if (digit >= 0 && digit <= 9) break;
      }
      ASSERT_EQ(parsedBits(near), fromCharsBits(near)) << near;
    }
  }
}

TEST(CsvCellsTest, ColumnsTakeLongDecimalsAsParsedValues) {
  // Short cells go into the column as digits, longer ones as their value: the column ends as add() of
  // each parsed cell leaves it.
  const std::string_view cells[] = {"52.071234499999996", "1.25", "", "-0.0000000000000001", "-0.00000000000000000",
                                    "7",                  "179.99999999999999", "0.0000000000000000001", "12.5e1"};
  samples::SampleDoubleColumnBuilder direct;
  samples::SampleDoubleColumnBuilder parsed;
  for (std::string_view cell : cells) {
    addCsvDecimal(direct, cell);
    parsed.add(parseCsvDecimal(cell));
  }
  const auto directColumn = direct.build();
  const auto parsedColumn = parsed.build();
  ASSERT_TRUE(directColumn && parsedColumn);
  EXPECT_EQ(directColumn->kind(), parsedColumn->kind());
  std::vector<std::optional<double>> directValues(std::size(cells));
  std::vector<std::optional<double>> parsedValues(std::size(cells));
  directColumn->decodeInto(directValues);
  parsedColumn->decodeInto(parsedValues);
  for (size_t i = 0; i < std::size(cells); ++i) {
    ASSERT_EQ(directValues[i].has_value(), parsedValues[i].has_value()) << cells[i];
    if (directValues[i]) EXPECT_EQ(std::bit_cast<uint64_t>(*directValues[i]), std::bit_cast<uint64_t>(*parsedValues[i])) << cells[i];
  }
}

TEST(CsvCellsTest, IntegersIntoAValueAgreeWithTheOptionalReader) {
  CsvCells cells;
  cells.split("1717236000040000,-3, 8 ,x,,+7,99999999999999999999,1.5,-9223372036854775808");
  for (size_t i = 0; i <= cells.count(); ++i) {
    int64_t value = 42;
    const bool read = cells.readInteger(i, value);
    EXPECT_EQ(read ? std::optional<int64_t>(value) : std::nullopt, cells.integer(i)) << i;
    if (!read) EXPECT_EQ(value, 42) << i;
  }
}

TEST(CsvCellsTest, CellAccess) {
  CsvCells cells;
  cells.split("1,,true,false,x,TRUE,1");
  EXPECT_EQ(cells.count(), 7u);
  EXPECT_EQ(cells.integer(0), 1);
  EXPECT_EQ(cells.integer(1), std::nullopt);
  EXPECT_EQ(cells.decimal(1), std::nullopt);
  EXPECT_EQ(cells.integer(9), std::nullopt);
  EXPECT_EQ(cells.boolean(2), true);
  EXPECT_EQ(cells.boolean(3), false);
  EXPECT_EQ(cells.boolean(5), std::nullopt);
  EXPECT_EQ(cells.boolean(6), std::nullopt);
  EXPECT_EQ(cells.boolean(7), std::nullopt);
  EXPECT_TRUE(cells.isChar(6, '1'));
  EXPECT_FALSE(cells.isChar(2, 't'));
  EXPECT_FALSE(cells.isChar(7, '1'));
  EXPECT_EQ(cells.text(4), "x");
  EXPECT_EQ(cells.text(8), "");
  cells.split("");
  EXPECT_EQ(cells.count(), 1u);
}

TEST(CsvCellsTest, TimestampLimit) {
  EXPECT_EQ(checkedMicros(8'640'000'000'000'000'000), 8'640'000'000'000'000'000);
  EXPECT_EQ(checkedMicros(-8'640'000'000'000'000'000), -8'640'000'000'000'000'000);
  EXPECT_THROW(checkedMicros(9'000'000'000'000'000'000), std::range_error);
  EXPECT_THROW(checkedMicros(-8'640'000'000'000'000'001), std::range_error);
}

}  // namespace
}  // namespace quorvane::session

/*
 * Reads a text file's Schema.ini section into a Schema, decodes the file's bytes by its character
 * set, cuts the text into records of fields and converts each field to its column's type.
 * ReadSchema comes first, because every later step reads the delimiter, quote, code page, columns,
 * date format and decimal symbol it sets. DecodeFile then yields UTF-8 text, which SplitRecords
 * cuts by line and delimiter, and ConvertField or GuessType work on the fields it returns. Damaged
 * input goes through RaiseText, so each error surfaces as an AdoError whose message starts with
 * the driver prefix and names the file, and the line or Schema.ini key where one applies.
 */
#include "platform/ado/text_schema.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/ini/profile_string.h"
#include "platform/text/text.h"

namespace qov::platform::ado::text {
namespace {

constexpr const char* kDriverSource = "Microsoft OLE DB Provider for ODBC Drivers";
constexpr const char* kDriverPrefix = "[Qov][ODBC Text Driver] ";

// Every error of the driver is built here: the message gets the driver prefix and goes out with
// the provider's command error code and the general SQLSTATE HY000, so callers only ever need to
// catch AdoError.
[[noreturn]] void RaiseText(const std::string& message) {
  throw AdoError(Error{kProviderErrCommand, kDriverPrefix + message, kDriverSource, "HY000", 0});
}

std::string Where(std::string_view fileName, int line) {
  return "'" + std::string(fileName) + "', line " + std::to_string(line) + ": ";
}

// Strips only blanks and tabs at both ends; text of nothing but blanks gives an empty view, so
// callers may test empty() alone.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The next blank-separated word of a column entry; a word may be quoted with "..." to hold blanks.
std::string NextWord(std::string_view& rest) {
  // Consumes the word from `rest` as well as returning it, so repeated calls walk an entry from
  // left to right; an empty result means the entry is used up.
  rest = Trim(rest);
  if (rest.empty()) return {};
  std::string word;
  if (rest.front() == '"') {
    const auto close = rest.find('"', 1);
    // A quote that is never closed takes the rest of the entry as the word; a closed quote drops
    // both quote marks and leaves whatever follows it in `rest`.
    if (close == std::string_view::npos) {
      word = std::string(rest.substr(1));
      rest = {};
    } else {
      word = std::string(rest.substr(1, close - 1));
      rest.remove_prefix(close + 1);
    }
    return word;
  }
  const auto end = rest.find_first_of(" \t");
  word = std::string(rest.substr(0, end));
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

struct TypeName {
  const char* name;
  ColumnType type;
};
// Type names accepted after a column name, compared without case; several names share a type, e.g.
// Integer means Short and Decimal means Double, and the first matching row wins.
constexpr TypeName kTypeNames[] = {
    {"Text", ColumnType::Text},         {"Char", ColumnType::Text},
    {"Memo", ColumnType::Memo},         {"LongChar", ColumnType::Memo},
    {"Byte", ColumnType::Byte},         {"Short", ColumnType::Short},
    {"Integer", ColumnType::Short},     {"Long", ColumnType::Long},
    {"Single", ColumnType::Single},     {"Double", ColumnType::Double},
    {"Float", ColumnType::Double},      {"Decimal", ColumnType::Double},
    {"Currency", ColumnType::Currency}, {"Bit", ColumnType::Bit},
    {"DateTime", ColumnType::DateTime}, {"Date", ColumnType::DateTime},
};

// Reads one ColN entry of the form name [type [Width n]], e.g. "\"Unit Price\" Currency Width 12"
// gives name Unit Price, type Currency and width 12. A missing type keeps Text, and a third word
// other than Width is ignored, as is anything after the width.
Column ReadColumn(std::string_view entry, std::string_view fileName, std::string_view key) {
  Column column;
  std::string_view rest = entry;
  column.name = NextWord(rest);
  if (column.name.empty())
    RaiseText("Schema.ini [" + std::string(fileName) + "] " + std::string(key) +
              ": the column has no name.");
  const std::string typeWord = NextWord(rest);
  if (!typeWord.empty()) {
    bool known = false;
    for (const auto& row : kTypeNames) {
      if (AsciiEqualsIgnoringCase(typeWord, row.name)) {
        column.type = row.type;
        known = true;
        break;
      }
    }
    if (!known) {
      RaiseText("Schema.ini [" + std::string(fileName) + "] " + std::string(key) +
                ": unknown column type '" + typeWord + "'.");
    }
  }
  const std::string widthWord = NextWord(rest);
  if (AsciiEqualsIgnoringCase(widthWord, "Width")) {
    const std::string number = NextWord(rest);
    int width = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), width);
    // The whole word must be the digits of a positive int: "12px", "0", "-3" or no word after
    // Width all raise, and from_chars reports a value too big for int as an error too.
    if (error != std::errc() || end != number.data() + number.size() || width <= 0) {
      RaiseText("Schema.ini [" + std::string(fileName) + "] " + std::string(key) + ": the width '" +
                number + "' is not a positive number.");
    }
    column.width = width;
  }
  return column;
}

// Maps a CharacterSet value to an iconv code page name: ANSI, OEM, Unicode and UTF-8 map directly
// and an empty value means ANSI; a value of only digits goes to CodePageName as a number, anything
// else as a name.
std::string CodePageOf(std::string_view value) {
  if (value.empty() || AsciiEqualsIgnoringCase(value, "ANSI")) return "CP1252";
  if (AsciiEqualsIgnoringCase(value, "OEM")) return "CP850";
  if (AsciiEqualsIgnoringCase(value, "Unicode")) return "UTF-16LE";
  if (AsciiEqualsIgnoringCase(value, "UTF-8") || AsciiEqualsIgnoringCase(value, "UTF8")) {
    return "UTF-8";
  }
  try {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error == std::errc() && end == value.data() + value.size()) return CodePageName(number);
    return CodePageName(value);
  } catch (const TextError&) {
    RaiseText("Schema.ini: unknown character set '" + std::string(value) + "'.");
  }
}

// Characters of UTF-8 text (a lone invalid byte counts as one).
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length: below 0x80 one byte, from 0xC0 two, from 0xE0 three, from 0xF0
  // four; a continuation byte from 0x80 to 0xBF counts alone.
  std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  // Clamped so a character cut off at the end of the text never reaches past it; a lone 0xE0 as
  // the last byte gives 1.
  return std::min(length, text.size() - at);
}

// Accepts surrounding blanks and one leading sign, nothing else: "+42" and " -7 " parse, while
// "4.0" and "" fail because every character must be consumed.
bool ParseWhole(std::string_view text, std::int64_t& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Reads a decimal number written with the schema's decimal symbol by turning that symbol into '.'
// on a copy before from_chars.
bool ParseNumber(std::string_view text, char decimalSymbol, double& value) {
  std::string copy(Trim(text));
  if (!copy.empty() && copy.front() == '+') copy.erase(0, 1);
  if (copy.empty()) return false;
  if (decimalSymbol != '.') {
    // With another decimal symbol a '.' belongs to no number, so with ',' as the symbol "1.5"
    // fails while "1,5" gives 1.5.
    if (copy.find('.') != std::string::npos) return false;
    for (char& c : copy) {
      if (c == decimalSymbol) c = '.';
    }
  }
  const auto [end, error] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  // from_chars also reads spellings such as "inf" and "nan", so isfinite is what rejects them.
  return error == std::errc() && end == copy.data() + copy.size() && std::isfinite(value);
}

// Gregorian rule: 1900 is no leap year, 2000 is one.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12 since it indexes kDays; ParseDate checks the month before calling.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Returns the defaults when Schema.ini has no section named like the file; otherwise each key that
// is present overrides its default and the others keep theirs.
Schema ReadSchema(std::string_view schemaIni, std::string_view fileName) {
  Schema schema;
  const ProfileText profile{std::string(schemaIni)};
  bool found = false;
  for (const auto& name : profile.SectionNames()) {
    // Section names are compared ignoring case, so a section [Data.CSV] counts for data.csv.
    if (EqualsTextIgnoringCase(name, fileName)) found = true;
  }
  if (!found) return schema;
  const auto value = [&](std::string_view key) { return profile.Find(fileName, key); };

  if (const auto format = value("Format")) {
    const std::string_view text = *format;
    // CSVDelimited keeps the default "," and FixedLength leaves the delimiter unused; only the tab
    // and Delimited(x) forms change it.
    if (AsciiEqualsIgnoringCase(text, "CSVDelimited")) {
      schema.format = Format::CsvDelimited;
    } else if (AsciiEqualsIgnoringCase(text, "TabDelimited")) {
      schema.format = Format::TabDelimited;
      schema.delimiter = "\t";
    } else if (AsciiEqualsIgnoringCase(text, "FixedLength")) {
      schema.format = Format::FixedLength;
    } else if (text.size() > 11 && AsciiEqualsIgnoringCase(text.substr(0, 10), "Delimited(") &&
               text.back() == ')') {
      const std::string_view inner = text.substr(10, text.size() - 11);
      // Exactly one UTF-8 character is required, so "Delimited(;;)" raises, and a double quote is
      // refused.
      if (inner.empty() || CharacterLength(inner, 0) != inner.size() || inner == "\"") {
        RaiseText("Schema.ini [" + std::string(fileName) + "]: the delimiter of '" +
                  std::string(text) + "' must be one character other than a double quote.");
      }
      schema.format = Format::Delimited;
      schema.delimiter = std::string(inner);
    } else {
      RaiseText("Schema.ini [" + std::string(fileName) + "]: unknown format '" + std::string(text) +
                "'.");
    }
  }
  if (const auto header = value("ColNameHeader")) {
    // Any value other than True, Yes or 1 (case ignored for the words) turns the header line off,
    // e.g. "False" or "0".
    schema.header = AsciiEqualsIgnoringCase(*header, "True") || *header == "1" ||
                    AsciiEqualsIgnoringCase(*header, "Yes");
  }
  if (const auto charset = value("CharacterSet")) schema.codePage = CodePageOf(*charset);
  if (const auto quote = value("TextDelimiter")) {
    // An empty value or none switches quoting off; otherwise only the value's first character is
    // the quote, so "''" gives "'".
    if (AsciiEqualsIgnoringCase(*quote, "none") || quote->empty()) {
      schema.quoting = false;
    } else {
      schema.quote = quote->substr(0, CharacterLength(*quote, 0));
    }
  }
  if (const auto dates = value("DateTimeFormat")) schema.dateFormat = *dates;
  // A DecimalSymbol of more than one byte is ignored and '.' stays.
  if (const auto decimal = value("DecimalSymbol"); decimal && decimal->size() == 1) {
    schema.decimalSymbol = decimal->front();
  }
  // A MaxScanRows value that does not parse or is negative leaves the default 25.
  if (const auto scan = value("MaxScanRows")) {
    int rows = 0;
    if (std::from_chars(scan->data(), scan->data() + scan->size(), rows).ec == std::errc() &&
        rows >= 0) {
      schema.maxScanRows = rows;
    }
  }
  // Columns are read as Col1, Col2 and so on up to the first missing number, so a gap (Col1, Col3)
  // stops after Col1.
  for (int index = 1;; ++index) {
    const std::string key = "Col" + std::to_string(index);
    const auto entry = value(key);
    if (!entry) break;
    schema.columns.push_back(ReadColumn(*entry, fileName, key));
  }
  // Fixed-length lines are cut only by widths, so each column needs a positive one; names and
  // types were already checked in ReadColumn.
  if (schema.format == Format::FixedLength) {
    if (schema.columns.empty()) {
      RaiseText("Schema.ini [" + std::string(fileName) +
                "]: a fixed-length file needs its columns with their widths.");
    }
    for (const auto& column : schema.columns) {
      if (column.width <= 0) {
        RaiseText("Schema.ini [" + std::string(fileName) + "]: the fixed-length column '" +
                  column.name + "' has no width.");
      }
    }
  }
  return schema;
}

std::string DecodeFile(std::string_view bytes, const Schema& schema, std::string_view fileName) {
  // The byte-order mark is dropped only for the matching code page; ToUtf8 converts the rest and
  // fails on invalid sequences instead of replacing them.
  if (schema.codePage == "UTF-8" && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (schema.codePage == "UTF-16LE" && bytes.substr(0, 2) == "\xFF\xFE") bytes.remove_prefix(2);
  // The ANSI and OEM code pages map every byte, so only the Unicode forms can fail here.
  try {
    return ToUtf8(bytes, schema.codePage, TextInvalid::Fail);
  } catch (const TextError& error) {
    // The TextError's own text is appended after the file and code page.
    RaiseText("'" + std::string(fileName) + "' is not valid text in its character set (" +
              schema.codePage + "): " + error.what());
  }
}

// Returns records in file order, each with the 1-based line where it starts; a quoted field may
// run over line ends, which the line count includes.
std::vector<Record> SplitRecords(std::string_view text, const Schema& schema,
                                 std::string_view fileName) {
  std::vector<Record> records;
  std::size_t pos = 0;
  int line = 1;
  const auto atLineEnd = [&] {
    return pos >= text.size() || text[pos] == '\r' || text[pos] == '\n';
  };
  // Consumes CR, LF or CRLF once and always counts a line, even at the end of the text where
  // nothing is left to consume.
  const auto skipLineEnd = [&] {
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    ++line;
  };

  // Each column takes `width` UTF-8 characters from where the previous one ended, and fields are
  // trimmed; a line shorter than its columns gives empty fields at the end.
  if (schema.format == Format::FixedLength) {
    while (pos < text.size()) {
      const std::size_t end = text.find_first_of("\r\n", pos);
      const std::string_view row =
          text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      pos = end == std::string_view::npos ? text.size() : end;
      Record record{line, {}};
      // A line of only blanks and tabs yields no record but still counts as a line.
      if (!Trim(row).empty()) {
        std::size_t at = 0;
        for (const auto& column : schema.columns) {
          std::size_t start = at;
          // Example: widths 3 and 2 on "abcde  " give "abc" and "de"; leftover blanks are allowed,
          // any other leftover raises below.
          for (int i = 0; i < column.width && at < row.size(); ++i) at += CharacterLength(row, at);
          record.fields.emplace_back(Trim(row.substr(start, at - start)));
        }
        if (!Trim(row.substr(at)).empty()) {
          RaiseText(Where(fileName, line) + "the line is longer than its columns.");
        }
        records.push_back(std::move(record));
      }
      skipLineEnd();
    }
    return records;
  }

  // Delimited, CSV and tab formats share this loop: each pass of the outer loop reads one record,
  // each pass of the inner loop one field.
  const std::string_view delimiter = schema.delimiter;
  const std::string_view quote = schema.quote;
  while (pos < text.size()) {
    Record record{line, {}};
    // A record stays blank only for one empty unquoted field with no delimiter, i.e. an empty
    // line; "," or a pair of quotes alone make a record.
    bool blank = true;
    for (;;) {
      std::string field;
      // A quote counts only at the start of a field, so a quote inside an unquoted field is kept
      // as text.
      if (schema.quoting && text.substr(pos, quote.size()) == quote) {
        blank = false;
        const int opened = line;
        pos += quote.size();
        bool closed = false;
        while (pos < text.size()) {
          if (text.substr(pos, quote.size()) == quote) {
            // A doubled quote inside a quoted field stands for one quote, e.g. "a""b" gives a"b.
            if (text.substr(pos + quote.size(), quote.size()) == quote) {
              field += quote;
              pos += 2 * quote.size();
              continue;
            }
            pos += quote.size();
            closed = true;
            break;
          }
          // Line ends inside quotes stay in the field and are counted so later messages name the
          // right line; an unclosed quote is reported at the line where it opened.
          if (text[pos] == '\n') ++line;
          field += text[pos++];
        }
        if (!closed) RaiseText(Where(fileName, opened) + "a quoted field is not closed.");
        // Blanks after the closing quote are skipped, but never past the delimiter itself, so with
        // tabs as delimiter an empty field after a quoted one is kept.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t') &&
               text.substr(pos, delimiter.size()) != delimiter) {
          ++pos;
        }
        // After a quoted field only a delimiter, a line end or the end of the text may follow, so
        // "\"a\"b" raises.
        if (!atLineEnd() && text.substr(pos, delimiter.size()) != delimiter) {
          RaiseText(Where(fileName, line) + "text follows the closing quote of field " +
                    std::to_string(record.fields.size() + 1) + ".");
        }
      } else {
        // Unquoted fields keep their blanks; ConvertField trims where its type needs it.
        while (!atLineEnd() && text.substr(pos, delimiter.size()) != delimiter) {
          field += text[pos++];
        }
        if (!field.empty()) blank = false;
      }
      record.fields.push_back(std::move(field));
      // A delimiter always means another field follows, so "a," gives two fields, the second
      // empty.
      if (pos < text.size() && text.substr(pos, delimiter.size()) == delimiter) {
        blank = false;
        pos += delimiter.size();
        continue;
      }
      break;
    }
    skipLineEnd();
    if (!blank) records.push_back(std::move(record));
  }
  return records;
}

// An empty field is NULL for every type; for numbers, Bit and DateTime a field of only blanks is
// NULL too, while Text and Memo keep blanks as they are.
Value ConvertField(std::string_view field, const Column& column, const Schema& schema,
                   std::string_view fileName, int line) {
  if (field.empty()) return std::monostate{};
  // RaiseText never returns, so the Value return type only lets each case write return
  // damaged(...).
  const auto damaged = [&](const char* kind) -> Value {
    RaiseText(Where(fileName, line) + "the value '" + std::string(field) + "' of column '" +
              column.name + "' is not " + kind + ".");
  };
  switch (column.type) {
    case ColumnType::Text:
    case ColumnType::Memo:
      return std::string(field);
    case ColumnType::Byte:
    case ColumnType::Short:
    case ColumnType::Long: {
      if (Trim(field).empty()) return std::monostate{};
      std::int64_t value = 0;
      if (!ParseWhole(field, value)) return damaged("a whole number");
      // Byte takes 0 to 255, Short a signed 16-bit value, Long a signed 32-bit value; 300 raises
      // in a Byte column but is returned as is in a Short one.
      const auto [low, high] = column.type == ColumnType::Byte ? std::pair{0LL, 255LL}
                               : column.type == ColumnType::Short
                                   ? std::pair{-32768LL, 32767LL}
                                   : std::pair{-2147483648LL, 2147483647LL};
      if (value < low || value > high) return damaged("within the range of its type");
      return value;
    }
    case ColumnType::Single:
    case ColumnType::Double:
    // Single and Currency are kept as double here, with no narrowing or rounding.
    case ColumnType::Currency: {
      if (Trim(field).empty()) return std::monostate{};
      double value = 0;
      if (!ParseNumber(field, schema.decimalSymbol, value)) return damaged("a number");
      return value;
    }
    case ColumnType::Bit: {
      const std::string_view text = Trim(field);
      if (text.empty()) return std::monostate{};
      // True, Yes, 1 and -1 give integer 1; False, No and 0 give 0; any other word raises.
      for (const char* yes : {"True", "Yes", "1", "-1"}) {
        if (AsciiEqualsIgnoringCase(text, yes)) return std::int64_t{1};
      }
      for (const char* no : {"False", "No", "0"}) {
        if (AsciiEqualsIgnoringCase(text, no)) return std::int64_t{0};
      }
      return damaged("a truth value");
    }
    case ColumnType::DateTime: {
      const std::string_view text = Trim(field);
      if (text.empty()) return std::monostate{};
      std::optional<std::string> date;
      // A DateTimeFormat from Schema.ini is the only format tried; without one the year-first form
      // is tried before the day-first form.
      if (!schema.dateFormat.empty()) {
        date = ParseDate(text, schema.dateFormat);
      } else {
        date = ParseDate(text, "yyyy-mm-dd hh:nn:ss");
        if (!date) date = ParseDate(text, "dd/mm/yyyy hh:nn:ss");
      }
      if (!date) return damaged("a date");
      return *date;
    }
  }
  // Reached only for a ColumnType outside the enumerators, whose field is kept as text.
  return std::string(field);
}

// Blank samples are skipped, and no non-blank sample gives Text; "1" and "2.5" give Double, "1"
// and "x" give Text, and "3000000000" gives Double since it exceeds 32 bits.
ColumnType GuessType(const std::vector<std::string_view>& samples, char decimalSymbol) {
  bool whole = true;
  bool number = true;
  bool any = false;
  for (const auto sample : samples) {
    if (Trim(sample).empty()) continue;
    any = true;
    std::int64_t integer = 0;
    if (!ParseWhole(sample, integer) || integer < -2147483648LL || integer > 2147483647LL) {
      whole = false;
    }
    double real = 0;
    if (!ParseNumber(sample, decimalSymbol, real)) number = false;
    // The first sample that is no number settles Text, so the rest need not be read.
    if (!number) break;
  }
  if (!any || !number) return ColumnType::Text;
  return whole ? ColumnType::Long : ColumnType::Double;
}

// Walks the format in runs of one letter, case ignored; each run of y, m, d, h, n or s reads
// digits into its part, and every other character must appear in the text as written. Hours,
// minutes and seconds stay 0 unless read.
std::optional<std::string> ParseDate(std::string_view text, std::string_view format) {
  int parts[6] = {0, 0, 0, 0, 0, 0};  // year, month, day, hour, minute, second
  bool seen[6] = {};
  std::size_t at = 0;
  std::size_t f = 0;
  while (f < format.size()) {
    const char letter = AsciiLower(format[f]);
    std::size_t run = 1;
    while (f + run < format.size() && AsciiLower(format[f + run]) == letter) ++run;
    int index = -1;
    switch (letter) {
      case 'y':
        index = 0;
        break;
      case 'm':
        index = 1;
        break;
      case 'd':
        index = 2;
        break;
      case 'h':
        index = 3;
        break;
      case 'n':
        index = 4;
        break;
      case 's':
        index = 5;
        break;
      default:
        break;
    }
    if (index < 0) {
      // A literal; the text may end once the date is complete (no time of day).
      if (at >= text.size()) {
        // Text that ends at a literal is accepted once year, month and day are read, e.g. text of
        // only the date part of "yyyy-mm-dd hh:nn:ss" stops at the blank before hh.
        if (seen[0] && seen[1] && seen[2]) break;
        return std::nullopt;
      }
      if (text[at] != format[f]) return std::nullopt;
      ++at;
      ++f;
      continue;
    }
    // Text that runs out at h, n or s ends the walk the same way, those parts left 0.
    if (at >= text.size() && index >= 3) break;  // the time of day may be left out
    // One or two y read up to two digits and a longer run needs exactly four; every other part
    // reads one or two digits, so "5/3" fits "d/m".
    const std::size_t maxDigits = index == 0 ? (run <= 2 ? 2 : 4) : 2;
    std::size_t digits = 0;
    int value = 0;
    while (at < text.size() && digits < maxDigits && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || (index == 0 && run > 2 && digits != 4)) return std::nullopt;
    // Two-digit years below 30 fall in the 2000s, the rest in the 1900s: 29 gives 2029, 30 gives
    // 1930.
    if (index == 0 && run <= 2) value += value < 30 ? 2000 : 1900;
    parts[index] = value;
    seen[index] = true;
    f += run;
  }
  if (at != text.size() || !seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  const int year = parts[0], month = parts[1], day = parts[2];
  // The parts must name a real date: year at least 100, month 1 to 12 checked before DaysInMonth
  // indexes by it, the day within its month, and a time no later than 23:59:59.
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      parts[3] > 23 || parts[4] > 59 || parts[5] > 59) {
    return std::nullopt;
  }
  char buffer[64];
  // The result is always "yyyy-mm-dd hh:nn:ss"; at most four-digit years and two-digit other parts
  // fit the buffer with room to spare.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, parts[3],
                parts[4], parts[5]);
  return std::string(buffer);
}

DataType AdoTypeOf(ColumnType type) {
  switch (type) {
    case ColumnType::Text:
      return adVarChar;
    case ColumnType::Memo:
      return adLongVarChar;
    case ColumnType::Byte:
      return adUnsignedTinyInt;
    case ColumnType::Short:
      return adSmallInt;
    case ColumnType::Long:
      return adInteger;
    case ColumnType::Single:
      return adSingle;
    case ColumnType::Double:
      return adDouble;
    case ColumnType::Currency:
      return adCurrency;
    case ColumnType::Bit:
      return adBoolean;
    case ColumnType::DateTime:
      return adDBTimeStamp;
  }
  // Reached only for a value outside the enumerators.
  return adVarChar;
}

long DefinedSizeOf(const Column& column) {
  switch (column.type) {
    case ColumnType::Text:
      // A text column's Schema.ini width is its defined size, 255 without one.
      return column.width > 0 ? column.width : 255;
    case ColumnType::Memo:
      return 1073741823;
    case ColumnType::Byte:
      return 1;
    case ColumnType::Short:
      return 2;
    case ColumnType::Long:
      return 4;
    case ColumnType::Single:
      return 4;
    case ColumnType::Double:
      return 8;
    case ColumnType::Currency:
      return 8;
    case ColumnType::Bit:
      return 2;
    case ColumnType::DateTime:
      return 16;
  }
  return 255;
}

}  // namespace qov::platform::ado::text

#pragma once
// How the text driver reads one file of its folder: the file's section of the folder's Schema.ini
// (format, delimiter, header line, character set, date format, decimal symbol, columns and their
// types), the cutting of the decoded text into records of fields, and the conversion of a field to
// its column's type. Damaged input (an unclosed quote, text after a closing quote, more fields
// than columns, a value that is not of its column's type) raises AdoError naming the file, the
// line and the column, so that nothing is silently dropped or shifted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ado/ado_types.h"

namespace qov::platform::ado::text {

enum class Format { CsvDelimited, TabDelimited, Delimited, FixedLength };

enum class ColumnType { Text, Memo, Byte, Short, Long, Single, Double, Currency, Bit, DateTime };

struct Column {
  std::string name;
  ColumnType type = ColumnType::Text;
  int width = 0;  // characters of a fixed-length column; the defined size of a text column
};

struct Schema {
  Format format = Format::CsvDelimited;
  std::string delimiter = ",";  // one character (UTF-8)
  bool header = true;
  std::string codePage = "CP1252";  // iconv name
  bool quoting = true;              // TextDelimiter=none turns it off
  std::string quote = "\"";
  std::string dateFormat;  // empty: "yyyy-mm-dd hh:nn:ss" or "dd/mm/yyyy hh:nn:ss"
  char decimalSymbol = '.';
  int maxScanRows = 25;         // 0: every row
  std::vector<Column> columns;  // empty: names from the header (or F1, F2, ...), types guessed
};

// The section of `fileName` (case ignored) in the bytes of Schema.ini; the driver's defaults when
// there is no such section. Raises AdoError for a column entry it cannot read.
Schema ReadSchema(std::string_view schemaIni, std::string_view fileName);

struct Record {
  int line = 0;  // 1-based line of the file where the record starts
  std::vector<std::string> fields;
};

// The file's bytes decoded by the schema's character set (a UTF-8 byte-order mark dropped).
std::string DecodeFile(std::string_view bytes, const Schema& schema, std::string_view fileName);

// The records of decoded text, blank lines left out.
std::vector<Record> SplitRecords(std::string_view text, const Schema& schema,
                                 std::string_view fileName);

// A field converted for storage: NULL (empty field), integer, floating point or text (dates as
// "yyyy-mm-dd hh:nn:ss").
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
Value ConvertField(std::string_view field, const Column& column, const Schema& schema,
                   std::string_view fileName, int line);

// The column type the driver guesses from sample values: Long when every non-empty value is a
// 32-bit whole number, Double when every one is a number, Text otherwise.
ColumnType GuessType(const std::vector<std::string_view>& samples, char decimalSymbol);

// "yyyy-mm-dd hh:nn:ss" for a date written in `format` ("dd/mm/yyyy", "yyyy-mm-dd hh:nn:ss",
// letters d m y h n s), or nothing when the text does not fit or names no real date.
std::optional<std::string> ParseDate(std::string_view text, std::string_view format);

// The ADO type and defined size of a column as the driver presents it.
DataType AdoTypeOf(ColumnType type);
long DefinedSizeOf(const Column& column);

}  // namespace qov::platform::ado::text

/*
 * Serves a folder of text files as a database by loading the files into an in-memory SQLite
 * database and running queries there. IsTextDriver decides from the connection pairs whether this
 * backend applies. TextDatabase's constructor resolves the folder and the extension list, and
 * registers CStr, a case-folding LIKE and the TEXTNOCASE collation. Run passes the SQL through
 * RewriteTableNames, which replaces each file reference with a quoted lower-case table name and
 * collects the file names; Load then brings each of those tables up to date before the statement
 * is prepared, checked to be one read-only query, bound and stepped. loaded_ holds the size and
 * time of each file and of Schema.ini, so a file is parsed again only when one of them changes.
 */
#include "platform/ado/text_backend.h"

#include <sqlite3.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/ado/odbc_session.h"
#include "platform/ado/text_schema.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::platform::ado::detail {
namespace {

namespace fs = std::filesystem;

// Source and message prefix that Raise attaches to each error it reports.
constexpr const char* kDriverSource = "Microsoft OLE DB Provider for ODBC Drivers";
constexpr const char* kDriverPrefix = "[Qov][ODBC Text Driver] ";
// Name under which the case-folding comparison is registered; CREATE TABLE attaches it to every
// Text and Memo column.
constexpr const char* kCollation = "TEXTNOCASE";

// Driver names accepted by IsTextDriver, compared ignoring ASCII case.
constexpr std::string_view kDriverNames[] = {
    "Microsoft Text Driver (*.txt; *.csv)",
    "Microsoft Access Text Driver (*.txt, *.csv)",
};

// Characters that can form a bare name in the scanner. Any byte with the high bit set counts, so
// the bytes of a multi-byte UTF-8 character stay inside the word.
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Wraps a name in double quotes for SQLite and doubles each embedded quote: a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Tables are keyed by the lower-cased file name, so Data.CSV and data.csv share one in-memory
// table and one entry in loaded_.
std::string TableKey(std::string_view fileName) { return LatinLower(fileName); }

// The file name a bracketed name stands for: "x.csv" or "x#csv" with a known extension.
std::optional<std::string> TableOfBracket(std::string_view inner,
                                          const std::vector<std::string>& extensions) {
  // The last '.' or '#' splits the name from the extension, so "a.b#csv" gives "a.b" and "csv". A
  // mark at position 0 leaves no file name and is refused.
  const auto mark = inner.find_last_of(".#");
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const std::string extension = AsciiLower(inner.substr(mark + 1));
  for (const auto& known : extensions) {
    if (extension == known) {
      // Rebuilds the name with '.' in place of a '#': "Sales#csv" becomes "Sales.csv", and the
      // extension keeps its written case.
      return std::string(inner.substr(0, mark)) + "." + std::string(inner.substr(mark + 1));
    }
  }
  return std::nullopt;
}

// std::to_chars without a format gives the shortest text that reads back to the same double, e.g.
// 0.1 becomes "0.1"; 64 bytes hold any such result.
std::string FormatDouble(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// CStr(value): the value as text; NULL stays NULL so that a comparison with it matches nothing.
void CStrFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  // Integers and reals are turned into text with the same formatting Run uses for result values;
  // text and blobs are copied byte for byte.
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      sqlite3_result_null(context);
      return;
    case SQLITE_INTEGER: {
      const std::string text = std::to_string(sqlite3_value_int64(argv[0]));
      // SQLITE_TRANSIENT makes SQLite copy the text, since the local string is destroyed on
      // return.
      sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return;
    }
    case SQLITE_FLOAT: {
      const std::string text = FormatDouble(sqlite3_value_double(argv[0]));
      sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return;
    }
    default:
      sqlite3_result_text(context, reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                          sqlite3_value_bytes(argv[0]), SQLITE_TRANSIENT);
  }
}

// SQLite hands the collation unterminated buffers with byte counts, so each side is wrapped with
// its length before the case-ignoring comparison.
int CompareIgnoringCase(void*, int sizeA, const void* a, int sizeB, const void* b) {
  return CompareTextIgnoringCase(
      std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(sizeA)),
      std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(sizeB)));
}

// LIKE with % and _ over characters, Latin letters folded as the collation folds them.
bool LikeMatch(const std::u32string& pattern, const std::u32string& text, char32_t escape) {
  // Greedy match with single-point backtracking. starP and starT remember the pattern position
  // after the last '%' and the text position it was tried from; on a mismatch, that '%' swallows
  // one more character and matching resumes.
  std::size_t p = 0, t = 0;
  std::size_t starP = std::u32string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'%') {
      // Records '%' as the backtrack point; it first matches zero characters.
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      char32_t wanted = pattern[p];
      bool literal = false;
      std::size_t step = 1;
      // An escape character makes the next pattern character literal, so an escaped '_' must match
      // itself. An escape at the very end of the pattern is compared as an ordinary character.
      if (escape != 0 && wanted == escape && p + 1 < pattern.size()) {
        wanted = pattern[p + 1];
        literal = true;
        step = 2;
      }
      // Example: pattern "a%C" against "abc". 'a' matches, '%' sets the back point, 'C' fails
      // against 'b', the retry lets '%' take 'b', and 'C' then folds to match 'c'.
      if ((!literal && wanted == U'_') || LatinLower(wanted) == LatinLower(text[t])) {
        p += step;
        ++t;
        continue;
      }
    }
    // With no '%' seen yet, a mismatch, or a pattern used up before the text, is final.
    if (starP == std::u32string::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == U'%') ++p;
  return p == pattern.size();
}

void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // A NULL operand makes LIKE yield NULL, not false.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto text = [](sqlite3_value* value) {
    return std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                            static_cast<std::size_t>(sqlite3_value_bytes(value)));
  };
  char32_t escape = 0;
  // The three-argument form comes from LIKE ... ESCAPE; the escape must decode to exactly one code
  // point.
  if (argc == 3) {
    const std::u32string escapeText = DecodeUtf8Lenient(text(argv[2]));
    if (escapeText.size() != 1) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = escapeText[0];
  }
  // argv[0] is the pattern and argv[1] the text, the order in which SQLite calls like() for "text
  // LIKE pattern". Both are decoded to code points, so '_' stands for one character, not one byte.
  sqlite3_result_int(
      context, LikeMatch(DecodeUtf8Lenient(text(argv[0])), DecodeUtf8Lenient(text(argv[1])), escape)
                   ? 1
                   : 0);
}

struct DeclaredType {
  const char* sqlName;
  text::ColumnType type;
};
// One table serves both directions: SqlTypeOf names the declared type of a new column, and
// ColumnOfDeclared maps a result column's declared type back.
constexpr DeclaredType kDeclaredTypes[] = {
    {"VARCHAR", text::ColumnType::Text},  {"LONGCHAR", text::ColumnType::Memo},
    {"TINYINT", text::ColumnType::Byte},  {"SMALLINT", text::ColumnType::Short},
    {"INTEGER", text::ColumnType::Long},  {"SINGLE", text::ColumnType::Single},
    {"DOUBLE", text::ColumnType::Double}, {"CURRENCY", text::ColumnType::Currency},
    {"BIT", text::ColumnType::Bit},       {"DATETIME", text::ColumnType::DateTime},
};

const char* SqlTypeOf(text::ColumnType type) {
  for (const auto& row : kDeclaredTypes) {
    if (row.type == type) return row.sqlName;
  }
  // Any type not listed is declared as VARCHAR.
  return "VARCHAR";
}

// The column as the loaded table declares it ("VARCHAR(14)"), or nothing for an expression.
std::optional<text::Column> ColumnOfDeclared(const char* declared) {
  if (!declared) return std::nullopt;
  const std::string_view text = declared;
  // The name stops at '(' if there is one: "VARCHAR(14)" gives "VARCHAR", and from_chars then
  // reads 14 after the parenthesis, stopping at ')'.
  const std::string_view name = text.substr(0, text.find('('));
  for (const auto& row : kDeclaredTypes) {
    if (AsciiEqualsIgnoringCase(name, row.sqlName)) {
      text::Column column{{}, row.type};
      if (const auto open = text.find('('); open != std::string_view::npos) {
        std::from_chars(text.data() + open + 1, text.data() + text.size(), column.width);
      }
      return column;
    }
  }
  // Unknown declared types are treated like expressions, so their type is taken from the values.
  return std::nullopt;
}

// Finalizes the prepared statement when it leaves scope, including when Raise throws; finalizing a
// null handle does nothing.
struct StatementHandle {
  sqlite3_stmt* handle = nullptr;
  ~StatementHandle() { sqlite3_finalize(handle); }
};

std::string ReadBytes(const fs::path& path, bool& ok) {
  // A pipe would hold the read, or feed it without end.
  std::error_code error;
  // The error-code overload reports false instead of throwing for a missing path.
  ok = fs::is_regular_file(path, error);
  if (!ok) return {};
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as failure, since reaching the end of the file is the expected way for the
  // read to stop.
  ok = !in.bad();
  return bytes;
}

// The entry of the folder whose name matches ignoring case, as Windows finds files.
std::optional<fs::path> FindEntry(const fs::path& folder, std::string_view name) {
  std::error_code error;
  // The exact name is tried first. Only when it is absent is the folder listed, with both sides
  // lower-cased for the comparison.
  if (fs::exists(folder / name, error)) return folder / name;
  // If the folder cannot be listed, the error code leaves the iterator at its end and the result
  // is nullopt.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (LatinLower(entry.path().filename().string()) == LatinLower(name)) {
      return entry.path();
    }
  }
  return std::nullopt;
}

}  // namespace

bool IsTextDriver(const ConnectionPairs& pairs) {
  // A non-empty Provider other than MSDASQL or MSDASQL.1 rules this driver out; an absent or empty
  // Provider falls through to the Driver check.
  if (const auto provider = FindPair(pairs, "Provider");
      provider && !provider->empty() && !AsciiEqualsIgnoringCase(*provider, "MSDASQL") &&
      !AsciiEqualsIgnoringCase(*provider, "MSDASQL.1")) {
    return false;
  }
  const auto driver = FindPair(pairs, "Driver");
  if (!driver) return false;
  for (const auto name : kDriverNames) {
    if (AsciiEqualsIgnoringCase(*driver, name)) return true;
  }
  return false;
}

std::string RewriteTableNames(std::string_view sql, const std::vector<std::string>& extensions,
                              std::vector<std::string>& tables) {
  // Adds a file name once, keyed as TableKey keys it, keeping the first spelling met.
  const auto note = [&](const std::string& table) {
    for (const auto& known : tables) {
      if (TableKey(known) == TableKey(table)) return;
    }
    tables.push_back(table);
  };
  // Extensions are stored lower case, so the word is lowered before the lookup.
  const auto isExtension = [&](std::string_view word) {
    const std::string lower = AsciiLower(word);
    for (const auto& known : extensions) {
      if (lower == known) return true;
    }
    return false;
  };

  std::string out;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    // Literals, quoted names and comments pass through untouched.
    if (c == '\'' || c == '"' || c == '`') {
      // Scans to the closing quote, stepping over a doubled quote as an escaped one; an
      // unterminated quote copies the rest of the text.
      std::size_t j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // j is at the closing quote or at n; the min keeps j + 1 from passing the end.
      j = std::min(j + 1, n);
      out.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // find gives npos when no newline follows, and the min turns that into the end of the text.
      const std::size_t end = std::min(sql.find('\n', i), n);
      out.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t close = sql.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? n : close + 2;
      out.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    // A bracketed name is a table only if TableOfBracket recognizes its extension; [Name] used for
    // a column is copied unchanged. An unclosed bracket copies everything left and ends the scan.
    if (c == '[') {
      const std::size_t close = sql.find(']', i + 1);
      if (close == std::string_view::npos) {
        out.append(sql.substr(i));
        break;
      }
      const std::string_view inner = sql.substr(i + 1, close - i - 1);
      if (const auto table = TableOfBracket(inner, extensions)) {
        note(*table);
        // The brackets are replaced by the double-quoted key: [Data#CSV] becomes "data.csv".
        out += QuoteIdentifier(TableKey(*table));
      } else {
        out.append(sql.substr(i, close + 1 - i));
      }
      i = close + 1;
      continue;
    }
    if (IsWordChar(c)) {
      std::size_t j = i;
      while (j < n && IsWordChar(sql[j])) ++j;
      // A word just after a dot is the second part of a qualified name such as alias.column, so it
      // never starts a table name.
      const bool afterDot = !out.empty() && out.back() == '.';
      // Word, dot and a known extension with no further dot is a file: FROM Sales.csv becomes FROM
      // "sales.csv", while t.Name and Sales.csv.Name stay as written.
      if (!afterDot && j + 1 < n && sql[j] == '.' && IsWordChar(sql[j + 1])) {
        std::size_t k = j + 1;
        while (k < n && IsWordChar(sql[k])) ++k;
        const bool followedByDot = k < n && sql[k] == '.';
        if (!followedByDot && isExtension(sql.substr(j + 1, k - j - 1))) {
          const std::string table(sql.substr(i, k - i));
          note(table);
          out += QuoteIdentifier(TableKey(table));
          i = k;
          continue;
        }
      }
      out.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

TextDatabase::TextDatabase(const ConnectionPairs& pairs, std::shared_ptr<Errors> errors)
    : errors_(std::move(errors)) {
  // Dbq wins; DefaultDir is used only when Dbq is missing or empty.
  auto folder = FindPair(pairs, "Dbq");
  if (!folder || folder->empty()) folder = FindPair(pairs, "DefaultDir");
  if (!folder || folder->empty()) {
    Raise("No folder is given: the connection string needs Dbq=<folder>.",
          kProviderErrBadInitString);
  }
  // A value starting with '/' is taken as a host path as it stands. Anything else goes through
  // ToHostPath, where a nonzero result means it could not be mapped.
  if (folder->front() == '/') {
    folder_ = *folder;
  } else if (ToHostPath(*folder, folder_) != 0) {
    Raise("'" + *folder + "' is not a valid path.", kProviderErrFail);
  }
  std::error_code error;
  if (!fs::is_directory(folder_, error)) {
    Raise("'" + *folder +
              "' is not a valid path. Make sure that the path name is spelled "
              "correctly and that you are connected to the server on which the file resides.",
          kProviderErrFail);
  }
  if (const auto list = FindPair(pairs, "Extensions"); list && !list->empty()) {
    std::size_t start = 0;
    // The <= lets the item after the final comma be read. Empty items, as from "csv,,txt" or a
    // trailing comma, leave item empty and are skipped.
    while (start <= list->size()) {
      const std::size_t comma = std::min(list->find(',', start), list->size());
      std::string item = AsciiLower(list->substr(start, comma - start));
      // Leading spaces, '*' and '.' are stripped and trailing spaces cut, so " *.CSV " is stored
      // as "csv".
      const auto first = item.find_first_not_of(" *.");
      const auto last = item.find_last_not_of(' ');
      if (first != std::string::npos) extensions_.push_back(item.substr(first, last - first + 1));
      start = comma + 1;
    }
  }
  // With no usable list, these four extensions count as tables.
  if (extensions_.empty()) extensions_ = {"txt", "csv", "tab", "asc"};

  if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
    Raise("The in-memory database could not be created.", kProviderErrFail);
  }
  // Registering like() for two and three arguments replaces SQLite's built-in LIKE, both with and
  // without ESCAPE, by LikeFunction.
  sqlite3_create_function(db_, "CStr", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, CStrFunction,
                          nullptr, nullptr);
  sqlite3_create_function(db_, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LikeFunction,
                          nullptr, nullptr);
  sqlite3_create_function(db_, "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LikeFunction,
                          nullptr, nullptr);
  // Columns created with COLLATE TEXTNOCASE compare and sort through CompareIgnoringCase.
  sqlite3_create_collation(db_, kCollation, SQLITE_UTF8, nullptr, CompareIgnoringCase);
}

// sqlite3_close on a null handle does nothing.
TextDatabase::~TextDatabase() { sqlite3_close(db_); }

void TextDatabase::Raise(const std::string& message, std::int32_t number) {
  // Each report carries one Error with SQLSTATE HY000, the driver prefix and the source; Raise
  // never returns.
  RaiseProviderErrors(*errors_,
                      {Error{number, kDriverPrefix + message, kDriverSource, "HY000", 0}});
}

void TextDatabase::Load(const std::string& fileName) {
  // The key names the table; fileName itself is used only for the folder lookup and for messages.
  const std::string key = TableKey(fileName);
  const auto file = FindEntry(folder_, fileName);
  std::error_code error;
  // A file that has gone away also drops its old table, so a later statement cannot read stale
  // rows.
  if (!file || !fs::is_regular_file(*file, error)) {
    if (loaded_.erase(key) > 0) {
      sqlite3_exec(db_, ("DROP TABLE IF EXISTS " + QuoteIdentifier(key)).c_str(), nullptr, nullptr,
                   nullptr);
    }
    Raise("The table '" + fileName +
          "' could not be found. Make sure the file exists in the "
          "folder '" +
          ToWindowsPath(folder_) + "' and that its name is spelled correctly.");
  }
  const auto schemaFile = FindEntry(folder_, "Schema.ini");
  // The stamp records the size and modification time of the file and of Schema.ini, since a
  // Schema.ini change can alter how the file is read.
  Loaded stamp;
  stamp.fileTime = fs::last_write_time(*file, error);
  stamp.fileSize = fs::file_size(*file, error);
  if (schemaFile && fs::is_regular_file(*schemaFile, error)) {
    stamp.schemaExists = true;
    stamp.schemaTime = fs::last_write_time(*schemaFile, error);
    stamp.schemaSize = fs::file_size(*schemaFile, error);
  }
  // The same stamp as at the last load means the table in memory is current and is reused.
  if (const auto found = loaded_.find(key); found != loaded_.end()) {
    const Loaded& old = found->second;
    if (old.fileTime == stamp.fileTime && old.fileSize == stamp.fileSize &&
        old.schemaExists == stamp.schemaExists && old.schemaTime == stamp.schemaTime &&
        old.schemaSize == stamp.schemaSize) {
      return;
    }
  }

  // The name as found on disk, which may differ in case from the statement, is passed to the
  // schema and parsing steps and used in messages.
  const std::string onDiskName = file->filename().string();
  try {
    bool ok = true;
    std::string schemaBytes;
    if (stamp.schemaExists) {
      schemaBytes = ReadBytes(*schemaFile, ok);
      if (!ok) Raise("Schema.ini could not be read.", kProviderErrFail);
    }
    const text::Schema schema = text::ReadSchema(AnsiToUtf8(schemaBytes), onDiskName);
    const std::string bytes = ReadBytes(*file, ok);
    if (!ok) Raise("The file '" + onDiskName + "' could not be read.", kProviderErrFail);
    auto records =
        text::SplitRecords(text::DecodeFile(bytes, schema, onDiskName), schema, onDiskName);

    std::vector<text::Column> columns = schema.columns;
    std::size_t firstRow = 0;
    // Fixed-length files have no header row. Otherwise a header row is skipped even when
    // Schema.ini names the columns, and it supplies the names when Schema.ini does not.
    if (schema.header && schema.format != text::Format::FixedLength && !records.empty()) {
      if (columns.empty()) {
        for (const auto& name : records[0].fields) {
          const auto first = name.find_first_not_of(' ');
          const auto last = name.find_last_not_of(' ');
          // Header names are trimmed of spaces; an all-space name becomes empty and is named
          // below.
          columns.push_back(
              {first == std::string::npos ? "" : name.substr(first, last - first + 1)});
        }
      }
      firstRow = 1;
    }
    // Without a header or schema, the widest record sets the column count: records of 2 and 3
    // fields give 3 columns.
    if (columns.empty()) {
      std::size_t widest = 0;
      for (const auto& record : records) widest = std::max(widest, record.fields.size());
      columns.resize(widest);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // Unnamed columns are named by position from 1, so the third becomes F3. Names must also
      // differ ignoring case, checked against every earlier column.
      if (columns[i].name.empty()) columns[i].name = "F" + std::to_string(i + 1);
      for (std::size_t j = 0; j < i; ++j) {
        if (EqualsTextIgnoringCase(columns[j].name, columns[i].name)) {
          Raise("'" + onDiskName + "': the column name '" + columns[i].name + "' occurs twice.");
        }
      }
    }
    // Records wider than the columns are an error; narrower ones are filled with default values
    // below.
    for (std::size_t r = firstRow; r < records.size(); ++r) {
      if (records[r].fields.size() > columns.size()) {
        Raise("'" + onDiskName + "', line " + std::to_string(records[r].line) +
              ": the record has " + std::to_string(records[r].fields.size()) +
              " fields, the table " + std::to_string(columns.size()) + " columns.");
      }
    }
    if (schema.columns.empty()) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        std::vector<std::string_view> samples;
        for (std::size_t r = firstRow; r < records.size(); ++r) {
          // A maxScanRows above zero caps how many rows feed the type guess; zero or less samples
          // every data row. Missing fields are sampled as empty text.
          if (schema.maxScanRows > 0 &&
              samples.size() >= static_cast<std::size_t>(schema.maxScanRows)) {
            break;
          }
          samples.push_back(c < records[r].fields.size() ? std::string_view(records[r].fields[c])
                                                         : std::string_view());
        }
        columns[c].type = text::GuessType(samples, schema.decimalSymbol);
      }
    }

    // Rows are converted before the table is touched, so a damaged file leaves no half table.
    std::vector<std::vector<text::Value>> rows;
    // firstRow is 1 only when records is non-empty, so the subtraction cannot underflow.
    rows.reserve(records.size() - firstRow);
    for (std::size_t r = firstRow; r < records.size(); ++r) {
      std::vector<text::Value> row;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        row.push_back(c < records[r].fields.size()
                          ? text::ConvertField(records[r].fields[c], columns[c], schema, onDiskName,
                                               records[r].line)
                          : text::Value{});
      }
      rows.push_back(std::move(row));
    }

    const std::string table = QuoteIdentifier(key);
    std::string create = "CREATE TABLE " + table + " (";
    std::string insert = "INSERT INTO " + table + " VALUES (";
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) {
        create += ", ";
        insert += ", ";
      }
      create += QuoteIdentifier(columns[c].name) + " " + SqlTypeOf(columns[c].type);
      if (columns[c].type == text::ColumnType::Text) {
        // Only Text gets a size, from DefinedSizeOf; Memo gets none.
        create += "(" + std::to_string(text::DefinedSizeOf(columns[c])) + ")";
      }
      if (columns[c].type == text::ColumnType::Text || columns[c].type == text::ColumnType::Memo) {
        create += std::string(" COLLATE ") + kCollation;
      }
      insert += "?";
    }
    create += ")";
    insert += ")";
    // This is checked after the statements are built but before any of them runs, so nothing in
    // the database has changed yet.
    if (columns.empty()) Raise("'" + onDiskName + "' has no columns.");

    // Runs one statement and turns an SQLite failure into a raised error that names the file. The
    // message is freed before Raise, since Raise does not return.
    const auto exec = [&](const std::string& statement) {
      char* message = nullptr;
      if (sqlite3_exec(db_, statement.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        Raise("'" + onDiskName + "': " + text);
      }
    };
    // The drop, the create and the inserts form one savepoint, so a failure part way through rolls
    // back to the previous table state before the outer handler removes the table.
    exec("SAVEPOINT load_table");
    try {
      exec("DROP TABLE IF EXISTS " + table);
      exec(create);
      StatementHandle statement;
      if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK) {
        Raise("'" + onDiskName + "': " + sqlite3_errmsg(db_));
      }
      for (const auto& row : rows) {
        // Reset lets the one prepared INSERT be reused for each row; every parameter is rebound,
        // since each row has one value per column.
        sqlite3_reset(statement.handle);
        for (std::size_t c = 0; c < row.size(); ++c) {
          const int index = static_cast<int>(c + 1);
          if (const auto* whole = std::get_if<std::int64_t>(&row[c])) {
            sqlite3_bind_int64(statement.handle, index, *whole);
          } else if (const auto* real = std::get_if<double>(&row[c])) {
            sqlite3_bind_double(statement.handle, index, *real);
          } else if (const auto* text = std::get_if<std::string>(&row[c])) {
            sqlite3_bind_text(statement.handle, index, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
          } else {
            sqlite3_bind_null(statement.handle, index);
          }
        }
        if (sqlite3_step(statement.handle) != SQLITE_DONE) {
          Raise("'" + onDiskName + "': " + sqlite3_errmsg(db_));
        }
      }
      exec("RELEASE load_table");
    } catch (...) {
      // Rolling back to the savepoint and then releasing it undoes the partial work before the
      // error moves on to the outer handler.
      sqlite3_exec(db_, "ROLLBACK TO load_table; RELEASE load_table", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const AdoError& failure) {
    // The error of the file names it; a table that was loaded before is gone with the old data.
    loaded_.erase(key);
    sqlite3_exec(db_, ("DROP TABLE IF EXISTS " + QuoteIdentifier(key)).c_str(), nullptr, nullptr,
                 nullptr);
    // The collection is cleared first, so it holds only this failure's details when the error
    // propagates.
    errors_->Clear();
    errors_->Add(failure.Details());
    throw;
  }
  // The stamp is stored only after a full load, so a failed load is tried again on the next
  // statement.
  loaded_[key] = stamp;
}

TextDatabase::Result TextDatabase::Run(std::string_view sql,
                                       const std::vector<Parameter>& parameters) {
  std::vector<std::string> tables;
  // Every file the statement names is loaded before preparing, because SQLite resolves table names
  // at prepare time.
  const std::string statementText = RewriteTableNames(sql, extensions_, tables);
  for (const auto& table : tables) Load(table);

  StatementHandle statement;
  const char* tail = nullptr;
  // tail is set to the first byte after the first statement.
  if (sqlite3_prepare_v2(db_, statementText.c_str(), static_cast<int>(statementText.size()),
                         &statement.handle, &tail) != SQLITE_OK) {
    Raise(std::string("Syntax error or unknown name: ") + sqlite3_errmsg(db_) + ".");
  }
  // A null handle with SQLITE_OK means the text held only whitespace or comments.
  if (!statement.handle) Raise("The statement is empty.");
  // Anything left beyond whitespace and semicolons is a second statement: "SELECT 1;" passes, but
  // "SELECT 1; SELECT 2" is refused.
  if (tail && std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    Raise("Only one statement can be run at a time.");
  }
  // The files are the data; a change made only in memory would be reported and then lost.
  if (!sqlite3_stmt_readonly(statement.handle)) {
    Raise("The text files of this folder are read only: only queries can be run.");
  }
  // The marker count must equal the parameter count; parameters bind in order to indexes 1, 2 and
  // so on.
  const int markers = sqlite3_bind_parameter_count(statement.handle);
  if (markers != static_cast<int>(parameters.size())) {
    Raise("The statement has " + std::to_string(markers) + " parameter markers, but " +
              std::to_string(parameters.size()) + " values were given.",
          kAdoErrArgumentsWrong);
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (const auto* text = std::get_if<std::string>(&parameters[i])) {
      sqlite3_bind_text(statement.handle, index, text->data(), static_cast<int>(text->size()),
                        SQLITE_TRANSIENT);
    } else if (const auto* whole = std::get_if<std::int64_t>(&parameters[i])) {
      sqlite3_bind_int64(statement.handle, index, *whole);
    } else if (const auto* real = std::get_if<double>(&parameters[i])) {
      sqlite3_bind_double(statement.handle, index, *real);
    } else {
      sqlite3_bind_null(statement.handle, index);
    }
  }

  Result result;
  const int count = sqlite3_column_count(statement.handle);
  // Declared types come from the prepared statement and are read before stepping; an expression
  // column has none.
  std::vector<std::optional<text::Column>> declared(static_cast<std::size_t>(count));
  std::vector<int> storage(static_cast<std::size_t>(count), SQLITE_NULL);
  for (int c = 0; c < count; ++c) {
    declared[c] = ColumnOfDeclared(sqlite3_column_decltype(statement.handle, c));
  }
  for (;;) {
    const int step = sqlite3_step(statement.handle);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) Raise(sqlite3_errmsg(db_));
    std::vector<FieldValue> row;
    row.reserve(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
      const int type = sqlite3_column_type(statement.handle, c);
      // storage keeps the first non-NULL storage class seen in each column. A column of only NULLs
      // stays SQLITE_NULL and is typed as Text below.
      if (storage[c] == SQLITE_NULL) storage[c] = type;
      switch (type) {
        case SQLITE_NULL:
          row.emplace_back(std::nullopt);
          break;
        case SQLITE_INTEGER:
          // Each row holds strings or nullopt, with integers and reals formatted as CStr formats
          // them; the types are reported per column after the loop.
          row.emplace_back(std::to_string(sqlite3_column_int64(statement.handle, c)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(FormatDouble(sqlite3_column_double(statement.handle, c)));
          break;
        default: {
          const auto* data = static_cast<const char*>(sqlite3_column_blob(statement.handle, c));
          const int size = sqlite3_column_bytes(statement.handle, c);
          // sqlite3_column_blob returns null for a zero-length value, so the empty literal is used
          // with size 0.
          row.emplace_back(std::string(data ? data : "", static_cast<std::size_t>(size)));
        }
      }
    }
    result.rows.push_back(std::move(row));
  }
  for (int c = 0; c < count; ++c) {
    Column column;
    column.name = sqlite3_column_name(statement.handle, c);
    text::Column shape{column.name};
    // A column read straight from a loaded table keeps its declared type and width: VARCHAR(14)
    // gives a Text column of width 14.
    if (declared[c]) {
      shape = *declared[c];
    } else {
      // An expression: its type follows the values it gave (COUNT(*) is a whole number).
      shape.type = storage[c] == SQLITE_INTEGER ? text::ColumnType::Long
                   : storage[c] == SQLITE_FLOAT ? text::ColumnType::Double
                                                : text::ColumnType::Text;
    }
    // The text column type is mapped to the ADO type and defined size reported for the column.
    column.type = text::AdoTypeOf(shape.type);
    column.definedSize = text::DefinedSizeOf(shape);
    result.columns.push_back(std::move(column));
  }
  return result;
}

}  // namespace qov::platform::ado::detail

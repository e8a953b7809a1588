// The text driver's reader over arbitrary bytes: a Schema.ini section and a CSV file built from
// the input must either read or fail with AdoError, never crash; a field that reads back is
// converted for its column or refused the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ado/text_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace text = qov::platform::ado::text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the schema section's body, the rest the file.
  const auto split = input.find('\n');
  const std::string schemaIni =
      "[t.csv]\n" +
      std::string(input.substr(0, split == std::string_view::npos ? size : split)).append("\n");
  const std::string_view file =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  try {
    const text::Schema schema = text::ReadSchema(schemaIni, "t.csv");
    const auto records =
        text::SplitRecords(text::DecodeFile(file, schema, "t.csv"), schema, "t.csv");
    for (const auto& record : records) {
      for (std::size_t i = 0; i < record.fields.size() && i < schema.columns.size(); ++i) {
        text::ConvertField(record.fields[i], schema.columns[i], schema, "t.csv", record.line);
      }
      for (const auto& field : record.fields) {
        text::ParseDate(field, schema.dateFormat.empty() ? "dd/mm/yyyy" : schema.dateFormat);
      }
    }
  } catch (const qov::platform::ado::AdoError&) {
  }
  return 0;
}

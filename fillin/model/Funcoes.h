#pragma once
// The text routines shared by the fill-in component: cutting a CSV line into fields, padding a
// code on the left, mapping a credit programme to its programme group, and testing a key of a
// keyed collection.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fillin/model/KeyedCollection.h"

namespace qov::fillin {

// The fields of one CSV line: a comma outside double quotes ends a field, and so does every ";"
// (also one inside quotes). Quotes stay and nothing is trimmed: the caller does that.
std::vector<std::string> SepararCampos(std::string_view line);

// `value` left-padded with the first character of `fill` to `length` characters. Raises
// ComError 5 when value is longer than length, or when padding is needed and fill is empty.
std::string CompletarEsquerda(std::string_view value, std::int32_t length, std::string_view fill);

// The programme group of a credit-programme code, by exact comparison of the whole text; "999"
// for a code of no group.
std::string ObterCodigoGrupoPrograma(std::string_view codigoPrograma);

// True when the collection holds an item under the key.
template <class T>
bool ExisteChave(const KeyedCollection<T>& collection, std::string_view key) {
  return collection.Contains(key);
}

// The characters of UTF-8 text, each as its bytes (a byte that is not valid UTF-8 counts as one
// character), so that lengths and slices count characters as the component's texts do.
std::vector<std::string> SplitCharacters(std::string_view text);

}  // namespace qov::fillin

#include "platform/profile/short_date.h"

#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"

namespace qov::platform {
namespace {

constexpr std::string_view kInternationalKey = "Control Panel\\International";

struct LocalePattern {
  std::uint16_t languageId;
  const char* pattern;
};

// The locales a machine of this system is likely to carry; Windows' own defaults.
constexpr LocalePattern kPatterns[] = {
    {0x0409, "M/d/yyyy"},    // English (United States)
    {0x0809, "dd/MM/yyyy"},  // English (United Kingdom)
    {0x0416, "dd/MM/yyyy"},  // Portuguese (Brazil)
    {0x0816, "dd-MM-yyyy"},  // Portuguese (Portugal)
    {0x0C0A, "dd/MM/yyyy"},  // Spanish (Spain)
    {0x040C, "dd/MM/yyyy"},  // French (France)
    {0x0407, "dd.MM.yyyy"},  // German (Germany)
    {0x0410, "dd/MM/yyyy"},  // Italian (Italy)
};

std::string Padded(int value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

std::string DefaultShortDatePattern(std::uint32_t lcid) {
  const auto languageId = static_cast<std::uint16_t>(lcid & 0xFFFF);
  for (const auto& entry : kPatterns) {
    if (entry.languageId == languageId) return entry.pattern;
  }
  return kPatterns[0].pattern;
}

std::string ShortDatePattern(const Registry& registry) {
  if (auto picture = registry.QueryText(RegRoot::CurrentUser, kInternationalKey, "sShortDate",
                                        kKeyWow64_64Key);
      picture && !picture->empty()) {
    return *picture;
  }
  return DefaultShortDatePattern(CurrentOsProfile(registry).lcid);
}

std::string FormatDatePattern(std::string_view pattern, int year, int month, int day) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size();) {
    const char letter = pattern[i];
    if (letter == '\'') {
      const std::size_t end = pattern.find('\'', i + 1);
      text += pattern.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
      i = end == std::string_view::npos ? pattern.size() : end + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == letter) ++run;
    switch (letter) {
      case 'd':
        text += Padded(day, run >= 2 ? 2 : 1);
        break;
      case 'M':
        text += Padded(month, run >= 2 ? 2 : 1);
        break;
      case 'y':
        text += run <= 2 ? Padded(year % 100, run) : Padded(year, 4);
        break;
      default:
        text.append(run, letter);
        break;
    }
    i += run;
  }
  return text;
}

}  // namespace qov::platform

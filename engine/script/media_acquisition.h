#pragma once
// Web media: the "Web Media Block" statement names the archive, its download addresses and its
// password that the following statements' media come from. Stored passwords are kept scrambled
// in the compiled script, one pair of lines a block (name or "offline", stored value) in
// WebMediaBlocks.

#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

// What "Web Media Block" leaves for the statements after it (run-local).
struct TWebMediaState {
  std::vector<std::string> AcquiredMediaList;  // the download addresses
  std::string ArchivePath;                     // DataFolder + block name + ".7zip"
  std::string ArchivePassword;
};

// The stored value of the block: the line after the first even-positioned line equal to Name
// (case ignored in the user's locale); '' when none.
std::string LookupWebMediaBlock(std::string_view name);

// Each character k is XORed with k mod 256; then each pair of characters is two hexadecimal
// digits, the second the high one, giving one output byte. A pair that is not hexadecimal
// raises EConvertError; a last character without a partner is dropped.
std::string UnscrambleStoredValue(std::string_view stored);

// The inverse, for the setup builder and the tests.
std::string ScrambleStoredValue(std::string_view plain);

}  // namespace qov::engine

/*
 * Implements the chained string hash table declared in the header: hashing and comparison helpers,
 * growth by doubling, change notifications, enumeration bucket by bucket and a length-prefixed
 * binary save format. TCustomHashTable owns the bucket vector, the node count and the growth
 * threshold. InternalPut and InternalReplace grow the table through Rehash before changing a node,
 * and Clear returns it to the initial capacity. An enumerator raises the table's iterating flag
 * for its lifetime, and InternalPut, InternalReplace, Clear and LoadFromStream refuse to run while
 * it is set. TStringHashTable adds the public key methods, which refuse empty keys, plus
 * assignment and loading built on enumeration and Put.
 */
#include "engine/vars/hash_table.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <system_error>

namespace qov::engine {
namespace {

// The constructor accepts only load factors in this range. The threshold is the bucket count times
// the load factor, so 7 allows seven nodes per bucket on average before growth.
constexpr double kMinLoadFactor = 0.1;
constexpr double kMaxLoadFactor = 7.0;
// A table built with capacity 0 gets this many buckets on its first insertion, because
// GrowCapacity(0) returns this value.
constexpr std::uint32_t kFirstGrowth = 32;

// Frees a chain one node at a time; letting unique_ptr recurse could exhaust the stack on a
// long chain of colliding keys.
void FreeChain(std::unique_ptr<THashNode>& head) {
  while (head) head = std::move(head->Next);
}

// Rounds to the nearest integer, ties to even, independent of the floating-point mode.
double RoundHalfEven(double x) {
  const double floor = std::floor(x);
  const double diff = x - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  // Only exact halves reach this line. 2.5 has floor 2, which is even, so the result is 2. 3.5
  // gives 4. For -2.5 the floor is -3, fmod gives -1, so the result is -2.
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// One code point of UTF-8 text; a byte that does not start a valid sequence is returned as
// itself, shifted out of the Unicode range so that it only ever equals the same byte.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // This is one past the largest Unicode code point, so every raw byte maps above any decoded
  // value and FoldLatin leaves it unchanged.
  constexpr char32_t kRawByte = 0x110000;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // The lead byte's high bits give the sequence length. A continuation byte (10xxxxxx) or a byte
  // of 0xF8 and above leaves length at 0 and is returned as raw.
  std::size_t length = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  }
  // A sequence that would run past the end is not decoded. Only the lead byte is consumed, so the
  // next call starts at the following byte.
  if (length == 0 || i + length > text.size()) {
    ++i;
    return kRawByte + lead;
  }
  // Each continuation byte adds six bits. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kRawByte + lead;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return cp;
}

// Lower case of the Latin letters that have one: ASCII, Latin-1 and Latin Extended-A.
char32_t FoldLatin(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  // Latin-1 capitals sit 0x20 below their small letters; 0xD7 is left as it is.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // In these ranges each capital is even and its small letter is the next odd value, so setting
  // bit 0 folds it. 0x130 and 0x131 are left unchanged.
  if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) return c | 1;
  // In these ranges the pairing is shifted by one: the capital is odd and its small letter is the
  // following even value.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  return c;
}

// The least significant byte is written first; a negative value goes out as its two's-complement
// bit pattern.
void WriteInt32(std::ostream& stream, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                         static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
  stream.write(bytes, 4);
}

void WriteText(std::ostream& stream, const std::string& text) {
  // The reader treats lengths as signed 32-bit values and rejects negatives, so a longer text
  // could never be read back.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw EWriteError("Stream write error: a text is too long to save");
  }
  WriteInt32(stream, static_cast<std::int32_t>(text.size()));
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Reads one length-prefixed text of a saved table; damage raises EReadError.
class RecordReader {
 public:
  explicit RecordReader(std::string_view data) : data_(data) {}

  bool AtEnd() const { return offset_ >= data_.size(); }

  std::string ReadText(std::size_t record, const char* field) {
    const std::size_t lengthAt = offset_;
    Need(4, record, field, "length");
    std::uint32_t u = 0;
    // Assembled from the highest byte down, so the byte at offset_ is the least significant,
    // matching WriteInt32. For example, 05 00 00 00 reads as 5.
    for (int k = 3; k >= 0; --k) u = (u << 8) | static_cast<unsigned char>(data_[offset_ + k]);
    offset_ += 4;
    // A length with its top bit set becomes negative here and is reported, instead of being taken
    // as a huge size.
    const auto length = static_cast<std::int32_t>(u);
    if (length < 0) {
      throw EReadError("Stream read error: record " + std::to_string(record) + " has a negative " +
                       field + " length at offset " + std::to_string(lengthAt));
    }
    Need(static_cast<std::size_t>(length), record, field, "bytes");
    std::string text(data_.substr(offset_, static_cast<std::size_t>(length)));
    offset_ += static_cast<std::size_t>(length);
    return text;
  }

 private:
  void Need(std::size_t bytes, std::size_t record, const char* field, const char* part) const {
    // offset_ never passes data_.size() because every advance is checked here first, so this
    // subtraction cannot wrap.
    const std::size_t left = data_.size() - offset_;
    if (bytes > left) {
      throw EReadError("Stream read error: record " + std::to_string(record) +
                       " is cut short in its " + field + " " + part + " at offset " +
                       std::to_string(offset_) + " (" + std::to_string(bytes) + " bytes needed, " +
                       std::to_string(left) + " left)");
    }
  }

  std::string_view data_;
  std::size_t offset_ = 0;
};

}  // namespace

std::string AssignErrorText(std::string_view sourceName, std::string_view destName) {
  std::string text = "Cannot assign a ";
  text += sourceName;
  text += " to a ";
  text += destName;
  return text;
}

TValueShape ShapeOf(std::string_view value) {
  TValueShape shape;
  // Only values of up to kMaxDigits digits are read as numbers, so the sum stays within int64. An
  // empty value or a longer digit string gets Digits 0.
  if (!value.empty() && value.size() <= TValueShape::kMaxDigits) {
    std::int64_t number = 0;
    std::size_t digits = 0;
    for (; digits < value.size(); ++digits) {
      // The subtraction is unsigned, so a byte below '0' wraps to a large value and one test
      // rejects both sides. "42" gives Number 42 and Digits 2, while "-5" and "4a" fall through.
      const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(value[digits])) - '0';
      if (digit > 9) break;
      number = number * 10 + digit;
    }
    if (digits == value.size()) {
      shape.Number = number;
      shape.Digits = static_cast<std::uint8_t>(digits);
      return shape;
    }
  }
  // Only values that are not all digits reach this line. A digit string cannot contain '$', so
  // leaving its default false is right.
  shape.HoldsDollar = value.find('$') != std::string_view::npos;
  return shape;
}

bool CompareStrInvariant(std::string_view a, std::string_view b) { return a == b; }

bool CompareTextInvariant(std::string_view a, std::string_view b) {
  // Names are mostly spelled the same way each time.
  if (a == b) return true;
  const auto foldAscii = [](unsigned char c) -> unsigned char {
    return c >= 'A' && c <= 'Z' ? c | 0x20 : c;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    // Once either byte is 0x80 or above, both sides are decoded. An ASCII byte decodes as itself,
    // so i and j may advance by different amounts.
    if (ca < 0x80 && cb < 0x80) {  // the common case: plain ASCII names
      if (foldAscii(ca) != foldAscii(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    if (FoldLatin(NextCodePoint(a, i)) != FoldLatin(NextCodePoint(b, j))) return false;
  }
  // Both texts must be used up; a text that only matches a prefix of the other is not equal.
  return i == a.size() && j == b.size();
}

// --- TCustomHashTable ---------------------------------------------------------------------

TCustomHashTable::TCustomHashTable(std::uint32_t Capacity, double LoadFactor) {
  // Written so that NaN fails too: it would make every threshold meaningless.
  if (!(LoadFactor >= kMinLoadFactor && LoadFactor <= kMaxLoadFactor)) {
    throw EArgumentOutOfRangeException(std::string(kArgumentOutOfRangeText));
  }
  loadFactor_ = LoadFactor;
  initialCapacity_ = Capacity;
  // Capacity 0 leaves the vector empty and the threshold at 0. The first InternalPut then sees
  // count 0 >= 0 and grows to 32 buckets; at load factor 7 the new threshold is 224.
  SetBucketCount(Capacity);
  threshold_ = ThresholdFor(Capacity);
  if (Capacity > 0) buckets_.resize(Capacity);
}

TCustomHashTable::~TCustomHashTable() {
  for (auto& head : buckets_) FreeChain(head);
}

void TCustomHashTable::SetBucketCount(std::uint32_t Count) {
  // For example, 32 buckets give mask 31, while 10 buckets give mask 0, so BucketOf falls back to
  // modulo.
  bucketCount_ = Count;
  // With one bucket the mask would be 0, which reads as "divide"; both give bucket 0.
  bucketMask_ = Count > 1 && (Count & (Count - 1)) == 0 ? Count - 1 : 0;
}

std::uint32_t TCustomHashTable::ThresholdFor(std::uint32_t bucketCount) const {
  // For example, 32 buckets at load factor 0.75 give a threshold of 24. Results at or above the
  // uint32 maximum are clamped so the cast stays defined.
  const double t = RoundHalfEven(static_cast<double>(bucketCount) * loadFactor_);
  if (t >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(t);
}

std::uint32_t TCustomHashTable::GrowCapacity(std::uint32_t Current) const {
  if (Current == 0) return kFirstGrowth;
  // Doubling past 2^31 would wrap to 0; stay put instead (Rehash then does nothing).
  if (Current > std::numeric_limits<std::uint32_t>::max() / 2) return Current;
  // A capacity that is not a power of two stays that way: 10 grows to 20, then 40, and BucketOf
  // keeps dividing.
  return Current * 2;
}

void TCustomHashTable::AssignTo(TCustomHashTable& Dest) const {
  throw EConvertError(AssignErrorText(ClassName(), Dest.ClassName()));
}

void TCustomHashTable::Assign(const TCustomHashTable* Source) {
  if (Source == nullptr) throw EConvertError(AssignErrorText("nil", ClassName()));
  Source->AssignTo(*this);
}

void TCustomHashTable::ThrowIterating() {
  throw ENotSupportedException(std::string(kModifyWhileIteratingText));
}

bool TCustomHashTable::InternalTryGetValue(std::string_view Key, std::uint32_t Hash,
                                           std::string& Value) const {
  const THashNode* node = FindNode(Key, Hash);
  if (node == nullptr) {
    // Cleared on a miss so the caller never keeps a value from an earlier lookup.
    Value.clear();
    return false;
  }
  Value = node->Value;
  return true;
}

bool TCustomHashTable::InternalContainsKey(std::string_view Key, std::uint32_t Hash) const {
  return FindNode(Key, Hash) != nullptr;
}

void TCustomHashTable::InternalPut(std::string_view Key, std::string_view Value,
                                   std::uint32_t Hash) {
  CheckNotIterating();
  // Growth comes before the search, so replacing a value can grow the table too.
  if (count_ >= static_cast<std::int64_t>(threshold_)) Rehash();
  if (THashNode* node = FindNode(Key, Hash)) {
    Notify(*node, THashNotification::ValueReplacing);
    node->SetValue(Value);
    Notify(*node, THashNotification::ValueReplaced);
    return;
  }
  auto node = std::make_unique<THashNode>();
  node->Hash = Hash;
  node->Key.assign(Key);
  node->SetValue(Value);
  // After the growth check the vector is never empty here, and BucketOf already uses the new mask.
  // The new node becomes the head of its chain, so it is enumerated before older keys in that
  // bucket.
  auto& head = buckets_[BucketOf(Hash)];
  node->Next = std::move(head);
  head = std::move(node);
  // The count rises before Added is sent, so a Notify override sees the new count.
  ++count_;
  Notify(*head, THashNotification::Added);
}

void TCustomHashTable::Rehash() {
  const std::uint32_t newCount = GrowCapacity(bucketCount_);
  // A GrowCapacity override that returns 0 cannot leave the table without buckets, because that
  // case is rejected here too.
  if (newCount == bucketCount_ || newCount == 0) return;
  std::vector<std::unique_ptr<THashNode>> moved(newCount);
  for (auto& head : buckets_) {
    while (head) {
      std::unique_ptr<THashNode> node = std::move(head);
      head = std::move(node->Next);
      // The mask still describes the old count until SetBucketCount below, so the new bucket is
      // found by modulo. The stored Hash spares hashing the key again.
      auto& target = moved[node->Hash % newCount];
      // Each node is pushed onto the head of its target chain, so a node walked earlier ends up
      // behind a node walked later. This fixes the enumeration order after growth.
      node->Next = std::move(target);
      target = std::move(node);
    }
  }
  // Nodes are moved, not reallocated, so a THashNode pointer held across growth stays valid;
  // InternalReplace relies on this.
  buckets_ = std::move(moved);
  SetBucketCount(newCount);
  threshold_ = ThresholdFor(newCount);
}

void TCustomHashTable::Clear() {
  CheckNotIterating();
  for (auto& head : buckets_) {
    // Once every node is gone, the remaining buckets are known to be empty and are skipped.
    if (count_ == 0) break;
    while (head) {
      // Nodes are unlinked one at a time, as in FreeChain. Each is notified after it has left its
      // chain and is freed at the end of the iteration.
      std::unique_ptr<THashNode> node = std::move(head);
      head = std::move(node->Next);
      --count_;
      Notify(*node, THashNotification::Removing);
    }
  }
  buckets_.clear();
  buckets_.shrink_to_fit();
  // The table returns to its constructed size, so buckets gained by growth are given up. With
  // capacity 0, the threshold of 0 makes the next insertion grow the table again.
  SetBucketCount(initialCapacity_);
  if (initialCapacity_ > 0) {
    buckets_.resize(initialCapacity_);
    threshold_ = ThresholdFor(initialCapacity_);
  } else {
    threshold_ = 0;
  }
  count_ = 0;
}

void TCustomHashTable::LoadFromStream(std::istream& /*Stream*/) {}

void TCustomHashTable::SaveToStream(std::ostream& /*Stream*/) const {}

void TCustomHashTable::LoadFromFile(const std::filesystem::path& FileName) {
  std::ifstream stream(FileName, std::ios::binary);
  if (!stream) {
    // errno is read before the message is built, since further library calls may change it.
    const int error = errno;
    throw std::system_error(error, std::generic_category(),
                            "Cannot open file \"" + FileName.string() + "\"");
  }
  LoadFromStream(stream);
}

void TCustomHashTable::SaveToFile(const std::filesystem::path& FileName) const {
  // An existing file is emptied when it is opened, before any record is written.
  std::ofstream stream(FileName, std::ios::binary | std::ios::trunc);
  if (!stream) {
    const int error = errno;
    throw std::system_error(error, std::generic_category(),
                            "Cannot create file \"" + FileName.string() + "\"");
  }
  SaveToStream(stream);
  // The flush brings buffered write failures into the stream state before the check.
  stream.flush();
  if (!stream) throw EWriteError("Stream write error: \"" + FileName.string() + "\"");
}

// --- TCustomStringHashTable ---------------------------------------------------------------

TCustomStringHashTable::TCustomStringHashTable(bool CaseSensitive, std::uint32_t Capacity,
                                               double LoadFactor)
    : TCustomHashTable(Capacity, LoadFactor),
      KeyHash(CaseSensitive ? HashString : HashText),
      caseSensitive_(CaseSensitive) {
  // KeyEquals is a base member, so it is set in the body. Both the hash and the comparison follow
  // the same CaseSensitive flag.
  KeyEquals = CaseSensitive ? CompareStrInvariant : CompareTextInvariant;
}

// --- THashEnumerator ------------------------------------------------------------------------

THashEnumerator::THashEnumerator(const TCustomHashTable& Table) : Table(&Table) {
  // iterating_ is mutable, so even a const table is marked. Changing the table then throws until
  // this enumerator is destroyed.
  Table.iterating_ = true;
}

THashEnumerator::~THashEnumerator() { Table->iterating_ = false; }

bool THashEnumerator::MoveNext() {
  // The first call finds Current null and scans from bucket 0. Later calls follow the chain.
  // BucketIndex is always one past Current's bucket, so an exhausted chain resumes at the next
  // bucket.
  if (Current != nullptr) Current = Current->Next.get();
  while (Current == nullptr && BucketIndex < Table->bucketCount_) {
    Current = Table->buckets_[BucketIndex].get();
    ++BucketIndex;
  }
  return Current != nullptr;
}

// --- TStringHashTable -----------------------------------------------------------------------

void TStringHashTable::TPairEnumerator::GetCurrent(TPair& Pair) const {
  if (Current == nullptr) {
    Pair = TPair{};
    return;
  }
  Pair.Key = Current->Key;
  Pair.Value = Current->Value;
}

TStringHashTable::TPair TStringHashTable::TPairEnumerator::GetCurrent() const {
  TPair pair;
  GetCurrent(pair);
  return pair;
}

void TStringHashTable::Put(std::string_view Key, std::string_view Value) {
  // Empty keys are refused here, since InternalPut stores whatever it is given.
  if (Key.empty()) return;
  InternalPut(Key, Value, HashOf(Key));
}

bool TStringHashTable::Replace(std::string_view Key, std::string_view Value) {
  if (Key.empty()) return false;
  return InternalReplace(Key, Value, HashOf(Key));
}

bool TStringHashTable::TryGetValue(std::string_view Key, std::string& Value) const {
  if (Key.empty()) {
    Value.clear();
    return false;
  }
  return InternalTryGetValue(Key, HashOf(Key), Value);
}

bool TStringHashTable::ContainsKey(std::string_view Key) const {
  return !Key.empty() && InternalContainsKey(Key, HashOf(Key));
}

std::unique_ptr<TStringHashTable::TPairEnumerator> TStringHashTable::GetEnumerator() const {
  return std::make_unique<TPairEnumerator>(*this);
}

void TStringHashTable::AssignTo(TCustomHashTable& Dest) const {
  // Only a TStringHashTable or a class derived from it accepts the pairs. Any other destination
  // gets the base's EConvertError naming both classes.
  auto* dest = dynamic_cast<TStringHashTable*>(&Dest);
  if (dest == nullptr) {
    TCustomHashTable::AssignTo(Dest);
    return;
  }
  // Clearing first would empty the source too.
  if (dest == this) return;
  dest->Clear();
  auto enumerator = GetEnumerator();
  TPair pair;
  while (enumerator->MoveNext()) {
    enumerator->GetCurrent(pair);
    // Put uses the destination's case rule, so keys kept apart in the source may merge there; the
    // pair enumerated later wins.
    dest->Put(pair.Key, pair.Value);
  }
}

void TStringHashTable::SaveToStream(std::ostream& Stream) const {
  auto enumerator = GetEnumerator();
  TPair pair;
  while (enumerator->MoveNext()) {
    enumerator->GetCurrent(pair);
    WriteText(Stream, pair.Key);
    WriteText(Stream, pair.Value);
  }
  // The state is checked once, after all records. An empty table writes zero bytes.
  if (!Stream) throw EWriteError("Stream write error");
}

void TStringHashTable::LoadFromStream(std::istream& Stream) {
  // This check runs before the stream is read, so a refused load consumes nothing.
  CheckNotIterating();
  const std::string data{std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
  // Read every record before touching the table, so that a damaged stream changes nothing.
  RecordReader reader(data);
  std::vector<TPair> pairs;
  // Records are numbered from 1 in error messages. A trailing key without its value record is an
  // error.
  for (std::size_t record = 1; !reader.AtEnd(); ++record) {
    TPair pair;
    pair.Key = reader.ReadText(record, "key");
    pair.Value = reader.ReadText(record, "value");
    pairs.push_back(std::move(pair));
  }
  Clear();
  // Put drops records with an empty key, and a key that appears twice keeps its later value.
  for (const auto& pair : pairs) Put(pair.Key, pair.Value);
}

}  // namespace qov::engine

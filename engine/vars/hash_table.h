#pragma once
// A chained hash table of 8-bit string keys and values. It sits under the variable store and the
// dialog translation table. Growth, enumeration order and the stream layout are part of its
// contract (saved tables are read back by later runs), so it is written out here rather than
// taken from std::unordered_map.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

// Raised when a table is changed while one of its enumerators is alive.
class ENotSupportedException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by the constructor for a load factor outside 0.1 to 7.
class EArgumentOutOfRangeException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when a table cannot be assigned from the given source.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when a saved table is damaged (a record cut short or with a negative length).
class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when a table could not be written out completely.
class EWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kModifyWhileIteratingText =
    "Can not modify a collection while iterating";
inline constexpr std::string_view kArgumentOutOfRangeText = "Argument out of range";

// "Cannot assign a <source> to a <destination>".
std::string AssignErrorText(std::string_view sourceName, std::string_view destName);

using TKeyEquals = bool (*)(std::string_view, std::string_view);
using TKeyHash = std::uint32_t (*)(std::string_view);

// Rotate left by 5, then XOR the byte into the low 8 bits.
inline std::uint32_t HashString(std::string_view key) {
  std::uint32_t h = 0;
  for (const char c : key) h = ((h << 5) | (h >> 27)) ^ static_cast<unsigned char>(c);
  return h;
}
// As HashString with "A" to "Z" folded to lower case; no other byte is folded.
inline std::uint32_t HashText(std::string_view key) {
  std::uint32_t h = 0;
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    // Without a branch: names mix letters and digits, which a branch would mispredict.
    const std::uint32_t upper = static_cast<unsigned char>(b - 'A') < 26 ? 0x20 : 0;
    h = ((h << 5) | (h >> 27)) ^ (b | upper);
  }
  return h;
}
// Exact comparison of the two texts (lengths included; embedded NULs count).
bool CompareStrInvariant(std::string_view a, std::string_view b);
// Comparison ignoring the case of Latin letters: ASCII, Latin-1 and Latin Extended-A, read as
// UTF-8; bytes that are not valid UTF-8 compare as they are.
bool CompareTextInvariant(std::string_view a, std::string_view b);

// What readers of a value most often scan it for, worked out whenever the value is written: a
// value read many times between two writes (a loop's counter) is not scanned again for each read.
struct TValueShape {
  // The most digits a value may have to be read as a number here; 19 could overflow.
  static constexpr std::size_t kMaxDigits = 18;
  std::int64_t Number = 0;  // the digits' number when Digits is not 0
  // 1 to kMaxDigits when the value is that many decimal digits and nothing else, else 0.
  std::uint8_t Digits = 0;
  bool HoldsDollar = false;
};
TValueShape ShapeOf(std::string_view value);

struct THashNode {
  std::unique_ptr<THashNode> Next;
  std::uint32_t Hash = 0;  // kept so that growth never hashes a key again
  std::string Key;
  // Written through SetValue only, which keeps Shape true to it.
  std::string Value;
  TValueShape Shape;

  // A counter or a flag is most often replaced by a value of its own length: its bytes are
  // overwritten in place, without the general assignment's call. A value taken from the stored
  // one itself may overlap it, which a move allows.
  void SetValue(std::string_view value, const TValueShape& shape) {
    if (value.size() == Value.size()) {
      std::char_traits<char>::move(Value.data(), value.data(), value.size());
    } else {
      Value.assign(value);
    }
    Shape = shape;
  }
  void SetValue(std::string_view value) { SetValue(value, ShapeOf(value)); }
};

// What Notify is told about a node.
enum class THashNotification {
  Added = 0,
  Removing = 1,
  ValueReplacing = 2,
  ValueReplaced = 3,
};

class THashEnumerator;

class TCustomHashTable {
 public:
  TCustomHashTable(std::uint32_t Capacity, double LoadFactor);
  virtual ~TCustomHashTable();
  TCustomHashTable(const TCustomHashTable&) = delete;
  TCustomHashTable& operator=(const TCustomHashTable&) = delete;

  virtual std::string_view ClassName() const { return "TCustomHashTable"; }

  // Replaces this table's content with Source's (through Source's AssignTo); a null Source
  // raises EConvertError naming "nil".
  void Assign(const TCustomHashTable* Source);
  virtual void Clear();
  virtual void LoadFromFile(const std::filesystem::path& FileName);
  virtual void LoadFromStream(std::istream& Stream);
  virtual void SaveToFile(const std::filesystem::path& FileName) const;
  virtual void SaveToStream(std::ostream& Stream) const;

  // The stored value, or null when the key is absent.
  const std::string* InternalFind(std::string_view Key, std::uint32_t Hash) const;
  // Adds or replaces, with the key's hash given (an empty key is the caller's to refuse).
  void InternalPut(std::string_view Key, std::string_view Value, std::uint32_t Hash);
  // The key's node, or null when the key is absent: its value with the value's shape.
  const THashNode* InternalFindNode(std::string_view Key, std::uint32_t Hash) const {
    return FindNode(Key, Hash);
  }
  // As InternalPut for a key already there; false, and nothing changed, when the key is absent.
  // Inline below: a script statement that stores a result runs through it.
  bool InternalReplace(std::string_view Key, std::string_view Value, std::uint32_t Hash) {
    return InternalReplace(Key, Value, ShapeOf(Value), Hash);
  }
  // The same with the value's shape known already (ShapeOf(Value)): a value copied from another
  // node.
  bool InternalReplace(std::string_view Key, std::string_view Value, const TValueShape& Shape,
                       std::uint32_t Hash);

  std::int64_t Count() const { return count_; }
  std::uint32_t InitialCapacity() const { return initialCapacity_; }
  bool Iterating() const { return iterating_; }
  double LoadFactor() const { return loadFactor_; }
  std::uint32_t Threshold() const { return threshold_; }
  std::uint32_t BucketCount() const { return bucketCount_; }
  bool HasBuckets() const { return !buckets_.empty(); }

 protected:
  virtual std::uint32_t GrowCapacity(std::uint32_t Current) const;
  virtual void AssignTo(TCustomHashTable& Dest) const;
  // Change hook; the string tables own their texts through std::string and need none.
  virtual void Notify(THashNode& /*Node*/, THashNotification /*Action*/) {}

  bool InternalTryGetValue(std::string_view Key, std::uint32_t Hash, std::string& Value) const;
  bool InternalContainsKey(std::string_view Key, std::uint32_t Hash) const;
  void Rehash();
  // Raises the iteration error when an enumerator is alive.
  void CheckNotIterating() const {
    if (iterating_) [[unlikely]] {
      ThrowIterating();
    }
  }
  TKeyEquals KeyEquals = CompareStrInvariant;

 private:
  friend class THashEnumerator;

  [[noreturn]] static void ThrowIterating();

  // Inline below: every look-up of the variable store runs through it.
  THashNode* FindNode(std::string_view Key, std::uint32_t Hash) const;
  // Names are a few bytes long: a plain loop beats the call of the library's comparison.
  static bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  std::uint32_t ThresholdFor(std::uint32_t bucketCount) const;
  // The bucket of a hash: Hash % BucketCount, by a mask when the count is a power of two (as
  // growth makes it), which spares a division on every look-up.
  std::uint32_t BucketOf(std::uint32_t Hash) const {
    return bucketMask_ != 0 ? Hash & bucketMask_ : Hash % bucketCount_;
  }
  void SetBucketCount(std::uint32_t Count);

  std::int64_t count_ = 0;
  std::uint32_t initialCapacity_ = 0;
  // A plain flag, not a count: destroying any enumerator clears it. Atomic only so that a
  // writer on another thread sees it without a data race.
  mutable std::atomic<bool> iterating_{false};
  double loadFactor_ = 0;
  std::uint32_t threshold_ = 0;
  std::vector<std::unique_ptr<THashNode>> buckets_;
  std::uint32_t bucketCount_ = 0;
  std::uint32_t bucketMask_ = 0;  // bucketCount_ - 1 for a power of two above 1, else 0
};

inline THashNode* TCustomHashTable::FindNode(std::string_view Key, std::uint32_t Hash) const {
  if (buckets_.empty()) return nullptr;
  for (THashNode* node = buckets_[BucketOf(Hash)].get(); node != nullptr; node = node->Next.get()) {
    if (node->Hash != Hash) continue;
    // A key spelled as stored is the common case; every comparison accepts it.
    if (SameBytes(node->Key, Key) || KeyEquals(node->Key, Key)) return node;
  }
  return nullptr;
}

inline const std::string* TCustomHashTable::InternalFind(std::string_view Key,
                                                         std::uint32_t Hash) const {
  const THashNode* node = FindNode(Key, Hash);
  return node == nullptr ? nullptr : &node->Value;
}

inline bool TCustomHashTable::InternalReplace(std::string_view Key, std::string_view Value,
                                              const TValueShape& Shape, std::uint32_t Hash) {
  THashNode* node = FindNode(Key, Hash);
  if (node == nullptr) return false;
  CheckNotIterating();
  // As InternalPut: growth comes first. It moves no node, so the one found stays valid.
  if (count_ >= static_cast<std::int64_t>(threshold_)) Rehash();
  Notify(*node, THashNotification::ValueReplacing);
  node->SetValue(Value, Shape);
  Notify(*node, THashNotification::ValueReplaced);
  return true;
}

class TCustomStringHashTable : public TCustomHashTable {
 public:
  TCustomStringHashTable(bool CaseSensitive, std::uint32_t Capacity, double LoadFactor);

  std::string_view ClassName() const override { return "TCustomStringHashTable"; }

  // Whether the table would store the two keys as one.
  bool SameKey(std::string_view a, std::string_view b) const {
    return HashOf(a) == HashOf(b) && KeyEquals(a, b);
  }

  // KeyHash(Key), without the call through the pointer.
  std::uint32_t HashOf(std::string_view Key) const {
    return caseSensitive_ ? HashString(Key) : HashText(Key);
  }

  const TKeyHash KeyHash;

 private:
  const bool caseSensitive_;
};

// Walks buckets in index order, each chain from its head. The enumerator must not outlive its
// table.
class THashEnumerator {
 public:
  explicit THashEnumerator(const TCustomHashTable& Table);
  virtual ~THashEnumerator();
  THashEnumerator(const THashEnumerator&) = delete;
  THashEnumerator& operator=(const THashEnumerator&) = delete;

  bool MoveNext();

 protected:
  const THashNode* Current = nullptr;
  const TCustomHashTable* Table;
  std::uint32_t BucketIndex = 0;
};

class TStringHashTable : public TCustomStringHashTable {
 public:
  struct TPair {
    std::string Key;
    std::string Value;
  };

  class TPairEnumerator : public THashEnumerator {
   public:
    using THashEnumerator::THashEnumerator;
    // Copies the current pair; before the first MoveNext (or past the end) the pair is empty.
    void GetCurrent(TPair& Pair) const;
    TPair GetCurrent() const;
  };

  TStringHashTable(bool CaseSensitive, std::uint32_t Capacity, double LoadFactor)
      : TCustomStringHashTable(CaseSensitive, Capacity, LoadFactor) {}

  std::string_view ClassName() const override { return "TStringHashTable"; }

  // Adds or replaces; an empty key is ignored.
  void Put(std::string_view Key, std::string_view Value);
  // As Put for a key already there; false, and nothing changed, for an absent or empty key.
  bool Replace(std::string_view Key, std::string_view Value);
  // Value is '' when the key is absent or empty.
  bool TryGetValue(std::string_view Key, std::string& Value) const;
  bool ContainsKey(std::string_view Key) const;
  std::unique_ptr<TPairEnumerator> GetEnumerator() const;

  // Records of: key length (int32 LE), key bytes, value length (int32 LE), value bytes; one per
  // pair in enumeration order, nothing else.
  void SaveToStream(std::ostream& Stream) const override;
  // Reads records from the stream's position to its end. A damaged stream raises EReadError
  // and leaves the table as it was; a good one replaces the content.
  void LoadFromStream(std::istream& Stream) override;

 protected:
  void AssignTo(TCustomHashTable& Dest) const override;
};

}  // namespace qov::engine

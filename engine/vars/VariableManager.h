#pragma once
// The store of the setup script's variables, shared by the interpreter, the dialogs and the
// worker threads. Every operation takes the store's lock by itself (readers too when LockReads).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/vars/hash_table.h"

namespace qov::engine {

// A re-entrant lock whose uncontended paths are one atomic read-modify-write each, inline: the
// store is locked several times per script statement. A contended lock sleeps (futex) until
// released.
class TReentrantLock {
 public:
  void lock() {
    const void* self = ThreadToken();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    int free = kFree;
    if (!state_.compare_exchange_strong(free, kLocked, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      LockContended();
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
  }
  // Whether another thread may be waiting for the lock (a plain read, for its holder).
  bool Wanted() const { return state_.load(std::memory_order_relaxed) == kWaited; }

 private:
  static constexpr int kFree = 0;
  static constexpr int kLocked = 1;
  static constexpr int kWaited = 2;  // locked, and a thread may sleep on it

  // A per-thread address: only the owner ever finds its own in owner_.
  static const void* ThreadToken() {
    static thread_local const char token = 0;
    return &token;
  }
  void LockContended();

  std::atomic<int> state_{kFree};
  std::atomic<const void*> owner_{nullptr};
  int depth_ = 0;  // touched only by the owner
};

class TVariableManager {
 public:
  TVariableManager(bool CaseSensitive, bool LockReads);
  ~TVariableManager();
  TVariableManager(const TVariableManager&) = delete;
  TVariableManager& operator=(const TVariableManager&) = delete;

  // The lock is re-entrant: a thread that holds it may call every operation, so a worker can
  // bracket a read-modify-write of one variable with Lock(true) / Unlock(true).
  void Lock(bool Write) {
    if (Write || lockReads_) lock_.lock();
  }
  void Unlock(bool Write) {
    if (Write || lockReads_) lock_.unlock();
  }
  // For the thread that holds the lock: whether another thread may be waiting for it. A holder
  // that keeps the lock across many operations gives it up when this turns true.
  bool LockWanted() const { return lock_.Wanted(); }

  // Adds the variable or replaces its value; an empty name does nothing.
  void SetVariable(std::string_view Name, std::string_view Value);
  void SetValue(std::string_view Name, std::string_view Value);
  // Replaces the value of a defined variable; false, and nothing changed, when it is undefined.
  bool Replace(std::string_view Name, std::string_view Value);
  // '' for an empty or undefined name.
  std::string GetValue(std::string_view Name);

  // The store's hash of a name. A caller that names the same variable again and again (a
  // statement's parameter) works it out once and hands it to the operations below, which are
  // the ones above without hashing the name again.
  std::uint32_t HashOf(std::string_view Name) const { return table_.HashOf(Name); }
  // Inline: every statement that stores a result into a defined variable comes here.
  bool Replace(std::string_view Name, std::uint32_t Hash, std::string_view Value) {
    return Replace(Name, Hash, Value, ShapeOf(Value));
  }
  // The same for a value whose shape the caller knows, which must be ShapeOf(Value): a number it
  // wrote out itself.
  bool Replace(std::string_view Name, std::uint32_t Hash, std::string_view Value,
               const TValueShape& Shape) {
    if (Name.empty()) return false;
    const THold hold(*this, true);
    if (!table_.InternalReplace(Name, Value, Shape, Hash)) return false;
    NoteWrite(Name, Hash);
    return true;
  }
  std::string GetValue(std::string_view Name, std::uint32_t Hash);
  // Expand(Text) for a text that is the one reference "$Name$".
  std::string ExpandReference(std::string_view Text, std::string_view Name, std::uint32_t Hash);
  // Read(value) for a defined variable whose value holds no "$" (so that it is its own
  // expansion), handed over in place with the lock held: a caller that only looks at the value
  // needs no copy of it. Nothing, and Read not called, for an undefined variable or a value that
  // holds a "$".
  template <class F>
  auto ReadPlainValue(std::string_view Name, std::uint32_t Hash, F&& Read)
      -> std::optional<decltype(Read(std::string_view()))> {
    const THold hold(*this, false);
    const THashNode* node = Name.empty() ? nullptr : table_.InternalFindNode(Name, Hash);
    if (node == nullptr || node->Shape.HoldsDollar) return std::nullopt;
    return Read(std::string_view(node->Value));
  }
  // Read(value, shape) for a defined variable, the value as stored, "$" or not, and its shape
  // (TValueShape): a caller that reads the value as a number finds it read already.
  template <class F>
  auto ReadStoredValue(std::string_view Name, std::uint32_t Hash, F&& Read)
      -> std::optional<decltype(Read(std::string_view(), TValueShape()))> {
    const THold hold(*this, false);
    const THashNode* node = Name.empty() ? nullptr : table_.InternalFindNode(Name, Hash);
    if (node == nullptr) return std::nullopt;
    return Read(std::string_view(node->Value), node->Shape);
  }
  // Replace(To, ToHash, value of From) under one hold, without a copy of the value in between,
  // when From's value is its own expansion (holds no "$"). False, and nothing changed, when
  // either variable is undefined or From's value holds a "$".
  bool CopyPlainValue(std::string_view From, std::uint32_t FromHash, std::string_view To,
                      std::uint32_t ToHash) {
    if (From.empty() || To.empty()) return false;
    const THold hold(*this, true);
    const THashNode* from = table_.InternalFindNode(From, FromHash);
    if (from == nullptr || from->Shape.HoldsDollar) return false;
    // The replacement moves no node (see InternalReplace): the value read stays in place.
    if (!table_.InternalReplace(To, from->Value, from->Shape, ToHash)) return false;
    NoteWrite(To, ToHash);
    return true;
  }
  bool Exists(std::string_view Name);
  void Clear();
  // Clears List, then adds name and value lines for each variable; returns List's size.
  int GetPairs(std::vector<std::string>& List);

  // Replaces each "$NAME$" of a defined variable by its value; values are scanned again, so
  // references inside them are replaced in turn. A reference met again inside its own
  // expansion is left as written, which keeps self-referring values finite.
  std::string Expand(std::string_view Text) { return ExpandText(Text, false); }
  // As Expand, with each value put between double quotes (not escaped), for conditions.
  std::string ExpandQuoted(std::string_view Text) { return ExpandText(Text, true); }
  // Expand(GetValue(Name)) with one look-up, and no second copy when the value holds no
  // reference: '' for an empty or undefined name.
  std::string ExpandedValue(std::string_view Name);

  // Adds names to the watched ones (case as the store ignores it). WatchedGeneration moves on
  // with every write to a watched name, with Clear and with Watch itself: a caller that polls a
  // few variables before every statement skips its reads while it stands still.
  void Watch(std::initializer_list<std::string_view> Names);
  std::uint64_t WatchedGeneration() const {
    return watchedGeneration_.load(std::memory_order_acquire);
  }

  // Replacements allowed inside the expansion of one reference of the caller's text; past it
  // the remaining nested references are left as written. Bounds values that fan out
  // (A = "$B$$B$", B = "$C$$C$", ...) to a size no caller wants.
  static constexpr std::size_t kMaxNestedReplacements = 10000;

 private:
  std::string ExpandText(std::string_view Text, bool Quoted);
  std::string ExpandWholeReference(std::string_view Text, std::string_view Name, std::uint32_t Hash,
                                   bool Quoted);
  std::string ExpandReferences(std::string_view Text, bool Quoted);

  // Called with the write lock held; hash is the table's hash of Name.
  void NoteWrite(std::string_view Name, std::uint32_t hash) {
    if ((watchedHashBits_ & (std::uint64_t{1} << (hash % 64))) != 0) NoteWatchedWrite(Name, hash);
  }
  void NoteWatchedWrite(std::string_view Name, std::uint32_t hash);

  // Holds the lock for one operation, released however the operation ends.
  class THold {
   public:
    THold(TVariableManager& store, bool write) : store_(store), write_(write) {
      store_.Lock(write_);
    }
    ~THold() { store_.Unlock(write_); }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TVariableManager& store_;
    const bool write_;
  };

  TReentrantLock lock_;
  const bool lockReads_;
  std::atomic<std::uint64_t> watchedGeneration_{0};
  struct TWatched {
    std::uint32_t Hash;
    std::string Name;
  };
  std::vector<TWatched> watched_;
  // Bit (hash % 64) set for each watched name: most writes are ruled out by one test.
  std::uint64_t watchedHashBits_ = 0;
  TStringHashTable table_;
};

// The one store of the process: case-insensitive, with locked reads.
extern std::unique_ptr<TVariableManager> GlobalVariableManager;

}  // namespace qov::engine

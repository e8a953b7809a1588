/*
 * Builds the order Tab follows by walking the parent tree depth first, starting from the controls
 * that have no parent. Each level's windowed children are sorted by TabOrder, and each child is
 * followed at once by its own subtree. A child is recursed into whether or not it has TabStop.
 */
#include "wizard/controls/tab_order.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qov::wizard {

namespace {

void Walk(const TFormModel& model, const TDialogComponent* parent,
          std::vector<TDialogComponent*>& chain) {
  std::vector<TDialogComponent*> children;
  for (const auto& c : model.Components()) {
    if (c->ParentControl() == parent && c->Class().IsWindowed()) children.push_back(c.get());
  }
  const auto key = [](const TDialogComponent* c) {
    const std::int64_t order = c->IntegerValue("TabOrder");
    // A negative TabOrder sorts after every real one, and stable_sort keeps such controls and
    // equal orders in file order; orders 2, -1, 0 give 0, 2, -1.
    return order < 0 ? std::numeric_limits<std::int64_t>::max() : order;
  };
  std::stable_sort(
      children.begin(), children.end(),
      [&](const TDialogComponent* a, const TDialogComponent* b) { return key(a) < key(b); });
  for (TDialogComponent* c : children) {
    if (c->BooleanValue("TabStop")) chain.push_back(c);
    Walk(model, c, chain);
  }
}

}  // namespace

std::vector<TDialogComponent*> TabChain(const TFormModel& model) {
  std::vector<TDialogComponent*> chain;
  Walk(model, nullptr, chain);
  return chain;
}

}  // namespace qov::wizard

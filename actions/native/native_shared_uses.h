#pragma once
// What a product holds in the counts it shares with other products (a shared file's SharedDlls
// count, an ODBC driver's usage count): per product, a tally of its uses of each object, kept in
// the registry. An undo of a use takes it off the count only while the tally still holds it, so
// the undo of a use that was never counted (a killed install) changes nothing, and one that a
// killed replay runs twice (a killed removal) takes it off once.
//
// Each use's undo entry records the tally before the use; the entries of one product's uses of an
// object are undone from the last, each while the tally is above what it recorded.

#include <cstdint>
#include <string>
#include <vector>

#include "actions/native/native_action.h"
#include "platform/core/win_error.h"
#include "platform/registry/registry.h"

namespace qov::actions {

// The running product's uses of the object (a file's path, or DriverObject).
std::uint32_t ProductSharedUses(const std::string& object);

// The key under HKEY_LOCAL_MACHINE that holds the running product's tallies.
std::string ProductSharedUsesKey();

// The tally's name of an ODBC driver.
std::string DriverObject(const std::string& driver);

// A change that writes a DWORD count under HKEY_LOCAL_MACHINE, or deletes the value at 0.
platform::RegChange CountChange(std::string key, const std::string& name, std::uint32_t count);

// Sets the product's tally of the object (0 removes it, and its keys once empty), together with
// `with` in one registry transaction, in the registry view in force.
platform::WinError WriteProductSharedUses(const std::string& object, std::uint32_t uses,
                                          std::vector<platform::RegChange> with = {});

// Writes the running product's use of an object it made or wrote (platform/registry/
// shared_uses.h), after the step that did so, with the undo that takes it off: the other road then
// leaves the object while this product is listed. Nothing when the use is there already or undo
// logging is off. False when the step was cancelled.
bool RecordSharedUse(TNativeActionContext& context, const std::string& object);

}  // namespace qov::actions

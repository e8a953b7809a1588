#pragma once
// The undo names that the native undo log may hold: a closed set. Each one has exactly one undo
// row in the table of native_actions.cpp; the replay refuses a log naming anything else.

#include <string_view>

namespace qov::actions {

inline constexpr std::string_view kUndoDeleteRegistry = "Delete Registry";
// A key with all below it as a removal found it (journaled only): it comes back as it was.
inline constexpr std::string_view kUndoRestoreRegistryTree = "Restore Registry Tree";
// A value "Write Registry" made, with what it wrote: it goes only while it still holds that.
inline constexpr std::string_view kUndoDeleteWrittenRegistry = "Delete Written Registry";
// A value that existed before "Write Registry" changed it: its old type and bytes come back.
inline constexpr std::string_view kUndoRestoreRegistry = "Restore Registry";
// A value a removal took out or changed (journaled only): it comes back as the removal found it
// while it holds what the removal left there; what another wrote since stays.
inline constexpr std::string_view kUndoPutBackRegistry = "Put Back Registry";
// Keys a removal took away with a value, empty or holding only it (journaled only): they are
// made again.
inline constexpr std::string_view kUndoMakeRegistryKey = "Make Registry Key";
inline constexpr std::string_view kUndoDeleteFile = "Delete File";
// A file that existed before a copy replaced it: the copy kept aside is moved back.
inline constexpr std::string_view kUndoRestoreFile = "Restore File";
// A file a removal deleted (journaled only): its kept copy comes back, unless a file was placed at
// its path since, which stays.
inline constexpr std::string_view kUndoRestoreRemovedFile = "Restore Removed File";
// A shared file that an install replaced: a rollback puts it back. Once the install has ended the
// copy goes: the file belongs to all that count on it, and an uninstall only takes a user off.
inline constexpr std::string_view kUndoRestoreSharedFile = "Restore Shared File";
// A file "Delete Files" deleted: a rollback of its run puts it back; the commit drops the entry and
// its copy, so the product's removal never brings it back.
inline constexpr std::string_view kUndoRestoreDeletedFile = "Restore Deleted File";
// A file in use was copied beside it to replace it at the next restart: the copy and the
// pending replacement go.
inline constexpr std::string_view kUndoCancelFileReplace = "Cancel File Replace";
inline constexpr std::string_view kUndoUnshareFile = "Unshare File";
// A shared COM server file: its last user unregisters it before it goes.
inline constexpr std::string_view kUndoUnshareSelfRegFile = "Unshare Self Registering File";
// A COM server file that registered itself: it is unregistered again.
inline constexpr std::string_view kUndoUnregisterFile = "Unregister File";
// A COM server file a removal unregistered (journaled only): it is registered again.
inline constexpr std::string_view kUndoRegisterFile = "Register File";
// A file "Copy/Move Local Files" moved: it goes back where it came from.
inline constexpr std::string_view kUndoMoveFileBack = "Move File Back";
inline constexpr std::string_view kUndoDeleteEnvironment = "Delete Environment";
// A variable that "Set Environment" replaced or deleted: its old text and type come back.
inline constexpr std::string_view kUndoRestoreEnvironment = "Restore Environment";
// Text "Set Environment" added that a removal took out (journaled only): it goes back into the
// variable as the variable is now, beside what others added since.
inline constexpr std::string_view kUndoPutBackEnvironment = "Put Back Environment";
inline constexpr std::string_view kUndoRemoveIniEntry = "Remove INI Entry";
// An INI entry that "Edit INI File" replaced or deleted: its old value comes back.
inline constexpr std::string_view kUndoRestoreIniEntry = "Restore INI Entry";
// An INI key (or a list item in it) a removal took out or changed (journaled only): the key's
// value goes back into the file as it is now, unless another wrote the key since.
inline constexpr std::string_view kUndoPutBackIniEntry = "Put Back INI Entry";
inline constexpr std::string_view kUndoDeleteFolder = "Delete Folder";
// Folders a removal took away (journaled only): they are made again.
inline constexpr std::string_view kUndoMakeFolder = "Make Folder";
// A web site that "Create IIS Site" made, or another product's that it shares: it is deleted
// again by the last product out.
inline constexpr std::string_view kUndoDeleteIisSite = "Delete IIS Site";
// An existing site, its settings or an application pool that an IIS command changed: their saved
// configuration comes back in its place, and what the command added goes.
inline constexpr std::string_view kUndoRestoreIisSettings = "Restore IIS Settings";
// A virtual folder "Create Virtual Folder" made, or one another product made that it makes again:
// its saved configuration (of before the first of them) comes back once no other listed product
// made it.
inline constexpr std::string_view kUndoRestoreIisFolder = "Restore IIS Folder";
// The IIS configuration file an IIS command made (or one another product made that it writes
// into), with the folders made for it: the last product out deletes it once it holds only what a
// fresh IIS holds.
inline constexpr std::string_view kUndoDeleteIisStore = "Delete IIS Store";
// A property "Set IIS Property" wrote, with what it wrote: it goes back only while it still holds
// that, to what it held before (or, when that was a product's that is gone, to what it held
// before that product).
inline constexpr std::string_view kUndoRestoreIisProperty = "Restore IIS Property";

// A service that "Install Service" created: it is stopped and deleted again.
inline constexpr std::string_view kUndoDeleteService = "Delete Service";
// A driver that "Install ODBC Driver" registered: one user of it less.
inline constexpr std::string_view kUndoRemoveOdbcDriver = "Remove ODBC Driver";
// A data source that "Create ODBC DSN" added: it is removed again.
inline constexpr std::string_view kUndoRemoveOdbcDsn = "Remove ODBC DSN";
// A use of a driver that a removal took (journaled only): the driver's entries as they were go
// back into the driver list as it is now, and its count gets the use again.
inline constexpr std::string_view kUndoPutBackOdbcDriver = "Put Back ODBC Driver";
// A data source a removal took (journaled only): it is added again with its entries as they were,
// unless one of its name was added since.
inline constexpr std::string_view kUndoPutBackOdbcDsn = "Put Back ODBC DSN";
// An assembly that "Install Assembly" put into the assembly cache: the product's reference goes,
// and the assembly with the last reference.
inline constexpr std::string_view kUndoRemoveAssembly = "Remove Assembly";
// The product's reference to an assembly that a removal took (journaled only): it comes back, with
// the assembly's file put back before it.
inline constexpr std::string_view kUndoAddAssemblyReference = "Add Assembly Reference";

}  // namespace qov::actions

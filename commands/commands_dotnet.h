#pragma once
// The .NET Framework's tools as "Generate Native Images", "Run .NET Installer Class" and
// "Register Assembly" call them: the newest Framework's tool first, then the older ones, until
// one ends with 0. These are the plain decisions: which tool, with which arguments. Each argument
// reaches the tool as one argument (an assembly path with blanks or quotes in it included); the
// commands start the tools without a shell.

#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

struct TDotNetToolCall {
  std::string Tool;                    // below the Windows folder ("Microsoft.NET\...\ngen.exe")
  std::vector<std::string> Arguments;  // one entry an argument
};

// ngen: "install" / "uninstall" for Framework 4.0 and 2.0; for 1.1 nothing / "/delete".
std::vector<TDotNetToolCall> NativeImageCalls(std::string_view assembly, bool install);
// installutil: nothing to install, "/u" to uninstall.
std::vector<TDotNetToolCall> InstallerClassCalls(std::string_view assembly, bool install);
// regasm: "/tlb" [ "/unregister" ] [ "/codebase" ] assembly "/silent".
std::vector<TDotNetToolCall> RegisterAssemblyCalls(std::string_view assembly, bool registering,
                                                   bool codeBase);

// Where in the assembly cache an assembly display name ("Name, Version=1.0.0.0, Culture=neutral,
// PublicKeyToken=...") may lie, below the Windows folder, in the order they are tried: GAC_MSIL,
// GAC_32, GAC_64, GAC, each "assembly\<cache>\<Name>\<Version>__<Token>\<Name>.dll". Name is the
// text before the first ",", Version what follows "Version=" up to the next ",", Token all that
// follows "PublicKeyToken=". None for a text with a folder part (a path), one without those two
// keys, or one whose parts would step out of the cache's folders ("/", "..").
std::vector<std::string> AssemblyCacheCandidates(std::string_view displayName);

}  // namespace qov::engine

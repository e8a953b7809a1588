#include "platform/faults/faults.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qov::platform {
namespace {

bool EqualsIgnoringCase(char a, char b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

// True when `object` is `rule` itself or lies below it ("\" or "/" after the rule's text).
bool Covers(std::string_view rule, std::string_view object) {
  while (!rule.empty() && (rule.back() == '\\' || rule.back() == '/')) rule.remove_suffix(1);
  if (object.size() < rule.size()) return false;
  for (size_t i = 0; i < rule.size(); ++i) {
    if (!EqualsIgnoringCase(rule[i], object[i])) return false;
  }
  return object.size() == rule.size() || object[rule.size()] == '\\' ||
         object[rule.size()] == '/';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

Fault ParseRule(std::string_view rule) {
  const auto eq = rule.rfind('=');
  if (eq == std::string_view::npos || eq == 0) {
    throw std::invalid_argument("fault rule without OBJECT=ERROR: " + std::string(rule));
  }
  Fault fault{};
  fault.object = std::string(Trim(rule.substr(0, eq)));
  std::string_view spec = Trim(rule.substr(eq + 1));
  std::string_view argText;
  if (const auto colon = spec.find(':'); colon != std::string_view::npos) {
    argText = spec.substr(colon + 1);
    spec = spec.substr(0, colon);
  }
  if (spec == "access_denied") {
    fault.kind = FaultKind::AccessDenied;
  } else if (spec == "disk_full") {
    fault.kind = FaultKind::DiskFull;
  } else if (spec == "in_use") {
    fault.kind = FaultKind::InUse;
  } else if (spec == "slow") {
    fault.kind = FaultKind::Slow;
  } else {
    throw std::invalid_argument("unknown fault \"" + std::string(spec) + "\" in rule: " +
                                std::string(rule));
  }
  if (!argText.empty()) {
    try {
      size_t used = 0;
      fault.arg = std::stoull(std::string(argText), &used);
      if (used != argText.size()) throw std::invalid_argument("trailing text");
    } catch (const std::exception&) {
      throw std::invalid_argument("fault argument is not a number in rule: " + std::string(rule));
    }
  }
  return fault;
}

}  // namespace

WinError Fault::Error() const {
  switch (kind) {
    case FaultKind::AccessDenied: return kErrorAccessDenied;
    case FaultKind::DiskFull: return kErrorDiskFull;
    case FaultKind::InUse: return kErrorSharingViolation;
    case FaultKind::Slow: return kErrorSuccess;
  }
  return kErrorSuccess;
}

std::vector<Fault> ParseFaults(std::string_view text) {
  std::vector<Fault> faults;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(";\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view rule = Trim(text.substr(start, end - start));
    if (!rule.empty()) faults.push_back(ParseRule(rule));
    start = end + 1;
  }
  return faults;
}

bool AnyFaults() {
  const char* text = std::getenv("QOV_FAULTS");
  return text != nullptr && *text != '\0';
}

std::optional<Fault> FindFault(std::string_view object) {
  if (!AnyFaults()) return std::nullopt;
  const char* text = std::getenv("QOV_FAULTS");
  std::vector<Fault> faults;
  try {
    faults = ParseFaults(text);
  } catch (const std::invalid_argument& error) {
    static std::once_flag reported;
    std::call_once(reported, [&] { std::cerr << "QOV_FAULTS ignored: " << error.what() << "\n"; });
    return std::nullopt;
  }
  for (const Fault& fault : faults) {
    if (Covers(fault.object, object)) return fault;
  }
  return std::nullopt;
}

namespace {
std::atomic<HostPathNaming> hostPathNaming{nullptr};
}  // namespace

void SetHostPathNaming(HostPathNaming naming) { hostPathNaming.store(naming); }

std::optional<Fault> FindFaultForHostPath(const std::filesystem::path& hostPath) {
  if (!AnyFaults()) return std::nullopt;
  if (const HostPathNaming naming = hostPathNaming.load()) {
    if (auto fault = FindFault(naming(hostPath))) return fault;
  }
  std::error_code ec;
  std::string name = "Z:" + std::filesystem::absolute(hostPath, ec).lexically_normal().string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return FindFault(name);
}

void Stall(const Fault& fault) {
  if (const char* marker = std::getenv("QOV_FAULTS_STALLED");
      marker != nullptr && *marker != '\0') {
    std::ofstream(marker, std::ios::app) << fault.object << '\n';
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(fault.arg));
}

WinError CheckFault(std::string_view object) {
  const auto fault = FindFault(object);
  if (!fault) return kErrorSuccess;
  if (fault->kind == FaultKind::Slow) {
    Stall(*fault);
    return kErrorSuccess;
  }
  if (fault->kind == FaultKind::DiskFull) return kErrorSuccess;
  return fault->Error();
}

}  // namespace qov::platform

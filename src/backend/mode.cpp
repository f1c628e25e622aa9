#include "backend/mode.h"

#include <atomic>
#include <system_error>

#include "common/report.h"
#include "common/text.h"
#include "platform/env.h"
#include "platform/files.h"

namespace tessellane_desktop::backend {
namespace {

// -1 while unset, then 0 (native) or 1 (WSL) for the rest of the run.
std::atomic<int> g_wsl_mode{-1};

bool metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

// Only "wsl" and the white space around it can matter: a larger file, like
// a FIFO or a device, reads as unreadable (and so as empty). A link is read
// through: the configuration folder is the user's, who may link a file in.
std::optional<std::string> read_mode_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path, kMaxModeFileBytes, platform::Links::Follow);
  if (!bytes) {
    // A file never written is the usual case: the native backend where it is installed.
    if (!common::is_missing(bytes.error())) common::report_dropped("the backend mode file reads as empty", bytes.error());
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The distribution name as text: trailing NULs dropped; the separators of a
// multi-string become line feeds.
std::string distribution_name(const platform::RegistryValue& value) {
  std::string text = common::utf16le_bytes_to_utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (value.type == platform::RegistryValueType::MultiString) {
    for (char& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  return text;
}

}  // namespace

bool wsl_mode() { return g_wsl_mode.load() != 0; }

void set_wsl_mode(bool wsl) {
  int unset = -1;
  g_wsl_mode.compare_exchange_strong(unset, wsl ? 1 : 0);
}

std::string trimmed_mode_text(std::string_view bytes) {
  if (!common::is_valid_utf8(bytes)) return {};
  return std::string(common::trim_white_space(bytes));
}

bool wsl_mode_from_file(const std::optional<std::string>& file_bytes, bool native_install_found) {
  if (file_bytes && trimmed_mode_text(*file_bytes) == "wsl") return true;
  return !native_install_found;
}

bool decide_wsl_mode(const shell::AppHandle& app) {
  std::optional<std::string> bytes;
  if (auto path = locate_backend_mode_file(app)) bytes = read_mode_file(*path);
  set_wsl_mode(wsl_mode_from_file(bytes, find_native_backend().has_value()));
  return wsl_mode();
}

std::optional<std::filesystem::path> locate_backend_mode_file(const shell::AppHandle& app) {
  auto folder = app.app_config_dir();
  if (!folder) return std::nullopt;
  return *folder / "backend-mode.txt";
}

std::optional<std::filesystem::path> find_native_backend_in(const std::filesystem::path& folder) {
  if (!metadata_readable(folder / "runtime" / platform::executable_name("node"))) return std::nullopt;
  if (!metadata_readable(folder / "backend" / "server.mjs")) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> find_native_backend() {
  auto executable = platform::executable_path();
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return find_native_backend_in(executable->parent_path());
}

bool registry_has_ubuntu(const platform::RegistryReader& registry) {
  // Every failure on the way passes the entry over: only a readable "Ubuntu" counts.
  const auto lxss = registry.open_current_user_key(u"Software\\Microsoft\\Windows\\CurrentVersion\\Lxss");
  if (!lxss) return false;
  for (std::uint64_t index = 0; index <= UINT32_MAX; ++index) {
    const auto name = lxss.value()->subkey_at(static_cast<std::uint32_t>(index));
    if (name && !name.value()) return false;  // past the last one
    if (!name || common::has_unpaired_surrogate(*name.value())) continue;
    const auto distribution = lxss.value()->open_subkey(*name.value());
    if (!distribution) continue;
    const auto value = distribution.value()->query_value(u"DistributionName");
    if (!value || value->type == platform::RegistryValueType::Other) continue;
    if (equals_ascii_case_insensitive(distribution_name(*value), "Ubuntu")) return true;
  }
  return false;
}

bool has_wsl_ubuntu() {
  switch (platform::wsl_host()) {
    case platform::WslHost::Missing:
      return false;
    case platform::WslHost::ThisSystem:
      return true;
    case platform::WslHost::Registered:
      return registry_has_ubuntu(*platform::current_user_registry());
  }
  return false;
}

}  // namespace tessellane_desktop::backend

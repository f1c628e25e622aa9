#pragma once
// A read-only view of the current user's registry hive. The walk over it is
// portable code (backend/mode.cpp); systems without a registry answer no key.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellane_desktop::platform {

enum class RegistryValueType { String, ExpandString, MultiString, Other };

struct RegistryValue {
  RegistryValueType type = RegistryValueType::Other;
  std::vector<std::uint8_t> data;  // the raw bytes (UTF-16LE for the string types)
};

struct SubkeyEntry {
  enum class Status { Found, NoMoreItems, Failed };
  Status status = Status::NoMoreItems;
  std::u16string name;  // as the system stores it; may hold lone surrogates
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The subkey at `index` of the enumeration.
  virtual SubkeyEntry subkey_at(std::uint32_t index) const = 0;
  virtual std::unique_ptr<RegistryKey> open_subkey(std::u16string_view name) const = 0;
  // The whole value, however long; nothing when it is missing or unreadable.
  virtual std::optional<RegistryValue> query_value(std::u16string_view name) const = 0;
};

class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // Opens a key below HKEY_CURRENT_USER for reading; nothing when it fails.
  virtual std::unique_ptr<RegistryKey> open_current_user_key(std::u16string_view path) const = 0;
};

// The system's reader. On Linux there is no registry: it never finds a key.
std::unique_ptr<RegistryReader> current_user_registry();

}  // namespace tessellane_desktop::platform

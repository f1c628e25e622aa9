#pragma once
// A read-only view of the current user's registry hive. The walk over it is
// portable code (backend/mode.cpp); systems without a registry answer no key.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessellane_desktop::platform {

enum class RegistryValueType { String, ExpandString, MultiString, Other };

struct RegistryValue {
  RegistryValueType type = RegistryValueType::Other;
  std::vector<std::uint8_t> data;  // the raw bytes (UTF-16LE for the string types)
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The name of the subkey at `index` of the enumeration, as the system
  // stores it (it may hold lone surrogates); nothing past the last one.
  virtual Result<std::optional<std::u16string>> subkey_at(std::uint32_t index) const = 0;
  virtual Result<std::unique_ptr<RegistryKey>> open_subkey(std::u16string_view name) const = 0;
  // The whole value, however long.
  virtual Result<RegistryValue> query_value(std::u16string_view name) const = 0;
};

class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // Opens a key below HKEY_CURRENT_USER for reading.
  virtual Result<std::unique_ptr<RegistryKey>> open_current_user_key(std::u16string_view path) const = 0;
};

// The system's reader. On Linux there is no registry: it never finds a key.
std::unique_ptr<RegistryReader> current_user_registry();

}  // namespace tessellane_desktop::platform

#include "platform/registry.h"

namespace tessellane_desktop::platform {
namespace {

// There is no registry here: every key is missing.
class NoRegistry final : public RegistryReader {
 public:
  Result<std::unique_ptr<RegistryKey>> open_current_user_key(std::u16string_view) const override {
    return fail("there is no registry here");
  }
};

}  // namespace

std::unique_ptr<RegistryReader> current_user_registry() { return std::make_unique<NoRegistry>(); }

}  // namespace tessellane_desktop::platform

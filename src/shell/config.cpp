/*
 * Assembles the configuration context from the compiled-in data: the identity JSON, the 32x32 PNG
 * as the default icon, the UI asset table, and an ACL resolved from the permission manifest plus
 * each capability file the identity lists. A missing or corrupt built-in file ends the process
 * inside config_json, while invalid JSON or a bad field comes back as an error.
 */
#include "shell/config.h"

#include "shell/assets.h"
#include "shell/embedded.h"

namespace tessellane_desktop::shell {

namespace {

Result<Json> config_json(std::string_view key) {
  const std::string text = embedded_text(builtin::config_files(), key);
  auto json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) return fail("built-in configuration " + std::string(key) + " is not valid JSON");
  return json;
}

// Width and height from a PNG's header chunk.
std::optional<Icon> png_icon(const EmbeddedFile* file) {
  // 24 bytes reach past the 8-byte signature, the chunk length and the type to the width and
  // height at 16 and 20; a shorter or non-PNG file gives no icon rather than an error.
  if (!file || file->data.size() < 24) return std::nullopt;
  const auto& d = file->data;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), d.begin()) || std::string_view(
          reinterpret_cast<const char*>(d.data() + 12), 4) != "IHDR")
    return std::nullopt;
  // PNG stores its numbers big-endian: bytes 00 00 00 20 at offset 16 give a width of 32.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
  };
  Icon icon;
  icon.png.assign(d.begin(), d.end());
  icon.width = be32(16);
  icon.height = be32(20);
  return icon;
}

}  // namespace

Result<ConfigContext> generate_context() {
  ConfigContext context;

  auto identity = config_json("/identity.json");
  if (!identity) return identity.error();
  const Json& id = identity.value();
  if (!id.is_object()) return fail("built-in identity is not an object");
  context.identity.product_name = id.value("productName", "");
  context.identity.version = id.value("version", "");
  context.identity.identifier = id.value("identifier", "");
  context.identity.package_name = id.value("packageName", "");
  if (context.identity.identifier.empty()) return fail("built-in identity has no identifier");

  // No icon is no error here; the tray needs one and says so.
  context.default_window_icon = png_icon(builtin::icons().find("/32x32.png"));

  auto manifest = config_json("/app-permissions.json");
  if (!manifest) return manifest.error();
  std::vector<Json> capabilities;
  // A missing capabilities key yields an empty array, so the ACL is then resolved from the
  // manifest alone.
  for (const auto& name : id.value("capabilities", Json::array())) {
    if (!name.is_string()) return fail("built-in identity lists a capability that is no file name");
    auto capability = config_json("/" + name.get<std::string>());
    if (!capability) return capability.error();
    capabilities.push_back(std::move(capability.value()));
  }
  auto acl = Acl::resolve(manifest.value(), capabilities);
  if (!acl) return fail("built-in permissions: " + acl.error().message);
  context.acl = std::move(acl.value());

  context.assets = &builtin::ui_assets();
  context.global_script_api = true;
  return context;
}

}  // namespace tessellane_desktop::shell

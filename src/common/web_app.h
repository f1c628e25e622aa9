#pragma once
// Where the web app's services answer: the loopback address and their ports.
// The services listen there, the supervisor probes there, the main window is
// let onto these ports only, and the main window's permissions
// (config/capability-main-window.json) name the same addresses.
#include <cstdint>
#include <string>

namespace tessellane_desktop::common {

// The native backend, which also serves the web app's page.
inline constexpr std::uint16_t kNativeBackendPort = 4370;
// The WSL layout's backend, and its UI service, which serves the page.
inline constexpr std::uint16_t kWslBackendPort = 4360;
inline constexpr std::uint16_t kWslUiPort = 5180;

// The ports that serve the main window's page, in either mode.
inline constexpr std::uint16_t kWebAppPagePorts[] = {kNativeBackendPort, kWslUiPort};

// "http://127.0.0.1:<port>": the loopback address by number, never
// "localhost", which the engine may take to the IPv6 loopback.
std::string web_app_origin(std::uint16_t port);

}  // namespace tessellane_desktop::common

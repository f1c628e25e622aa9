#pragma once
// The web app's commands that read and switch the backend mode.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/ipc.h"

namespace tessellane_desktop::backend {

// Answers {"mode":...,"windowsAvailable":...,"wslAvailable":...}.
void backend_mode_get(const shell::AppHandle& app, shell::Invoke invoke);
// Writes the requested mode, stops the services and restarts the program;
// rejects with a Spanish text or the system's text of an I/O error.
void backend_mode_set(const shell::AppHandle& app, shell::Invoke invoke);

// What the commands consult and do, replaceable in tests.
struct ModeCommandSeams {
  std::function<bool()> wsl_mode;
  std::function<std::optional<std::filesystem::path>()> find_native_backend;
  std::function<bool()> has_wsl_ubuntu;
  std::function<std::optional<std::filesystem::path>(const shell::AppHandle&)> locate_backend_mode_file;
  std::function<void(const shell::AppHandle&)> stop_services;
  std::function<void(const shell::AppHandle&)> restart;
};
ModeCommandSeams real_mode_command_seams();

void backend_mode_get(const shell::AppHandle& app, shell::Invoke invoke, const ModeCommandSeams& seams);
void backend_mode_set(const shell::AppHandle& app, shell::Invoke invoke, const ModeCommandSeams& seams);

// The answer text of backend_mode_get.
std::string backend_mode_status_json(bool wsl, bool windows_available, bool wsl_available);

}  // namespace tessellane_desktop::backend

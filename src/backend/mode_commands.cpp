/*
 * Carries out the web app's two backend-mode commands: get reports the run's mode and which modes
 * this PC can use, and set checks that the requested mode is available, writes its word to
 * backend-mode.txt, stops the services and restarts the program. Each command has a form taking
 * ModeCommandSeams, so every check and action goes through replaceable functions. The two-argument
 * forms pass real_mode_command_seams(), which forwards to mode.h and services.h.
 */
#include "backend/mode_commands.h"

#include <span>
#include <system_error>

#include "backend/mode.h"
#include "backend/services.h"
#include "common/args.h"
#include "platform/files.h"
#include "shell/json.h"

namespace tessellane_desktop::backend {
namespace {

constexpr const char* kNoWslText = "Este PC no tiene WSL con Ubuntu";
constexpr const char* kNoNativeText = "Esta instalación no trae el backend para Windows";
constexpr const char* kNoConfigFolderText = "No hay carpeta de configuración";

// The system's message for an I/O error, with its code.
std::string io_error_text(const std::error_code& error) {
  // A code of 2, for example, gives the message followed by " (os error 2)".
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace

std::string backend_mode_status_json(bool wsl, bool windows_available, bool wsl_available) {
  return shell::OrderedJson{{"mode", wsl ? "wsl" : "windows"},
                            {"windowsAvailable", windows_available},
                            {"wslAvailable", wsl_available}}
      .dump();
}

ModeCommandSeams real_mode_command_seams() {
  return {
      .wsl_mode = [] { return wsl_mode(); },
      .find_native_backend = [] { return find_native_backend(); },
      .has_wsl_ubuntu = [] { return has_wsl_ubuntu(); },
      .locate_backend_mode_file = [](const shell::AppHandle& app) { return locate_backend_mode_file(app); },
      .stop_services = [](const shell::AppHandle& app) { stop_services(app); },
      .restart = [](const shell::AppHandle& app) { app.restart(); },
  };
}

void backend_mode_get(const shell::AppHandle&, shell::Invoke invoke, const ModeCommandSeams& seams) {
  // This is the mode the run decided at start, not the file's word: after a set it changes only
  // with the restart.
  const bool wsl = seams.wsl_mode();
  // Both availabilities are tested afresh at each call.
  const bool windows_available = seams.find_native_backend().has_value();
  const bool wsl_available = seams.has_wsl_ubuntu();
  invoke.responder.resolve(backend_mode_status_json(wsl, windows_available, wsl_available));
}

void backend_mode_set(const shell::AppHandle& app, shell::Invoke invoke, const ModeCommandSeams& seams) {
  const auto requested = common::read_string_arg(invoke, "mode");
  if (!requested) return invoke.responder.reject(requested.error().message);
  std::string word;
  if (requested.value() == "wsl") {
    if (!seams.has_wsl_ubuntu()) return invoke.responder.reject(kNoWslText);
    word = "wsl";
  } else if (requested.value() == "windows") {
    if (!seams.find_native_backend()) return invoke.responder.reject(kNoNativeText);
    word = "windows";
  } else {
    // Any word other than "wsl" or "windows" gets the WSL text too.
    return invoke.responder.reject(kNoWslText);
  }

  // Nothing is written until the mode is known to be available.
  auto path = seams.locate_backend_mode_file(app);
  if (!path) return invoke.responder.reject(kNoConfigFolderText);
  // The program's own folder and file: only this user reads them (a file
  // the user links in from elsewhere keeps its own permissions).
  if (auto parent = path->parent_path(); !parent.empty()) {
    if (auto made = platform::create_folders(parent, platform::Access::OwnerOnly); !made)
      return invoke.responder.reject(io_error_text(made.error().code));
  }
  // Only the bare word is written. The mode rule reads exactly "wsl" as WSL, and "windows", like
  // anything else, as native when the install is complete.
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(word.data()), word.size());
  if (auto written = platform::replace_file_through_links(*path, bytes); !written)
    return invoke.responder.reject(io_error_text(written.error().code));

  // The services go first, so the processes this run started do not outlive it across the restart.
  seams.stop_services(app);
  // The call gets no answer: this process ends and a new one starts.
  seams.restart(app);
}

void backend_mode_get(const shell::AppHandle& app, shell::Invoke invoke) {
  backend_mode_get(app, std::move(invoke), real_mode_command_seams());
}

void backend_mode_set(const shell::AppHandle& app, shell::Invoke invoke) {
  backend_mode_set(app, std::move(invoke), real_mode_command_seams());
}

}  // namespace tessellane_desktop::backend

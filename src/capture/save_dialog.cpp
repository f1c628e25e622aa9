/*
 * Opens the save dialog for a capture and writes the bytes where the user chooses. save_capture_as
 * calls ask_save_path, which prepares the Pictures/Capturas start folder and proposes a name built
 * by local_date_stamp and proposed_file_name. It then writes the file with the users' default
 * access.
 */
#include "capture/save_dialog.h"

#include <chrono>
#include <ctime>
#include <mutex>

#include "common/report.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tessellane_desktop::capture {

std::string local_date_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  {
    // std::localtime hands out one shared record; this is its only user here.
    static std::mutex localtime_mutex;
    std::lock_guard lock(localtime_mutex);
    const std::tm* shared = std::localtime(&now);
    // A time the system cannot convert gives an empty stamp, which proposed_file_name turns into
    // "Captura nueva.png".
    if (!shared) return {};
    // The record is copied before the lock is released, because the next localtime call may
    // overwrite it.
    local = *shared;
  }
  char text[32];
  // strftime returns 0 when the text does not fit the 32 bytes, which also yields an empty stamp.
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
  return std::string(text, length);
}

std::string proposed_file_name(std::string_view stamp) {
  return "Captura " + std::string(stamp.empty() ? std::string_view("nueva") : stamp) + ".png";
}

std::optional<std::filesystem::path> ask_save_path(const shell::AppHandle& app,
                                                   const std::optional<shell::Window>& parent) {
  std::optional<std::filesystem::path> start_folder;
  if (auto pictures = platform::pictures_folder()) {
    start_folder = *pictures / "Capturas";
    // A folder that cannot be created is only reported; the dialog is still given it as its start
    // folder.
    if (auto made = platform::create_folders(*start_folder, platform::Access::UsersDefault); !made)
      common::report_dropped("the save dialog opens elsewhere", made.error());
  }
  shell::SaveDialogOptions options;
  options.start_folder = start_folder;
  options.file_name = proposed_file_name(local_date_stamp());
  options.filter_name = "PNG";
  options.filter_extensions = {"png"};
  if (parent) options.owner_label = parent->label();
  return app.save_file_dialog(options);
}

SaveResult save_capture_as(const shell::AppHandle& app, const std::optional<shell::Window>& parent,
                           std::span<const unsigned char> bytes) {
  const auto target = ask_save_path(app, parent);
  if (!target) return {};
  // A failed write answers like a cancelled dialog, with ok false and no path; only the write's
  // reason is reported.
  if (auto written = platform::write_file(*target, bytes, platform::Access::UsersDefault); !written) {
    common::report_dropped("the capture was not saved", written.error());
    return {};
  }
  return {true, *target};
}

}  // namespace tessellane_desktop::capture

// The save dialog, the clipboard image and handing URLs to the system.
#include <functional>
#include <future>
#include <memory>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// "png" -> "*.[pP][nN][gG]": GTK 3's patterns are case-sensitive.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}


// One open save dialog: what it answers, and the window group that keeps its
// modality to itself and its owner.
struct OpenSaveDialog {
  GtkRuntime* runtime = nullptr;
  GtkWindowGroup* group = nullptr;
  std::optional<std::string> owner_label;
  std::optional<std::filesystem::path> chosen;
  std::function<void(std::optional<std::filesystem::path>)> answer;
};

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenSaveDialog*>(data);
  // Escape and the window's close button answer other codes: all of them cancel.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      open->chosen = std::filesystem::path(file);
      g_free(file);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the dialog goes, answered or not (destroyed with the program, or
// by another program): gives the answer and frees the owner from the group.
void finish_save_dialog(gpointer data, GClosure*) {
  std::unique_ptr<OpenSaveDialog> open(static_cast<OpenSaveDialog*>(data));
  if (open->owner_label)
    if (auto* w = open->runtime->find_window(*open->owner_label); w && gtk_window_get_group(w->window) == open->group)
      gtk_window_group_remove_window(open->group, w->window);
  g_object_unref(open->group);
  open->answer(std::move(open->chosen));
}

}  // namespace

// Opens the dialog and returns at once; `answer` is called once, on the event
// loop, when the user has chosen or cancelled. With an owner, the dialog is
// modal to that window alone; without one it blocks no window. Several may be
// open at once and be answered in any order.
void open_save_dialog(GtkRuntime& runtime, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::filesystem::path>)> answer) {
  if (!runtime.ensure_gtk()) return answer(std::nullopt);
  auto open = std::make_unique<OpenSaveDialog>();
  open->runtime = &runtime;
  open->answer = std::move(answer);
  GtkWindow* owner = nullptr;
  if (options.owner_label)
    if (auto* w = runtime.find_window(*options.owner_label)) {
      owner = w->window;
      open->owner_label = options.owner_label;
    }
  GtkWidget* dialog = gtk_file_chooser_dialog_new("", owner, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancelar",
                                                  GTK_RESPONSE_CANCEL, "_Guardar", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
  if (!options.file_name.empty()) gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
  if (!options.filter_extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter_name.c_str());
    for (const auto& extension : options.filter_extensions)
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  // GTK's grabs stay inside a window group: the dialog's own, shared with its owner.
  open->group = gtk_window_group_new();
  if (owner) {
    gtk_window_group_add_window(open->group, owner);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  }
  gtk_window_group_add_window(open->group, GTK_WINDOW(dialog));
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), open.release(), finish_save_dialog,
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

std::optional<std::filesystem::path> GtkRuntime::save_file_dialog(const SaveDialogOptions& options) {
  if (is_main_thread()) {
    // The event loop's own thread can only wait in a loop of its own.
    std::optional<std::filesystem::path> chosen;
    bool answered = false;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    open_save_dialog(*this, options, [&chosen, &answered, loop](std::optional<std::filesystem::path> answer) {
      chosen = std::move(answer);
      answered = true;
      g_main_loop_quit(loop);
    });
    if (!answered) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return chosen;
  }
  auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto result = answer->get_future();
  post([this, options, answer] {
    open_save_dialog(*this, options,
                     [answer](std::optional<std::filesystem::path> chosen) { answer->set_value(std::move(chosen)); });
  });
  return result.get();
}

Result<void> GtkRuntime::write_clipboard_image(std::span<const unsigned char> encoded) {
  if (!ensure_gtk()) return fail("cannot open the display");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool decoded = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error) &&
                 gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* image = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!image) {
    if (!decoded) gdk_pixbuf_loader_close(loader, nullptr);
    std::string message = "the image cannot be decoded";
    if (error) message += std::string(": ") + error->message;
    g_clear_error(&error);
    g_object_unref(loader);
    return fail(message);
  }
  // GTK offers the image in every format gdk-pixbuf writes, image/png and image/bmp among them.
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
  g_object_unref(loader);
  return success();
}

Result<void> GtkRuntime::open_url(std::string_view url) {
  // The framework hands over web and mail addresses only.
  std::string text(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no handler";
    g_clear_error(&error);
    return fail("cannot open `" + text + "`: " + message);
  }
  return success();
}

}  // namespace tessellane_desktop::shell::gtk

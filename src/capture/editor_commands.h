#pragma once
// The editor page's commands. Each answers once through the call's responder:
// compact JSON, or the argument reader's text. capture_save blocks on the save
// dialog, so the dispatcher runs it on a task.
#include "shell/app.h"
#include "shell/ipc.h"

namespace tessellane_desktop::capture {

// The calling editor's file as an image data URL, or "".
void capture_image(const shell::AppHandle& app, shell::Invoke invoke);
// {dataUrl}: the image on the clipboard; {"ok":...}.
void capture_copy(const shell::AppHandle& app, shell::Invoke invoke);
// {dataUrl}: the decoded bytes where the user chooses; {"ok":...,"path"}.
void capture_save(const shell::AppHandle& app, shell::Invoke invoke);
// Forgets the calling editor and destroys its window; null.
void capture_close(const shell::AppHandle& app, shell::Invoke invoke);

}  // namespace tessellane_desktop::capture

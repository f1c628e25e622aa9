#pragma once
// The quick page's commands. Each answers once through the call's responder:
// compact JSON, or the argument reader's text. quick_save blocks on the save
// dialog, so the dispatcher runs it on a task; quick_edit looks its card up at
// once and opens the editor from a task of its own.
#include "shell/app.h"
#include "shell/ipc.h"

namespace tessellane_desktop::capture {

// The new cards: [{"id","thumbnail"},...], taking them out of the pending ones.
void quick_take(const shell::AppHandle& app, shell::Invoke invoke);
// {height}: sizes and places the calling window at the bottom-left corner of
// the work area and shows it without taking the focus; a height <= 0 hides it.
void quick_layout(const shell::AppHandle& app, shell::Invoke invoke);
// {id}: the card's image on the clipboard; {"ok":...}.
void quick_copy(const shell::AppHandle& app, shell::Invoke invoke);
// {id}: a copy of the card's file where the user chooses; {"ok":...,"path"}.
void quick_save(const shell::AppHandle& app, shell::Invoke invoke);
// {id}: the card in an editor window; null.
void quick_edit(const shell::AppHandle& app, shell::Invoke invoke);
// {id}: forgets the card; the window hides shortly after the last one; null.
void quick_dismiss(const shell::AppHandle& app, shell::Invoke invoke);

}  // namespace tessellane_desktop::capture

// Saving an exported file: the native save dialog, then an atomic write
// (a temporary file in the target's folder, synced and renamed over it).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktophost/endpoints.hpp"
#include "errs/errs.hpp"
#include "nethttp/http.hpp"
#include "windowshell/shell.hpp"

namespace desktopapp {

// Prefix of the temporary file written beside the target.
inline constexpr const char* kTempPrefix = ".corvane-download-";

// Streams `body` into a new temporary file in the folder of `target`, syncs
// it and renames it over `target`. On any failure the temporary file is
// removed and `target` is left as it was.
nethttp::Task<errs::Error> save_stream(const std::string& target, nethttp::BodyReader& body);

// Asks the user for a path. No path and no error, or the error
// windowshell::kSaveDialogCancelled, mean the user cancelled.
using SaveDialog = std::function<nethttp::Task<errs::Result<std::string>>(const windowshell::SaveDialogOptions& options)>;

// The dialog of the application that `app` returns once it exists.
SaveDialog dialog_of(std::function<windowshell::Application*()> app);

// Told the folder of every path the user chose, before the file is written.
using FolderHook = std::function<void(const std::string& dir)>;

// The save callback of the desktop endpoints: dialog with the cleaned name
// proposed, the chosen name fitted to 255 bytes, then save_stream. The body
// is read only after a path was chosen.
desktophost::SaveFunc make_save(SaveDialog dialog, FolderHook remember = {});

// Removes the temporary files (kTempPrefix and six characters) that saves
// killed mid-way left in these folders; a file some running save holds
// locked is kept. Returns how many were removed.
int remove_stale_downloads(const std::vector<std::string>& folders);

}  // namespace desktopapp

// Saving an exported file: the native save dialog, then an atomic write
// (a temporary file in the target's folder, synced and renamed over it).
#pragma once

#include <functional>
#include <string>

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
nethttp::Task<errs::Error> saveStream(const std::string& target, nethttp::BodyReader& body);

// Asks the user for a path. No path and no error, or the error
// windowshell::kSaveDialogCancelled, mean the user cancelled.
using SaveDialog = std::function<nethttp::Task<errs::Result<std::string>>(const windowshell::SaveDialogOptions& options)>;

// The dialog of the application that `app` returns once it exists.
SaveDialog dialogOf(std::function<windowshell::Application*()> app);

// The Save callback of the desktop endpoints: dialog with the cleaned name
// proposed, then saveStream. The body is read only after a path was chosen.
desktophost::SaveFunc Save(SaveDialog dialog);

}  // namespace desktopapp

// The console's document page: every load starts a new preview document and
// injects its identity into the page as a frozen global.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktoppreview/coordinator.hpp"
#include "nethttp/files.hpp"
#include "nethttp/http.hpp"

namespace desktophost {

// "/", "/index" or "/index.html" after prefixing "/" and cleaning.
bool document_path(std::string_view path);

// The script element carrying the document, inserted after <head>.
std::string document_script(const desktoppreview::Document& d);

// Serves the document page from `files` ("index.html") for the document
// paths and passes every other request to `next` (the static file server).
nethttp::Handler document_assets(nethttp::Handler next, std::shared_ptr<desktoppreview::Coordinator> preview,
                                nethttp::FileTree files);

}  // namespace desktophost

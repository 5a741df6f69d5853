// The preview endpoints under /desktop/preview/ and their strict body decoder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "desktophost/endpoints.hpp"
#include "desktoppreview/coordinator.hpp"

namespace desktophost {

// The message of every preview action failure.
inline constexpr const char* kPreviewStale = "预览页面已失效或请求无效，请重新打开客户端页面";

// Handles POST /desktop/preview/{claim,bind,invalidate}.
nethttp::Task<void> preview_action(const Config& config, nethttp::ResponseWriter& w, nethttp::Request& r);

// The strict decoder: request not cancelled, no query, no escaped path, a
// body of at most 4096 bytes holding one JSON object without arrays, nested
// in at most 6 objects, without member names repeated ignoring case; then
// `bind` decodes the record. Every failure is PREVIEW_INPUT_INVALID.
nethttp::Task<errs::Error> decode_preview(nethttp::Request& r, const std::function<errs::Error(const Json&)>& bind);

// The first pass alone.
errs::Error strict_preview_shape(std::string_view text);

// Record decoders (second pass), JSON keys as the coordinator's records.
errs::Error decode_document(const Json& v, desktoppreview::Document& out);
errs::Error decode_ticket(const Json& v, desktoppreview::Ticket& out);
errs::Error decode_binding(const Json& v, desktoppreview::Binding& out);

// JSON forms, members in record order.
Json document_json(const desktoppreview::Document& d);
Json ticket_json(const desktoppreview::Ticket& t);

}  // namespace desktophost

// The first pass of every strict preview decoder: the shape of the JSON text
// before any member is read.
#pragma once

#include <cstddef>
#include <string_view>

namespace desktoppreview {

// One JSON value and nothing after it, made of objects and scalars only (no
// arrays), every value inside at most `max_depth` objects, and no object
// repeating a member name ignoring ASCII case.
bool strict_json_shape(std::string_view text, std::size_t max_depth);

}  // namespace desktoppreview

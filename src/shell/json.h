#pragma once
// The JSON value of the program: nlohmann::json keeps an object's members
// sorted by key (byte order), which the argument readers rely on.
#include <nlohmann/json.hpp>

namespace tessellane_desktop::shell {
using Json = nlohmann::json;
}

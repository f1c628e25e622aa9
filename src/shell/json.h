#pragma once
// The JSON value of the program: nlohmann::json keeps an object's members
// sorted by key (byte order), which the argument readers rely on. Answers
// whose members the pages read in a documented order are OrderedJson, which
// keeps them in the order they were put in.
#include <nlohmann/json.hpp>

namespace tessellane_desktop::shell {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}

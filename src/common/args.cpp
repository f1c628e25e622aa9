/*
 * Reads named members of a command's JSON arguments and turns every failure into one rejection
 * text. Each public reader passes a converter to read_member. find_member locates the member and
 * rejects bytes payloads and absent keys. The converter checks type and range and returns a bare
 * reason. read_member then wraps either kind of reason with invalid_args. Reasons name the
 * offending value through describe_json_value, which quotes strings and writes floats with a
 * decimal point.
 */
#include "common/args.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <variant>
#include <vector>

namespace tessellane_desktop::common {

using shell::Error;
using shell::Json;
using shell::Result;

namespace {

// For key "attention", command "window_attention" and reason "missing field `count`" this yields:
// invalid args `attention` for command `window_attention`: missing field `count`.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

// A type mismatch: the string "5" where a boolean is wanted gives invalid type: string "5",
// expected a boolean.
std::string type_reason(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// A wrong array length: a one-element array for Attention gives invalid length 1, expected struct
// Attention with 2 elements.
std::string length_reason(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The member `key` of the call's arguments, or the reason it is not there.
Result<const Json*> find_member(const shell::Invoke& invoke, std::string_view key) {
  // A binary payload has no members, so it is rejected before any JSON is looked at; the std::get
  // below depends on this check having run first.
  if (std::holds_alternative<std::vector<unsigned char>>(invoke.payload)) {
    return Error{"command " + invoke.command + " expected a value for key " + std::string(key) +
                 " but the IPC call used a bytes payload"};
  }
  const Json& args = std::get<Json>(invoke.payload);
  // Arguments that are not an object (an array, a string, null) fall through to the missing-key
  // reason rather than to a type reason.
  if (args.is_object()) {
    auto member = args.find(key);
    if (member != args.end()) return &*member;
  }
  return Error{"command " + invoke.command + " missing required key " + std::string(key)};
}

// Reads `key` with `convert` (value -> Result<T> whose error is a bare
// reason) and wraps every reason in the invalid-arguments text.
template <class T, class Convert>
Result<T> read_member(const shell::Invoke& invoke, std::string_view key, Convert convert) {
  auto member = find_member(invoke, key);
  // The lookup reason and the conversion reason get the same prefix, so a caller only ever sees
  // the one message form.
  if (!member) return Error{invalid_args(key, invoke.command, member.error().message)};
  Result<T> converted = convert(*member.value());
  if (!converted) return Error{invalid_args(key, invoke.command, converted.error().message)};
  return converted;
}

Result<std::uint32_t> read_u32(const Json& value) {
  // Non-negative integers are held as unsigned; anything above 4294967295 is rejected as an
  // invalid value, not as a wrong type.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return Error{"invalid value: " + describe_json_value(value) + ", expected u32"};
  }
  if (value.is_number_integer()) {  // only negative integers land here
    auto n = value.get<std::int64_t>();
    // For example, -1 gives invalid value: integer `-1`, expected u32.
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return Error{"invalid value: " + describe_json_value(value) + ", expected u32"};
  }
  // Floats, even whole ones such as 3.0, are rejected as a type mismatch, like strings and every
  // other kind.
  return Error{type_reason(value, "u32")};
}

Result<bool> read_bool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return Error{type_reason(value, "a boolean")};
}

constexpr std::string_view kAttentionPair = "struct Attention with 2 elements";

Result<Attention> read_attention(const Json& value) {
  Attention attention;
  if (value.is_object()) {
    // nlohmann keeps members sorted by key, so "count" is read before "isUrgent".
    bool have_count = false, have_urgent = false;
    // A bad value stops the scan with its own reason, so {"count":-1} reports the u32 problem even
    // though isUrgent is missing too.
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "count") {
        auto count = read_u32(it.value());
        if (!count) return count.error();
        attention.count = count.value();
        have_count = true;
      } else if (it.key() == "isUrgent") {
        auto urgent = read_bool(it.value());
        if (!urgent) return urgent.error();
        attention.is_urgent = urgent.value();
        have_urgent = true;
      }
    }
    // When both members are absent, count is the one named.
    if (!have_count) return Error{"missing field `count`"};
    if (!have_urgent) return Error{"missing field `isUrgent`"};
    return attention;
  }
  // Checks run in element order: an empty array, then a bad first element, then a missing second,
  // then a bad second, then surplus elements. So [1,true,3] gives invalid length 3, expected fewer
  // elements in array, while [1,"x",3] fails on its second element first.
  if (value.is_array()) {
    if (value.empty()) return Error{length_reason(0, kAttentionPair)};
    auto count = read_u32(value[0]);
    if (!count) return count.error();
    if (value.size() == 1) return Error{length_reason(1, kAttentionPair)};
    auto urgent = read_bool(value[1]);
    if (!urgent) return urgent.error();
    if (value.size() > 2) return Error{length_reason(value.size(), "fewer elements in array")};
    attention.count = count.value();
    attention.is_urgent = urgent.value();
    return attention;
  }
  // Any other kind, such as the number 5, gives invalid type: integer `5`, expected struct
  // Attention.
  return Error{type_reason(value, "struct Attention")};
}

// A string as the descriptions quote it: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned bytes are compared, so bytes above 0x7F, such as parts of UTF-8 sequences, are copied
  // unchanged and only ASCII controls are escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The shortest text that reads back as `value`, in positional notation and
// always with a decimal point: 2.5, 1.0, 0.0000001.
std::string float_text(double value) {
  // Fixed notation of an extreme double can run to a few hundred characters, hence the large
  // buffer; should to_chars still fail, std::to_string's six-decimal form is used.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  std::string text(buf, end);
  // Whole values come out without a point (2.0 prints as "2"), so ".0" is appended to keep them
  // reading as floats.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Scalars are named with their value; arrays and objects only by kind, so a reason never embeds a
// whole structure.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    // A discarded value falls through to "unknown value".
    case Json::value_t::discarded: break;
  }
  return "unknown value";
}

Result<std::string> read_string_arg(const shell::Invoke& invoke, std::string_view key) {
  return read_member<std::string>(invoke, key, [](const Json& value) -> Result<std::string> {
    // Only a JSON string is taken; a number is never turned into text.
    if (value.is_string()) return value.get<std::string>();
    return Error{type_reason(value, "a string")};
  });
}

Result<double> read_number_arg(const shell::Invoke& invoke, std::string_view key) {
  return read_member<double>(invoke, key, [](const Json& value) -> Result<double> {
    // Integers of either sign are accepted and converted to double; integers beyond 2^53 may lose
    // precision in that conversion.
    if (value.is_number()) return value.get<double>();
    return Error{type_reason(value, "f64")};
  });
}

Result<Attention> read_attention_arg(const shell::Invoke& invoke, std::string_view key) {
  // read_attention already returns bare reasons, so it serves as the converter unchanged.
  return read_member<Attention>(invoke, key, read_attention);
}

}  // namespace tessellane_desktop::common

// Fuzzes the command argument readers with arbitrary JSON arguments. For
// every member of the arguments (and a key that is not there), each reader
// gives what the member holds or rejects with the complete text pages know:
// "invalid args `<key>` for command `<command>`: <reason>". A bytes payload
// is always rejected in that form, and no reader lets an exception out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "common/args.h"

using namespace tessellane_desktop;
using common::Attention;
using shell::Json;
using tess_fuzz::expect;

namespace {

// Used both as the command of every invoke and inside the rejection text that is expected.
constexpr std::string_view kCommand = "fuzz_command";

// Only called on results already expected to be errors; the message must be longer than the
// prefix, so some reason follows it, e.g. "invalid args `count` for command `fuzz_command`: " plus
// text.
template <class T>
void expect_rejection(const shell::Result<T>& result, std::string_view key) {
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ";
  const std::string& message = result.error().message;
  expect(message.size() > prefix.size() && message.starts_with(prefix), "rejection is not in the invalid-args form",
         message, prefix);
}

// Accepts only JSON integers from 0 to UINT32_MAX; floats (even 3.0), negatives and 4294967296
// give nullopt.
std::optional<std::uint32_t> u32_of(const Json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// What the attention reader should make of a member, worked out on its own.
std::optional<Attention> expected_attention(const Json& value) {
  // An object needs both "count" and "isUrgent" (other keys are ignored); an array needs exactly
  // two elements; any other shape leaves count empty and so expects a rejection.
  std::optional<std::uint32_t> count;
  std::optional<bool> urgent;
  if (value.is_object()) {
    if (!value.contains("count") || !value.contains("isUrgent")) return std::nullopt;
    count = u32_of(value.at("count"));
    if (value.at("isUrgent").is_boolean()) urgent = value.at("isUrgent").get<bool>();
  } else if (value.is_array() && value.size() == 2) {
    count = u32_of(value[0]);
    if (value[1].is_boolean()) urgent = value[1].get<bool>();
  }
  if (!count || !urgent) return std::nullopt;
  return Attention{*count, *urgent};
}

// The description names the value in one of its documented forms, and a
// number's text reads back as the number.
void check_description(const Json& value) {
  // inner checks the head and the closing backtick and returns what lies between, e.g. 42 gives
  // "integer `42`" and inner returns "42".
  const std::string text = common::describe_json_value(value);
  const auto inner = [&](std::string_view head) {
    expect(text.starts_with(head) && text.ends_with('`'), "description has the wrong form", text, value.dump());
    return text.substr(head.size(), text.size() - head.size() - 1);
  };
  switch (value.type()) {
    case Json::value_t::number_integer:
      expect(std::stoll(inner("integer `")) == value.get<std::int64_t>(), "integer text differs", text);
      break;
    case Json::value_t::number_unsigned:
      expect(std::stoull(inner("integer `")) == value.get<std::uint64_t>(), "integer text differs", text);
      break;
    // The text must contain a decimal point and read back through strtod to exactly the same
    // double, so no precision may be lost.
    case Json::value_t::number_float: {
      const std::string number = inner("floating point `");
      expect(number.find('.') != std::string::npos, "floating point text has no decimal point", text);
      expect(std::strtod(number.c_str(), nullptr) == value.get<double>(), "floating point text differs", text);
      break;
    }
    // Only the surrounding quotes are checked, not how the contents are escaped.
    case Json::value_t::string:
      expect(text.starts_with("string \"") && text.ends_with('"'), "string is not quoted", text);
      break;
    case Json::value_t::boolean:
      expect(text == (value.get<bool>() ? "boolean `true`" : "boolean `false`"), "boolean text differs", text);
      break;
    case Json::value_t::null: expect(text == "null", "null text differs", text); break;
    case Json::value_t::array: expect(text == "sequence", "array text differs", text); break;
    case Json::value_t::object: expect(text == "map", "object text differs", text); break;
    // Remaining JSON kinds (binary, discarded) have no expected form.
    default: break;
  }
}

// A null member means the key is absent; each reader is checked on its own, and any that does not
// read the member must reject with the invalid-args text.
void check_readers(const shell::Invoke& invoke, std::string_view key, const Json* member) {
  const auto string = common::read_string_arg(invoke, key);
  if (member && member->is_string()) {
    expect(string && string.value() == member->get<std::string>(), "string member not read as it is", key);
  } else {
    expect(!string, "string read from a member that is no string", key);
    expect_rejection(string, key);
  }

  const auto number = common::read_number_arg(invoke, key);
  if (member && member->is_number()) {
    // Integer members count as numbers too, and must come back equal to their value as a double.
    expect(number && number.value() == member->get<double>(), "number member not read as it is", key);
  } else {
    expect(!number, "number read from a member that is no number", key);
    expect_rejection(number, key);
  }

  const auto attention = common::read_attention_arg(invoke, key);
  const auto expected = member ? expected_attention(*member) : std::nullopt;
  if (expected) {
    expect(attention && attention.value().count == expected->count &&
               attention.value().is_urgent == expected->is_urgent,
           "attention member not read as it is", key, member->dump());
  } else {
    expect(!attention, "attention read from a member that is none", key, member ? member->dump() : "");
    expect_rejection(attention, key);
  }
}

// The payload is either parsed JSON or raw bytes; the window label is fixed, since no reader's
// result is checked against it.
shell::Invoke invoke_with(shell::Payload payload) {
  shell::Invoke invoke;
  invoke.command = kCommand;
  invoke.payload = std::move(payload);
  invoke.window_label = "main";
  return invoke;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The same bytes as a raw payload: never an argument.
  check_readers(invoke_with(std::vector<unsigned char>(data, data + size)), "value", nullptr);

  // Parsing does not throw; bytes that are not JSON end the run after the raw-payload check.
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  check_description(args);
  const auto invoke = invoke_with(args);
  if (args.is_object()) {
    for (const auto& [key, member] : args.items()) {
      check_description(member);
      check_readers(invoke, key, &member);
    }
    // A key named "absent" that is present has already been checked with its member above.
    if (!args.contains("absent")) check_readers(invoke, "absent", nullptr);
  } else {
    // Arguments that are not an object hold no members, so every reader must reject "value".
    check_readers(invoke, "value", nullptr);
  }
  return 0;
}

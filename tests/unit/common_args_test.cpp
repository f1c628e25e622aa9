// The command argument readers and their exact failure texts.
#include <gtest/gtest.h>

#include <string>

#include "common/args.h"

namespace tessellane_desktop::common {
namespace {

using shell::Json;

shell::Invoke call(std::string command, shell::Payload payload) {
  return {std::move(command), std::move(payload), "quick", "tessellane://pages/quick/quick.html", shell::Responder()};
}

// Numbers accept integer and fractional JSON alike but never a numeric string. Strings likewise
// refuse the integer 7 rather than converting it, so "7" and 7 give different results.
TEST(ArgumentReaders, NumbersAndStrings) {
  auto height = read_number_arg(call("quick_layout", Json{{"height", 120}}), "height");
  ASSERT_TRUE(height);
  EXPECT_EQ(height.value(), 120.0);
  EXPECT_EQ(read_number_arg(call("quick_layout", Json{{"height", 0.5}}), "height").value(), 0.5);
  EXPECT_EQ(read_number_arg(call("quick_layout", Json{{"height", "120"}}), "height").error().message,
            "invalid args `height` for command `quick_layout`: invalid type: string \"120\", expected f64");
  EXPECT_EQ(read_string_arg(call("quick_copy", Json{{"id", "7"}}), "id").value(), "7");
  EXPECT_EQ(read_string_arg(call("quick_copy", Json{{"id", 7}}), "id").error().message,
            "invalid args `id` for command `quick_copy`: invalid type: integer `7`, expected a string");
}

// The attention argument reads either as an object with count and isUrgent, where an extra key
// such as x is ignored, or as a two-element array in count-then-urgency order. 4294967295, the
// largest 32-bit unsigned value, comes back exactly.
TEST(ArgumentReaders, AttentionInBothForms) {
  auto object = read_attention_arg(call("window_attention", Json{{"attention", {{"count", 4294967295u}, {"isUrgent", true}, {"x", 1}}}}), "attention");
  ASSERT_TRUE(object);
  EXPECT_EQ(object.value().count, 4294967295u);
  EXPECT_TRUE(object.value().is_urgent);
  auto array = read_attention_arg(call("window_attention", Json{{"attention", {3, false}}}), "attention");
  ASSERT_TRUE(array);
  EXPECT_EQ(array.value().count, 3u);
  EXPECT_FALSE(array.value().is_urgent);
}

// Each JSON kind gets the wording the failure reasons use. Integers keep their full range up to
// 18446744073709551615. Floats print in plain decimal with a fractional digit (1e3 gives 1000.0,
// 1e-7 gives 0.0000001). Strings are quoted with quote, backslash and newline escaped. Arrays and
// objects are named without their contents.
TEST(ArgumentReaders, DescribeValuesAsTheReasonsDo) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {-12, "integer `-12`"},
      {18446744073709551615ull, "integer `18446744073709551615`"},
      {2.5, "floating point `2.5`"},
      {Json::parse("1e3"), "floating point `1000.0`"},
      {Json::parse("1e-7"), "floating point `0.0000001`"},
      {"a\"b\\c\n", "string \"a\\\"b\\\\c\\n\""},
      {Json::array({1}), "sequence"},
      {Json::object(), "map"},
  };
  // The dumped value is attached to a failing check so the failing case can be identified.
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_json_value(value), text) << value.dump();
}

}  // namespace
}  // namespace tessellane_desktop::common

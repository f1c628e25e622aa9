// The dispatcher's answers to malformed calls, as a page of the main window
// receives them (through the run key and the permission check), and the
// argument readers the other subsystems share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/services.h"
#include "capture/editors.h"
#include "capture/quick_cards.h"
#include "main/dispatch.h"
#include "support/test_app.h"

namespace tessellane_desktop::main {
namespace {

using shell::Json;
using test_support::TestApp;

// One malformed call and the exact error text the page receives. The payload may be JSON or raw
// bytes.
struct Rejection {
  std::string command;
  shell::Payload payload;
  std::string text;
};

// Prefix shared by every window_attention failure; the deserialiser's reason follows the colon.
std::string attention_args(const std::string& reason) {
  return "invalid args `attention` for command `window_attention`: " + reason;
}

TEST(Dispatcher, RejectsMalformedCallsWithExactTexts) {
  TestApp t([](shell::AppBuilder& b) { b.invoke_handler(dispatch_command); });
  t.add_window("main");
  // Wraps a value under the attention key, so each case varies only the argument itself.
  auto attention = [](Json value) { return Json{{"attention", std::move(value)}}; };
  // A top-level array counts as a missing key, and a bytes payload gets its own text. The array
  // form needs exactly two elements, with different wording for too few and too many. A whole
  // float like 3.0 is still a type error. -1 and 4294967296 are invalid values, not types. In the
  // object form, count is reported before isUrgent, and key lookup is case-sensitive (URL).
  const std::vector<Rejection> cases = {
      // Names are matched byte for byte; near misses never get past the permission check.
      {"Window_show", Json::object(), "Command Window_show not allowed by ACL"},
      {"window_show ", Json::object(), "Command window_show  not allowed by ACL"},
      {"window_hide", Json::object(), "Command window_hide not allowed by ACL"},
      // window_attention's argument, object and array forms.
      {"window_attention", Json::object(),
       attention_args("command window_attention missing required key attention")},
      {"window_attention", Json::array({1, 2}), attention_args("command window_attention missing required key attention")},
      {"window_attention", std::vector<unsigned char>{1, 2},
       attention_args("command window_attention expected a value for key attention but the IPC call used a bytes payload")},
      {"window_attention", attention(Json::array()), attention_args("invalid length 0, expected struct Attention with 2 elements")},
      {"window_attention", attention({3}), attention_args("invalid length 1, expected struct Attention with 2 elements")},
      {"window_attention", attention({3, true, 0}), attention_args("invalid length 3, expected fewer elements in array")},
      {"window_attention", attention({3, "yes"}), attention_args("invalid type: string \"yes\", expected a boolean")},
      {"window_attention", attention({"3", true}), attention_args("invalid type: string \"3\", expected u32")},
      {"window_attention", attention({{"count", 3}}), attention_args("missing field `isUrgent`")},
      {"window_attention", attention({{"isUrgent", true}}), attention_args("missing field `count`")},
      {"window_attention", attention({{"count", "x"}, {"isUrgent", 5}}), attention_args("invalid type: string \"x\", expected u32")},
      {"window_attention", attention({{"count", 1}, {"isUrgent", nullptr}}), attention_args("invalid type: null, expected a boolean")},
      {"window_attention", attention({{"count", -1}, {"isUrgent", true}}), attention_args("invalid value: integer `-1`, expected u32")},
      {"window_attention", attention({{"count", 4294967296ull}, {"isUrgent", true}}),
       attention_args("invalid value: integer `4294967296`, expected u32")},
      {"window_attention", attention({{"count", 2.5}, {"isUrgent", true}}),
       attention_args("invalid type: floating point `2.5`, expected u32")},
      {"window_attention", attention({{"count", 3.0}, {"isUrgent", true}}),
       attention_args("invalid type: floating point `3.0`, expected u32")},
      {"window_attention", attention(true), attention_args("invalid type: boolean `true`, expected struct Attention")},
      {"window_attention", attention(nullptr), attention_args("invalid type: null, expected struct Attention")},
      {"window_attention", attention("many"), attention_args("invalid type: string \"many\", expected struct Attention")},
      // open_external's string argument.
      {"open_external", Json::object(), "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", Json{{"url", 5}}, "invalid args `url` for command `open_external`: invalid type: integer `5`, expected a string"},
      {"open_external", Json{{"url", false}}, "invalid args `url` for command `open_external`: invalid type: boolean `false`, expected a string"},
      {"open_external", Json{{"url", Json::array()}}, "invalid args `url` for command `open_external`: invalid type: sequence, expected a string"},
      {"open_external", Json{{"url", Json::object()}}, "invalid args `url` for command `open_external`: invalid type: map, expected a string"},
      {"open_external", Json{{"URL", "https://x.test/"}}, "invalid args `url` for command `open_external`: command open_external missing required key url"},
  };
  for (const auto& c : cases) {
    // Labels the trace with the command and the dumped JSON, or <bytes> when the payload is raw.
    SCOPED_TRACE(c.command + " " + (std::holds_alternative<Json>(c.payload) ? std::get<Json>(c.payload).dump() : "<bytes>"));
    auto answer = t.invoke("main", c.command, c.payload);
    ASSERT_TRUE(answer.wait());
    // Each case must fail as an error, not resolve with a value.
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text(), c.text);
  }
  // A rejected call changes nothing.
  EXPECT_TRUE(t.desktop().opened_urls().empty());
  EXPECT_FALSE(t.desktop().window("main")->attention.has_value());
  // No tray exists afterwards either: window_attention never creates one.
  EXPECT_TRUE(t.desktop().tray("main") == std::nullopt);
}

TEST(Dispatcher, DropsNamesOutsideItsTable) {
  // This app has no invoke handler; dispatch_command is called directly.
  TestApp t;
  shell::Invoke invoke{"window_hide", Json::object(), "main", "", shell::Responder()};
  // A name outside its table makes dispatch_command return false and leaves the responder
  // unanswered.
  EXPECT_FALSE(dispatch_command(t.app(), invoke));
  EXPECT_FALSE(invoke.responder.answered());
}

TEST(Dispatcher, HandsBackendAndCaptureCommandsToTheirBodies) {
  TestApp t([](shell::AppBuilder& b) {
    // The managed Editors, QuickCards and StartedServices states are what the capture and backend
    // command bodies read.
    b.invoke_handler(dispatch_command).manage<capture::Editors>().manage<capture::QuickCards>().manage<backend::StartedServices>();
  });
  t.add_window("main");
  t.add_window("quick", "quick/quick.html");
  auto take = t.invoke("quick", "quick_take");
  ASSERT_TRUE(take.wait());
  // With no queued cards, quick_take answers an empty array.
  EXPECT_EQ(take.text(), "[]");
  // Answered from the task pool: an unknown card saves nothing.
  auto save = t.invoke("quick", "quick_save", Json{{"id", "9"}});
  ASSERT_TRUE(save.wait());
  EXPECT_TRUE(save.ok());
  // An unknown card id resolves successfully, reporting ok:false in the body rather than rejecting
  // the call.
  EXPECT_NE(save.text().find("\"ok\":false"), std::string::npos) << save.text();
  auto mode = t.invoke("main", "backend_mode_get");
  ASSERT_TRUE(mode.wait());
  EXPECT_TRUE(mode.ok());
  // The mode value depends on the services' state, so only the presence of the key is checked.
  EXPECT_NE(mode.text().find("\"mode\":"), std::string::npos) << mode.text();
}

}  // namespace
}  // namespace tessellane_desktop::main

// A command call from a page: run key, permission check, handler, answer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_app.h"
#include "shell/ipc.h"
#include "shell/window.h"

namespace shell = tessellane_desktop::shell;
using tessellane_desktop::test_support::TestApp;

namespace {

// A handler that counts its calls and takes only "window_show" (answering
// null) and "quick_save" (answering later, from a task).
struct Recorder {
  // calls is read by the tests after the handler has run; seen records "command label url" per
  // call.
  std::atomic<int> calls{0};
  std::vector<std::string> seen;

  shell::CommandHandler handler() {
    // Returning false, rather than answering, is what produces "Command X not found" (see the test
    // at the handler-refusal case).
    return [this](const shell::AppHandle& app, shell::Invoke invoke) {
      ++calls;
      seen.push_back(invoke.command + " " + invoke.window_label + " " + invoke.page_url);
      if (invoke.command == "window_show") {
        invoke.responder.resolve("null");
        return true;
      }
      if (invoke.command == "quick_save") {
        // The task gets copies of app and the responder, so the answer can come after the handler
        // has returned. EXPECT_FALSE checks that the task runs off the main thread.
        app.spawn_task([app, responder = invoke.responder] {
          EXPECT_FALSE(app.on_main_thread());
          responder.resolve(R"({"ok":true})");
        });
        return true;
      }
      return false;
    };
  }
};

}  // namespace

TEST(ShellIpc, PermittedCallReachesTheHandlerAndIsAnswered) {
  Recorder rec;
  TestApp t([&](shell::AppBuilder& b) { b.invoke_handler(rec.handler()); });
  t.add_window("main");
  // The handler answers synchronously here, so the answer is settled as soon as invoke returns.
  auto answer = t.invoke("main", "window_show");
  ASSERT_TRUE(answer.answered());
  EXPECT_TRUE(answer.ok());
  EXPECT_EQ(answer.text(), "null");
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"window_show main tessellane://pages/index.html"}));
}

TEST(ShellIpc, CallWithAnotherKeyIsDroppedUnanswered) {
  Recorder rec;
  TestApp t([&](shell::AppBuilder& b) { b.invoke_handler(rec.handler()); });
  t.add_window("main");
  // Only an exact key passes: an empty key, 32 zeros, the key with one extra character and the key
  // missing its first character are all dropped. No answer is sent, so the page cannot tell a
  // wrong key from silence.
  for (std::string key : {std::string(), std::string(32, '0'), t.run_key() + "0", t.run_key().substr(1)}) {
    auto answer = t.desktop().invoke("main", "window_show", shell::Json::object(), std::nullopt, key);
    EXPECT_FALSE(answer.answered()) << key;
  }
  EXPECT_EQ(rec.calls, 0);
}

TEST(ShellIpc, CallFromAFrameIsRefusedWithOrWithoutTheKey) {
  Recorder rec;
  TestApp t([&](shell::AppBuilder& b) { b.invoke_handler(rec.handler()); });
  t.add_window("main");
  for (const auto& key : {std::optional<std::string>(), std::optional<std::string>("guess")}) {
    // The final false marks the call as not coming from the top frame. It is answered with an ACL
    // refusal whatever the key, unlike the silent drop for a bad key from the top frame.
    auto answer = t.desktop().invoke("main", "window_show", shell::Json::object(), std::nullopt, key, false);
    ASSERT_TRUE(answer.answered());
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text(), "Command window_show not allowed by ACL");
  }
  EXPECT_EQ(rec.calls, 0);
}

TEST(ShellIpc, RefusedCallIsRejectedBeforeTheHandler) {
  Recorder rec;
  TestApp t([&](shell::AppBuilder& b) { b.invoke_handler(rec.handler()); });
  // The same window_show that is allowed from the default page is refused when "main" shows a
  // localhost page.
  t.add_window("main", "http://localhost:5180/");
  t.add_window("quick", "quick/quick.html");
  const struct {
    const char* label;
    const char* command;
  } refused[] = {{"main", "window_show"}, {"quick", "window_close"}, {"quick", "WINDOW_SHOW"}, {"quick", "window_hide"}};
  for (const auto& r : refused) {
    auto answer = t.invoke(r.label, r.command);
    ASSERT_TRUE(answer.answered());
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text(), std::string("Command ") + r.command + " not allowed by ACL");
  }
  EXPECT_EQ(rec.calls, 0);
}

TEST(ShellIpc, CommandTheHandlerDoesNotTakeIsNotFound) {
  Recorder rec;
  TestApp t([&](shell::AppBuilder& b) { b.invoke_handler(rec.handler()); });
  t.add_window("main");
  auto answer = t.invoke("main", "window_quit");
  ASSERT_TRUE(answer.answered());
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(answer.text(), "Command window_quit not found");

  // With no invoke_handler set, every permitted command ends as not found.
  TestApp bare;  // the default handler takes nothing
  bare.add_window("main");
  EXPECT_EQ(bare.invoke("main", "window_quit").text(), "Command window_quit not found");
}

TEST(ShellIpc, AnswerFromATaskSettlesOnTheLoop) {
  Recorder rec;
  TestApp t([&](shell::AppBuilder& b) { b.invoke_handler(rec.handler()); });
  t.add_window("quick", "quick/quick.html");
  // With posts queued, the task's resolve only enqueues the settling. The answer stays unanswered
  // until pump runs that job on this thread.
  t.runtime().queue_posts(true);  // so the settling shows as a job for the loop
  auto answer = t.invoke("quick", "quick_save");
  tessellane_desktop::test_support::eventually([&] {
    t.runtime().pump();
    return answer.answered();
  }, std::chrono::milliseconds(2));
  ASSERT_TRUE(answer.answered());
  EXPECT_EQ(answer.text(), R"({"ok":true})");
}

TEST(ShellResponder, FirstAnswerWinsAcrossThreads) {
  // Fifty rounds of eight threads released together by go give the race many chances to deliver
  // twice.
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> delivered{0};
    std::string winner;
    shell::Responder responder([&](bool ok, std::string text) {
      ++delivered;
      winner = (ok ? "+" : "-") + text;
    });
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i, copy = responder] {
        while (!go) std::this_thread::yield();
        // Odd threads resolve and even threads reject, so either kind may win; only the count and
        // the late call are checked.
        if (i % 2) copy.resolve(std::to_string(i));
        else copy.reject(std::to_string(i));
      });
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(responder.answered());
    responder.resolve("late");
    EXPECT_EQ(delivered, 1);
    EXPECT_NE(winner, "+late");
  }
  // A default-constructed responder has no callback; rejecting it still marks it answered.
  shell::Responder nowhere;
  EXPECT_FALSE(nowhere.answered());
  nowhere.reject("x");
  EXPECT_TRUE(nowhere.answered());
}

TEST(ShellCallingWindow, CallingWindowMustExist) {
  TestApp t;
  t.add_window("capture-1");
  const auto call = [](std::string label) {
    return shell::Invoke{"capture_close", shell::Json::object(), std::move(label),
                         "tessellane://pages/editor/editor.html", shell::Responder()};
  };
  // calling_window looks up the window by the Invoke's label. No "quick" window was added, so the
  // lookup gives an error.
  auto found = shell::calling_window(t.app(), call("quick"));
  EXPECT_EQ(found.error().message, "current webview is not a WebviewWindow");
  ASSERT_TRUE(shell::calling_window(t.app(), call("capture-1")));
  EXPECT_EQ(shell::calling_window(t.app(), call("capture-1")).value().label(), "capture-1");
}

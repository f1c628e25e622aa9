/*
 * Builds a TestApp: a fresh headless runtime goes into an AppBuilder, the caller's configure step
 * adds state and handlers, and the application is built from the program's built-in configuration.
 * A failure to generate that configuration or to build aborts with a message on stderr instead of
 * throwing.
 */
#include "support/test_app.h"

#include <cstdio>
#include <cstdlib>

#include "shell/config.h"
#include "shell/local_origin.h"

namespace tessellane_desktop::test_support {

using namespace shell;

namespace {
[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "TestApp: %s\n", what.c_str());
  std::abort();
}
}  // namespace

TestApp::TestApp(const std::function<void(AppBuilder&)>& configure, bool start) {
  auto runtime = std::make_unique<headless::HeadlessRuntime>();
  // The raw pointer and the Desktop are taken before the runtime moves into the builder, after
  // which the application owns it.
  runtime_ = runtime.get();
  desktop_ = std::make_unique<Desktop>(*runtime_);
  AppBuilder builder(std::move(runtime));
  if (configure) configure(builder);
  auto context = generate_context();
  if (!context) broken("built-in configuration: " + context.error().message);
  auto app = std::move(builder).build(std::move(context.value()));
  if (!app) broken("build: " + app.error().message);
  app_ = std::make_unique<App>(std::move(app.value()));
  handle_ = std::make_unique<AppHandle>(app_->handle());
  if (start) runtime_->start();
}

TestApp::~TestApp() = default;

void TestApp::add_window(std::string label, std::string page) {
  WindowConfig config;
  config.label = std::move(label);
  // A page containing "://" is used as given; anything else becomes a local page URL.
  config.url = page.find("://") != std::string::npos ? std::move(page) : local_page_url(page);
  if (auto r = runtime_->create_window(std::move(config)); !r) broken("add_window: " + r.error().message);
}

}  // namespace tessellane_desktop::test_support

#pragma once
// A pattern of the URL Pattern Standard, given as one absolute pattern string
// ("http://localhost:5180/*"), for the forms the permissions use: literal text
// and the "*" wildcard in each component. Components the string leaves out
// after the last one it gives match anything, as the standard's string
// parser has it ("http://localhost:5180" matches every path of that origin).
#include <string>
#include <string_view>

#include "shell/result.h"

namespace tessellane_desktop::shell {

class Url;

class UrlPattern {
 public:
  // Fails on anything outside those forms (named groups, regular
  // expressions, optional parts, relative patterns).
  static Result<UrlPattern> parse(std::string_view pattern);

  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace tessellane_desktop::shell

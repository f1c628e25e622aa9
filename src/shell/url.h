#pragma once
// A URL as the WHATWG URL Standard parses and serialises it, so that every
// decision the program makes on a URL agrees with the browser engine's.
//
// The URL is kept as its serialisation plus the offsets of each component in
// it, so getters are substring views and a copy is one string copy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessellane_desktop::shell {

class Url {
 public:
  // Parses `input` on its own, or against `base`; nullopt is failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, std::string_view base);

  const std::string& href() const { return href_; }  // the serialisation
  std::string protocol() const;  // "https:"
  std::string_view scheme() const;  // "https"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname[:port]
  std::string hostname() const;  // "[::1]" for IPv6
  std::string port() const;      // "" when none or the scheme's default
  std::optional<std::uint16_t> port_number() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?..."
  std::string hash() const;    // "" or "#..."
  std::string origin() const;  // "null" for opaque origins
  bool is_special() const;
  bool has_host() const { return has_host_; }

  // The standard's hash setter: "" removes the fragment; a leading "#" is dropped.
  void set_hash(std::string_view value);

 private:
  std::string href_;
  // Component boundaries inside href_, filled by the parser. The password, when
  // present, sits between username_end_ + 1 (after ':') and password_end_; the
  // query starts with its '?' at search_start_ and the fragment with its '#' at
  // hash_start_ (each equal to the next boundary when absent).
  std::uint32_t scheme_end_ = 0, username_start_ = 0, username_end_ = 0, password_end_ = 0;
  std::uint32_t host_start_ = 0, host_end_ = 0, pathname_start_ = 0, search_start_ = 0,
                hash_start_ = 0;
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool has_opaque_path_ = false;
  friend class UrlParser;
};

// The addresses that may leave the program for the system's default
// handler: a web page (http, https), or with `mail` also a mail address.
// A file or a custom scheme could start programs or open local files.
bool is_web_address(const Url& url);
bool is_web_or_mail_address(const Url& url);

}  // namespace tessellane_desktop::shell

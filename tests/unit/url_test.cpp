// What the program relies on from the URL parser beyond the shared conformance
// data: the hash setter, default ports, the hosts and origins the navigation
// guards compare, and byte input that is not UTF-8.
#include <gtest/gtest.h>

#include "shell/url.h"

namespace tessellane_desktop::shell {
namespace {

// An empty port string and a nullopt port_number both mean the port is absent or is the scheme's
// default.
struct HostCase {
  const char* input;
  const char* hostname;
  const char* port;
  std::optional<std::uint16_t> port_number;
  const char* host;
  const char* origin;
};

// Default ports are dropped per scheme: 80 for http, 443 for https and wss, 21 for ftp. Port 80 on
// https is kept. IPv4 shorthand and hex such as 0x7f.1 become dotted decimal, and 04370 becomes
// 4370. Credentials never appear in host or origin. The custom scheme keeps host case and port 80
// and has a "null" origin. A blob URL takes its origin from the URL inside it.
TEST(Url, HostsPortsAndOriginsAsTheGuardsCompareThem) {
  const HostCase cases[] = {
      {"http://LOCALHOST:4370", "localhost", "4370", 4370, "localhost:4370", "http://localhost:4370"},
      {"http://0x7f.1:5180", "127.0.0.1", "5180", 5180, "127.0.0.1:5180", "http://127.0.0.1:5180"},
      {"http://127.1/", "127.0.0.1", "", std::nullopt, "127.0.0.1", "http://127.0.0.1"},
      {"http://[0:0::1]:80/", "[::1]", "", std::nullopt, "[::1]", "http://[::1]"},
      {"http://example.com:80/", "example.com", "", std::nullopt, "example.com", "http://example.com"},
      {"https://example.com:443/", "example.com", "", std::nullopt, "example.com", "https://example.com"},
      {"https://example.com:80/", "example.com", "80", 80, "example.com:80", "https://example.com:80"},
      {"wss://example.com:443/", "example.com", "", std::nullopt, "example.com", "wss://example.com"},
      {"ftp://example.com:21/", "example.com", "", std::nullopt, "example.com", "ftp://example.com"},
      {"http://user:pw@localhost:04370/", "localhost", "4370", 4370, "localhost:4370", "http://localhost:4370"},
      {"tessellane://pages/x", "pages", "", std::nullopt, "pages", "null"},
      {"tessellane://PAGES:80/x", "PAGES", "80", 80, "PAGES:80", "null"},
      {"file:///tmp/a.png", "", "", std::nullopt, "", "null"},
      {"blob:http://localhost:4370/id", "", "", std::nullopt, "", "http://localhost:4370"},
      {"about:blank", "", "", std::nullopt, "", "null"},
  };
  for (const auto& c : cases) {
    // Tags any failure with the input it came from.
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->port_number(), c.port_number);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(Url, SchemeKindAndHostPresence) {
  const auto custom = Url::parse("tessellane://pages/quick/quick.html");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->scheme(), "tessellane");
  EXPECT_EQ(custom->protocol(), "tessellane:");
  // The custom scheme is not special yet still has a host, which the guards compare.
  EXPECT_FALSE(custom->is_special());
  EXPECT_TRUE(custom->has_host());
  EXPECT_EQ(custom->pathname(), "/quick/quick.html");

  const auto opaque = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->has_host());
  // An opaque URL has no host; everything after the scheme is its pathname.
  EXPECT_EQ(opaque->pathname(), "someone@example.com");

  const auto web = Url::parse("HTTPS://Example.COM/a/./b/../c");
  ASSERT_TRUE(web);
  EXPECT_TRUE(web->is_special());
  // The scheme and host are lowercased, and "/a/./b/../c" resolves to "/a/c".
  EXPECT_EQ(web->href(), "https://example.com/a/c");
}

TEST(Url, HashSetter) {
  struct Case {
    const char* url;
    const char* value;
    const char* href;
    const char* hash;
  };
  // A leading '#' in the value is dropped, and an empty value removes the fragment. "#" alone
  // leaves href ending in '#' with hash() empty. Space, <, ", ` and > are escaped but a second '#'
  // is not, and é becomes %C3%A9. The opaque-path case removes the fragment when given an empty
  // value.
  const Case cases[] = {
      {"http://localhost:5180/app", "sin-wsl", "http://localhost:5180/app#sin-wsl", "#sin-wsl"},
      {"http://localhost:5180/app?x=1#old", "sin-wsl", "http://localhost:5180/app?x=1#sin-wsl", "#sin-wsl"},
      {"http://localhost:5180/app#old", "#sin-wsl", "http://localhost:5180/app#sin-wsl", "#sin-wsl"},
      {"tessellane://pages/index.html#a", "sin-wsl", "tessellane://pages/index.html#sin-wsl", "#sin-wsl"},
      {"http://h/#old", "", "http://h/", ""},
      {"http://h/", "#", "http://h/#", ""},
      {"http://h/", "a b\t<\"`>#\xC3\xA9", "http://h/#a%20b%3C%22%60%3E#%C3%A9", "#a%20b%3C%22%60%3E#%C3%A9"},
      {"sc:opaque path#x", "", "sc:opaque path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " <- " + c.value);
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url);
    url->set_hash(c.value);
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->hash(), c.hash);
    // The other components and a fresh parse of the result agree.
    const auto reparsed = Url::parse(url->href());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->href(), url->href());
    EXPECT_EQ(url->pathname(), reparsed->pathname());
    EXPECT_EQ(url->search(), reparsed->search());
  }
}

TEST(Url, RelativeToBaseUrlAndBaseText) {
  const auto base = Url::parse("tessellane://pages/editor/editor.html?id=3#top");
  ASSERT_TRUE(base);
  // "../index.html" climbs out of /editor/. "#x" keeps the base query, and "//other/p" takes only
  // the base scheme.
  EXPECT_EQ(Url::parse("../index.html", &*base)->href(), "tessellane://pages/index.html");
  EXPECT_EQ(Url::parse("#x", &*base)->href(), "tessellane://pages/editor/editor.html?id=3#x");
  EXPECT_EQ(Url::parse("//other/p", &*base)->href(), "tessellane://other/p");
  EXPECT_EQ(Url::parse("?q", "http://localhost:4370/a/b")->href(), "http://localhost:4370/a/b?q");
  // A base given as text that does not parse fails the whole parse, as does a relative input with
  // no base.
  EXPECT_FALSE(Url::parse("x", "not a url"));
  EXPECT_FALSE(Url::parse("x"));
}

TEST(Url, RejectsMalformedInput) {
  // Rejected are: no host, a space in the host, a port above 65535, an IPv4 octet of 256, an
  // unclosed bracket, credentials with an empty host, a non-UTF-8 host byte and a bad escape in
  // the host.
  for (const char* input : {"", "http://", "http://exa mple.com/", "http://a:99999/", "http://1.2.3.256/",
                            "http://[::1/", "http://user@/", "https://\xFF/", "http://%zz%41/"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
}

TEST(Url, BytesThatAreNotUtf8AreEscapedOneByOne) {
  // Input from outside the page may not be UTF-8; each stray byte is escaped
  // so the serialisation is stable when parsed again.
  const auto url = Url::parse("http://h/\xFF\xC3?\xFE#\x80");
  ASSERT_TRUE(url);
  // \xC3 is a lead byte with nothing after it, so it is escaped alone as %C3, like the other stray
  // bytes in path, query and fragment.
  EXPECT_EQ(url->href(), "http://h/%FF%C3?%FE#%80");
  EXPECT_EQ(Url::parse(url->href())->href(), url->href());
}

}  // namespace
}  // namespace tessellane_desktop::shell

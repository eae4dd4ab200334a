// What the web-platform-tests data does not reach: origin equality, set_query, the state-override
// entry point's failure results, strict domain to ASCII, and hostile input.

#include <gtest/gtest.h>

#include <string>

#include "framework/url/url.h"

namespace fw::url {
namespace {

Url must_parse(std::string_view text) {
  std::optional<Url> url = parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(Url{});
}

TEST(UrlOrigin, OpaqueOriginsMadeApartAreNeverEqual) {
  const Origin a = Origin::opaque();
  const Origin b = Origin::opaque();
  EXPECT_NE(a, b);
  const Origin copy = a;  // NOLINT(performance-unnecessary-copy-initialization): the point
  EXPECT_EQ(copy, a);     // the same origin, passed around

  // Each computation from the same URL text is a new opaque origin.
  for (const char* text : {"data:text/plain,x", "about:blank", "file:///etc/hosts", "sc://host/",
                           "blob:ftp://host/x", "blob:not a url"}) {
    const Url url = must_parse(text);
    const Origin first = url.origin();
    EXPECT_TRUE(first.is_opaque()) << text;
    EXPECT_EQ(first.serialize(), "null") << text;
    EXPECT_NE(first, url.origin()) << text;
  }
}

TEST(UrlOrigin, TupleOriginsCompareSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Case& c : {
           Case{"https://example.test/", "https://example.test:443/login?x#y", true},
           Case{"https://example.test/", "https://user:pw@EXAMPLE.test/other", true},
           Case{"https://example.test/", "https://example.test:8443/", false},
           Case{"https://example.test/", "http://example.test/", false},
           Case{"https://example.test/", "wss://example.test/", false},
           Case{"https://example.test/", "https://sub.example.test/", false},
           Case{"http://127.0.0.1/", "http://0x7f.0.0.1/", true},
           Case{"http://[::1]/", "http://[0:0::1]:80/", true},
           // Same text, different host kinds: an IPv4 address never equals an IPv6 one.
           Case{"http://127.0.0.1/", "http://[::ffff:127.0.0.1]/", false},
           // blob: URLs take the origin of the http(s) URL in their path.
           Case{"blob:https://example.test/uuid", "https://example.test/", true},
           Case{"blob:http://example.test:81/uuid", "http://example.test:81/", true},
           Case{"blob:https://example.test/uuid", "https://other.test/", false},
       }) {
    const Origin a = must_parse(c.a).origin();
    const Origin b = must_parse(c.b).origin();
    EXPECT_EQ(a == b, c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(b == a, c.same) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(must_parse("https://example.test:443/").origin().serialize(), "https://example.test");
  EXPECT_EQ(must_parse("blob:http://example.test:81/u").origin().serialize(),
            "http://example.test:81");
}

TEST(UrlOrigin, HostsOfDifferentKindsAreNeverEqual) {
  // The same text as a domain, an opaque host and an address.
  const Origin domain = Origin::tuple("https", Domain{"127.0.0.1"}, std::nullopt);
  const Origin opaque_host = Origin::tuple("https", OpaqueHost{"127.0.0.1"}, std::nullopt);
  const Origin ipv4 = Origin::tuple("https", Ipv4Address{0x7F000001}, std::nullopt);
  const Origin ipv6 =
      Origin::tuple("https", Ipv6Address{{0, 0, 0, 0, 0, 0xFFFF, 0x7F00, 0x0001}}, std::nullopt);
  EXPECT_EQ(domain.serialize(), ipv4.serialize());
  EXPECT_NE(domain, ipv4);
  EXPECT_NE(domain, opaque_host);
  EXPECT_NE(ipv4, ipv6);
  EXPECT_EQ(ipv4, Origin::tuple("https", Ipv4Address{0x7F000001}, std::nullopt));
  EXPECT_NE(ipv4, Origin::opaque());
}

TEST(UrlSetters, SetQueryKeepsALeadingQuestionMark) {
  Url url = must_parse("https://app.example.test/?old=1#top");
  url.set_query("?code=1&state=x");
  EXPECT_EQ(*url.query, "?code=1&state=x");
  EXPECT_EQ(url.href(), "https://app.example.test/??code=1&state=x#top");

  url.set_search("?code=1");  // the search setter strips it
  EXPECT_EQ(*url.query, "code=1");

  // "#" stays in the query; special URLs encode "'" there too; the fragment is kept.
  url.set_query("a=#b'c d");
  EXPECT_EQ(url.href(), "https://app.example.test/?a=%23b%27c%20d#top");

  url.set_query("");
  EXPECT_EQ(url.query, std::optional<std::string>(""));
  EXPECT_EQ(url.href(), "https://app.example.test/?#top");
  EXPECT_EQ(url.search(), "");

  Url non_special = must_parse("sc://host/");
  non_special.set_query("it's");
  EXPECT_EQ(non_special.href(), "sc://host/?it's");
}

TEST(UrlSetters, StateOverrideReportsFailure) {
  struct Case {
    const char* url;
    State state;
    const char* input;
    bool ok;
    const char* href;  // after the call
  };
  for (const Case& c : {
           Case{"https://a.test/", State::kHostname, "b.test", true, "https://b.test/"},
           Case{"https://a.test/", State::kHostname, "b.test:81", false, "https://a.test/"},
           Case{"https://a.test/", State::kHost, "b.test:81", true, "https://b.test:81/"},
           Case{"https://a.test/", State::kHost, "", false, "https://a.test/"},
           Case{"https://a.test/", State::kHost, "exa mple", false, "https://a.test/"},
           Case{"https://a.test/", State::kPort, "65536", false, "https://a.test/"},
           Case{"https://a.test/", State::kPort, "x", false, "https://a.test/"},
           Case{"https://a.test/", State::kPort, "81x", true, "https://a.test:81/"},
           Case{"https://a.test/", State::kSchemeStart, "1http:", false, "https://a.test/"},
           // Special and non-special schemes do not swap: not a failure, nothing changes.
           Case{"https://a.test/", State::kSchemeStart, "sc:", true, "https://a.test/"},
           // Appends to the path: the pathname setter empties it first.
           Case{"https://a.test/", State::kPathStart, "/x/../y", true, "https://a.test//y"},
           Case{"sc:opaque", State::kPathStart, "/x", false, "sc:opaque"},
           Case{"sc:opaque", State::kOpaquePath, " x ?", true, "sc:opaque x%20?"},
           Case{"sc:/p", State::kOpaquePath, "x", false, "sc:/p"},
           Case{"sc:opaque", State::kHost, "h", false, "sc:opaque"},
           Case{"https://a.test/", State::kRelative, "x", false, "https://a.test/"},
           Case{"https://a.test/", State::kAuthority, "x@y", false, "https://a.test/"},
       }) {
    Url url = must_parse(c.url);
    EXPECT_EQ(basic_url_parse(c.input, url, c.state), c.ok) << c.url << " <- " << c.input;
    EXPECT_EQ(url.href(), c.href) << c.url << " <- " << c.input;
  }
}

TEST(UrlSetters, NoStateOverrideKeepsSurroundingSpaces) {
  Url url = must_parse("sc:old");
  EXPECT_FALSE(basic_url_parse(" https://a.test/", url));  // " " cannot start a scheme
  EXPECT_TRUE(basic_url_parse("https://a.test/x ", url));
  EXPECT_EQ(url.href(), "https://a.test/x%20");
  EXPECT_EQ(must_parse("https://a.test/x ").href(), "https://a.test/x");
}

TEST(UrlHost, StrictDomainToAscii) {
  struct Case {
    const char* domain;
    std::optional<std::string> lenient;
    std::optional<std::string> strict;
  };
  const std::string label63(63, 'a');
  for (const Case& c : {
           Case{"EXAMPLE.test", "example.test", "example.test"},
           Case{"b\xC3\xBC"
                "cher.test",
                "xn--bcher-kva.test", "xn--bcher-kva.test"},
           Case{"a_b.test", "a_b.test", std::nullopt},  // STD3 rules only when strict
           Case{"a..b", "a..b", std::nullopt},          // DNS length rules only when strict
           Case{"a%b", std::nullopt, std::nullopt},     // forbidden domain code point
       }) {
    EXPECT_EQ(domain_to_ascii(c.domain, false), c.lenient) << c.domain;
    EXPECT_EQ(domain_to_ascii(c.domain, true), c.strict) << c.domain;
  }
  EXPECT_EQ(domain_to_ascii(label63 + "a.test", false), label63 + "a.test");
  EXPECT_EQ(domain_to_ascii(label63 + "a.test", true), std::nullopt);
}

TEST(UrlHostileInput, InvalidUtf8IsReadAsReplacementCharacter) {
  // A lone continuation byte, a truncated sequence, an overlong form and a surrogate.
  EXPECT_EQ(must_parse("https://h.test/\x80|\xE2\x82|\xC0\xAF|\xED\xA0\x80").pathname(),
            "/%EF%BF%BD|%EF%BF%BD|%EF%BF%BD%EF%BF%BD|%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(must_parse("https://h.test/?\xFF#\xFE").href(), "https://h.test/?%EF%BF%BD#%EF%BF%BD");
  // U+FFFD is not allowed in a domain.
  EXPECT_FALSE(parse("https://h\xFF.test/").has_value());
  Url url = must_parse("https://h.test/");
  url.set_username("\xC3");
  EXPECT_EQ(url.username, "%EF%BF%BD");
}

TEST(UrlHostileInput, NulIsAnOrdinaryCodePoint) {
  using namespace std::string_literals;
  EXPECT_EQ(must_parse("https://h.test/a\0b?c\0d#e\0f"s).href(),
            "https://h.test/a%00b?c%00d#e%00f");
  // Leading and trailing C0 controls are stripped like spaces.
  EXPECT_EQ(must_parse("\0https://h.test/\0"s).href(), "https://h.test/");
  EXPECT_FALSE(parse("https://h\0.test/"s).has_value());
  EXPECT_FALSE(parse("https://h%00.test/"s).has_value());
  EXPECT_EQ(must_parse("sc:\0"s + "x"s).href(), "sc:%00x");
}

// These inputs must finish quickly; a quadratic step would make the suite crawl.
TEST(UrlHostileInput, LongInputsFinish) {
  std::string ups = "https://h.test/a/b";
  for (int i = 0; i < 100000; ++i)
    ups += "/..";
  EXPECT_EQ(must_parse(ups).pathname(), "/");

  std::string dotted = "file:///C:";
  for (int i = 0; i < 100000; ++i)
    dotted += "/%2e%2E/./";
  EXPECT_EQ(must_parse(dotted).href(), "file:///C:/");

  const std::string big(3 << 20, 'a');
  EXPECT_EQ(must_parse("https://h.test/" + big).pathname().size(), big.size() + 1);
  EXPECT_EQ(must_parse("https://" + big + "/").hostname().size(), big.size());
  EXPECT_EQ(must_parse("https://h.test/?" + big + "#" + big).href().size(), 2 * big.size() + 17);

  std::string many_dots(1 << 20, '.');
  EXPECT_FALSE(parse("https://" + many_dots + "1/").has_value());  // ends in a number
  EXPECT_EQ(must_parse("https://a" + many_dots + "/").hostname().size(), many_dots.size() + 1);

  std::string at_signs = "https://";
  for (int i = 0; i < 100000; ++i)
    at_signs += "u:p@";
  at_signs += "h.test/";
  EXPECT_EQ(must_parse(at_signs).hostname(), "h.test");

  std::string unicode_host = "https://";
  for (int i = 0; i < 200000; ++i)
    unicode_host += "\xC3\xA9.";
  unicode_host += "test/";
  EXPECT_TRUE(parse(unicode_host).has_value());
}

}  // namespace
}  // namespace fw::url

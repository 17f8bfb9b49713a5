// What the HTTP layer shows of a URL, reads as its host, and sends as a header.
#include "core/net/http.hpp"

#include <gtest/gtest.h>

namespace tarn_core::http {
namespace {

// A login, a key in the query or the fragment never reaches a person or an agent.
TEST(DisplayUrl, DropsLoginQueryAndFragment) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://user:secret@rpc.example/v1/key?api-key=k#frag", "https://rpc.example/v1/key"},
      {"https://a@b:c@rpc.example:8443", "https://rpc.example:8443"},
      {"http://localhost:1@192.0.2.2/", "http://192.0.2.2/"},
      {"https://rpc.example/path/with@sign", "https://rpc.example/path/with@sign"},
      {"https://rpc.example?token=x", "https://rpc.example"},
      {"http://127.0.0.1:8899", "http://127.0.0.1:8899"},
      {"user:pw@host.example/x", "host.example/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(display_url(c.url), c.shown) << c.url;
}

// The host is the one the transfer connects to, whatever comes before an "@".
TEST(UrlHost, IsTheHostTheTransferUses) {
  const struct {
    const char* url;
    const char* host;  // nullptr: no URL
  } cases[] = {
      {"http://localhost:1@192.0.2.2/", "192.0.2.2"},
      {"http://127.0.0.1:8899/rpc", "127.0.0.1"},
      {"https://user:pw@rpc.example:443/x?y", "rpc.example"},
      {"http://LOCALHOST/", "LOCALHOST"},
      {"not a url", nullptr},
      {"http://", nullptr},
  };
  for (const auto& c : cases) {
    const auto host = url_host(c.url);
    if (c.host == nullptr) {
      EXPECT_FALSE(host) << c.url;
    } else {
      EXPECT_EQ(host.value_or("<none>"), c.host) << c.url;
    }
  }
}

TEST(HeaderValue, RefusesControlCharacters) {
  for (const char* bad : {"a\r\nX-Evil: 1", "a\n", "a\r", "\x7f", "tab\there"}) {
    EXPECT_FALSE(header_value_ok(bad)) << bad;
  }
  EXPECT_FALSE(header_value_ok(std::string_view("a\0b", 3)));
  for (const char* good : {"", "plain-key_123", "with space", "\xc3\xa9"}) EXPECT_TRUE(header_value_ok(good)) << good;
}

}  // namespace
}  // namespace tarn_core::http

#include <gtest/gtest.h>

#include "core/url.hpp"

TEST(NormalizePublicBaseUrl, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // Empty stays empty.
      {"", ""},
      {"   ", ""},
      {" / ", ""},
      // URLs with a host: scheme and host only, lower-cased, default port dropped.
      {"https://abc.trycloudflare.com", "https://abc.trycloudflare.com"},
      {"https://abc.trycloudflare.com/", "https://abc.trycloudflare.com"},
      {"  https://abc.trycloudflare.com///  ", "https://abc.trycloudflare.com"},
      {"HTTPS://ABC.Example.COM/download/xyz?t=1#f", "https://abc.example.com"},
      {"https://abc.example.com:443/x", "https://abc.example.com"},
      {"http://abc.example.com:80", "http://abc.example.com"},
      {"http://abc.example.com:0080", "http://abc.example.com"},
      {"https://abc.example.com:80", "https://abc.example.com:80"},
      {"http://127.0.0.1:19847/indir?t=x", "http://127.0.0.1:19847"},
      {"http://bore.pub:40123", "http://bore.pub:40123"},
      {"http://user:secret@host.example:8080/p", "http://host.example:8080"},
      {"https://host.example:/p", "https://host.example"},
      {"http:host.example/p", "http://host.example"},
      {"http://0x7f.1:8080", "http://127.0.0.1:8080"},
      {"http://[0:0::1]:8080/", "http://[::1]:8080"},
      {"https://Bücher.example/", "https://xn--bcher-kva.example"},
      {"ws://sock.example:80", "ws://sock.example"},
      {"custom://Host.Example:99/x", "custom://Host.Example:99"},
      // Not a URL with a host: kept as text, cut before "/download/".
      {"abc.ngrok.io", "abc.ngrok.io"},
      {"abc.ngrok.io/download/tok/", "abc.ngrok.io"},
      {"localhost:19847", "localhost:19847"},
      {"localhost:19847/download/x", "localhost:19847"},
      {"192.168.1.20:19847/", "192.168.1.20:19847"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"file:///srv/download/x", "file:///srv"},
      {"http://", "http:"},
      {"http://host.example:99999", "http://host.example:99999"},
      {"http://ho st.example/download/a", "http://ho st.example"},
      {"http://1.2.3.4.5/", "http://1.2.3.4.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora::normalize_public_base_url(c.in), c.out) << c.in;
}

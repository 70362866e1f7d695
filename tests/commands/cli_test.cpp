// velmora-cli invoke: the same dispatcher from the command line.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include "db/test_support.hpp"

namespace velmora::commands {
namespace {

struct CliRun {
  std::string out;
  int status;
};

CliRun run(const std::string& args) {
  const std::string command = std::string(VELMORA_BINARY_DIR) + "/velmora-cli " + args + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  CliRun r{{}, -1};
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The tool's state carries the conversation guards: a customer message is answered.
TEST(CliInvoke, ACustomerMessageIsAnswered) {
  test::TempDir dir;
  const CliRun r = run("--data-dir '" + (dir.path / "Velmora").string() +
                       "' invoke process_inbound_message '{\"channel\":\"email\",\"senderId\":\"a@b.c\","
                       "\"content\":\"Merhaba\"}'");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("resolve {\"session_id\":\"")) << r.out;
  EXPECT_NE(r.out.find("\"state\":\"WEDDING_SEARCH\",\"wedding_id\":null,\"delivery_id\":null,\"dev_otp\":null}"),
            std::string::npos)
      << r.out;
}

TEST(CliInvoke, PrintsTheAnswerAndExitsZeroEitherWay) {
  test::TempDir dir;
  const std::string data = "--data-dir '" + (dir.path / "Velmora").string() + "' ";
  struct Case {
    std::string args;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {"invoke get_app_version '{}'", "resolve \"0.1.16\"\n", 0},
      {"invoke get_app_version", "resolve \"0.1.16\"\n", 0},
      {"invoke get_file_index '{\"wedding_id\":\"x\"}'",
       "reject \"invalid args `weddingId` for command `get_file_index`: command get_file_index "
       "missing required key weddingId\"\n",
       0},
      {"invoke Get_app_version", "reject \"Command Get_app_version not found\"\n", 0},
      {"invoke list_weddings", "resolve []\n", 0},
      {"invoke get_tunnel_status",
       "resolve {\"running\":false,\"ready\":false,\"url\":null,\"error\":null,"
       "\"message\":\"Bağlantı başlatılıyor...\",\"provider\":null}\n",
       0},
      {"invoke", "", 2},
      {"invoke a b c", "", 2},
  };
  for (const Case& c : cases) {
    const CliRun r = run(data + c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.status, c.status) << c.args;
  }
}

}  // namespace
}  // namespace velmora::commands

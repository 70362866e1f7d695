// The asynchronous frame through the dispatcher with rows of its own: a job that throws,
// a job whose success is followed by more work before the answer.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "command_fixture.hpp"
#include "commands/command_table.hpp"

namespace velmora::commands {
namespace {

using namespace std::chrono_literals;

Result<HandOff> throwing_scan(const Call& call) {
  const AppState state = call.state();
  return HandOff{[state]() -> JobResult {
                   auto guard = state.db->lock();
                   throw std::runtime_error("boom");
                 },
                 {}};
}

std::atomic<int> steps{0};
std::atomic<int> after_step{0};

Result<HandOff> succeeding_job(const Call& call) {
  std::string id = call.text("weddingId");
  return HandOff{[id]() -> JobResult {
                   ++steps;
                   return records::to_json(id);
                 },
                 [] { after_step = ++steps; }};
}

const CommandRow throwing_row{"scan_wedding_folder", Takes::state, {{Kind::text, "weddingId"}},
                              {Shape::record, "FolderScanResult"},
                              {nullptr, throwing_scan, "Tarama iptal: "}};
const CommandRow succeeding_row{"install_app_update_cmd", Takes::state, {{Kind::text, "weddingId"}},
                                {Shape::text}, {nullptr, succeeding_job, "Güncelleme hatası: "}};

class Async : public testing::CommandTest {
 protected:
  std::string run(const CommandRow& row, const std::string& args) {
    auto box = std::make_shared<testing::AnswerBox>();
    auto env = std::make_shared<const CommandEnv>(
        CommandEnv{.runtime = std::make_shared<Runtime>(2, 2), .state = state, .data_dir = data_dir});
    start_command(env, row,
                  {std::string(row.name), parse_arguments(args),
                   CommandReply(std::string(row.name), [box](std::string a) { box->put(std::move(a)); })});
    return box->wait();
  }
};

TEST_F(Async, AThrowingJobIsAPanicBehindThePrefixAndTheDatabaseLockIsFreeAfterwards) {
  const std::string answer = run(throwing_row, R"({"weddingId":"w"})");
  EXPECT_TRUE(std::regex_match(
      answer, std::regex(R"(\{"reject":"Tarama iptal: task [1-9][0-9]* panicked with message \\"boom\\""\})")))
      << answer;
  auto locked = std::async(std::launch::async, [&] { auto guard = db->lock(); return true; });
  ASSERT_EQ(locked.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(resolved("get_dashboard_stats").substr(0, 20), R"({"pending_messages":)");
}

TEST_F(Async, AMissingKeyIsRejectedByTheTaskWithoutAJob) {
  steps = 0;
  EXPECT_EQ(run(succeeding_row, "{}"),
            R"({"reject":"invalid args `weddingId` for command `install_app_update_cmd`: )"
            R"(command install_app_update_cmd missing required key weddingId"})");
  EXPECT_EQ(steps, 0);
}

TEST_F(Async, WorkAfterASuccessfulJobRunsBeforeTheAnswer) {
  steps = 0;
  EXPECT_EQ(run(succeeding_row, R"({"weddingId":"w1"})"), R"({"resolve":"w1"})");
  EXPECT_EQ(after_step, 2);
}

}  // namespace
}  // namespace velmora::commands

// The frame without any database: the table's shape, name matching, parameter kinds, the
// answer channel and the asynchronous hand-off.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <regex>
#include <mutex>
#include <set>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/params.hpp"
#include "commands/runtime.hpp"
#include "records/json.hpp"
#include "invoke_helper.hpp"

namespace velmora::commands {
namespace {

using namespace std::chrono_literals;
using testing::invoke;

InvokeHandler stateless_handler() {
  return command_dispatcher(
      CommandDispatcher({.runtime = std::make_shared<Runtime>(4, 4)}));
}

TEST(CommandTable, HasTheSeventyEightRowsWithTheirModesAndPrefixes) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 78u);
  std::set<std::string_view> names;
  int sync = 0, cmd_suffix = 0;
  std::map<std::string_view, std::string_view> prefixes;
  for (const CommandRow& row : table) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_GE(row.name.size(), 7u) << row.name;
    EXPECT_LE(row.name.size(), 34u) << row.name;
    EXPECT_EQ(row.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos);
    if (row.mode() == Mode::sync) {
      ++sync;
      EXPECT_TRUE(row.body.sync != nullptr && row.body.prefix.empty()) << row.name;
    } else {
      prefixes[row.name] = row.body.prefix;
    }
    if (row.name.ends_with("_cmd")) ++cmd_suffix;
  }
  EXPECT_EQ(sync, 63);
  EXPECT_EQ(cmd_suffix, 14);
  const std::map<std::string_view, std::string_view> expected{
      {"create_delivery", "Teslimat iptal: "},
      {"send_test_delivery", "Teslimat iptal: "},
      {"resend_delivery_email", "İşlem iptal: "},
      {"refresh_delivery_link_cmd", "İşlem iptal: "},
      {"refresh_all_delivery_links_cmd", "İşlem iptal: "},
      {"scan_wedding_folder", "Tarama iptal: "},
      {"scan_all_folders", "Tarama iptal: "},
      {"discover_weddings_from_folders", "Keşif iptal: "},
      {"bulk_scan_weddings", "İşlem iptal: "},
      {"write_contact_json", "İşlem iptal: "},
      {"process_inbound_message", "İşlem iptal: "},
      {"studio_assistant_chat", "Asistan işlemi tamamlanamadı: "},
      {"check_app_update_cmd", "Güncelleme kontrolü hatası: "},
      {"install_app_update_cmd", "Güncelleme hatası: "},
      {"stop_tunnel", "Tünel durdurulamadı: "},
  };
  EXPECT_EQ(prefixes, expected);
}

// The backup rows take it too: they work through the shared connection.
TEST(CommandTable, RowsWithoutTheSharedStateAreTheseSix) {
  std::set<std::string_view> without;
  for (const CommandRow& row : command_table())
    if (!row.takes_state()) without.insert(row.name);
  EXPECT_EQ(without, (std::set<std::string_view>{
                         "get_app_version", "get_install_context", "get_tunnel_tools",
                         "install_to_applications",
                         "open_assistant_pdf_cmd", "open_assistant_export_cmd"}));
}

TEST(Dispatcher, DeclinesEveryNameThatIsNotExactlyACommand) {
  const auto handler = stateless_handler();
  for (const std::string name :
       {"Get_app_version", "get_app_version ", " get_app_version", "get_app", "", "GET_APP_VERSION"}) {
    EXPECT_EQ(invoke(handler, name), R"({"reject":"Command )" + name + R"( not found"})") << name;
  }
  CommandDispatcher dispatcher({.runtime = std::make_shared<Runtime>(1, 1)});
  EXPECT_FALSE(dispatcher.dispatch({"get_app_versio", nlohmann::json::object(), {}}));
}

TEST(Dispatcher, CommandsWithoutKeysIgnoreWhateverArgumentsCome) {
  const auto handler = stateless_handler();
  for (const std::string args : {"{}", "[1,2]", "\"text\"", "null", "{\"x\":1}", "not json"}) {
    EXPECT_EQ(invoke(handler, "get_app_version", args), R"({"resolve":"0.1.16"})") << args;
    EXPECT_EQ(invoke(handler, "install_to_applications", args), R"({"resolve":null})") << args;
  }
  const std::string context = invoke(handler, "get_install_context", "[]");
  EXPECT_TRUE(context.starts_with(
      R"({"resolve":{"needs_install":false,"source":"installed","bundle_path":"/)"))
      << context;
}

TEST(Dispatcher, RowsThatNeedTheSharedStateAreRejectedWithoutIt) {
  const auto answer = invoke(stateless_handler(), "list_weddings");
  EXPECT_EQ(answer,
            R"({"reject":"state not registered for field `state` on command `list_weddings`: )"
            R"(register AppState at start-up"})");
}

TEST(Dispatcher, RunsEveryCommandOffTheCallersThread) {
  auto runtime = std::make_shared<Runtime>(2, 2);
  CommandDispatcher dispatcher({.runtime = runtime});
  const auto caller = std::this_thread::get_id();
  std::promise<std::thread::id> answered_on;
  CommandReply reply("get_app_version",
                     [&](std::string) { answered_on.set_value(std::this_thread::get_id()); });
  ASSERT_TRUE(dispatcher.dispatch({"get_app_version", nlohmann::json::object(), reply}));
  auto future = answered_on.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_NE(future.get(), caller);
}

TEST(CommandReply, SendsExactlyOneAnswer) {
  std::vector<std::string> sent;
  {
    CommandReply reply("x", [&](std::string a) { sent.push_back(std::move(a)); });
    CommandReply copy = reply;
    reply.resolve("1");
    copy.reject("later");
    reply.resolve("2");
  }
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"resolve":1})"}));
  sent.clear();
  { CommandReply forgotten("lost_cmd", [&](std::string a) { sent.push_back(std::move(a)); }); }
  EXPECT_EQ(sent,
            (std::vector<std::string>{R"({"reject":"Komut yanıt vermeden sona erdi: lost_cmd"})"}));
}

// Parameter kinds, one table: key absent, null, accepted, wrong type; arguments that are
// not an object; bytes.
struct KindCase {
  Kind kind;
  std::string args;
  std::string expected;  // decoded value as JSON, or the rejection text
};

std::string decoded_as_json(const ArgValue& v) {
  return std::visit([](const auto& x) { return records::to_json(x); }, v);
}

TEST(ParamKinds, DecodeOrRejectWithTheFrameTexts) {
  const std::string missing = "invalid args `k` for command `c`: command c missing required key k";
  const std::string bad = "invalid args `k` for command `c`: ";
  const std::vector<KindCase> cases{
      {Kind::text, R"({})", missing},
      {Kind::text, R"({"K":"a"})", missing},
      {Kind::text, R"([ "a" ])", missing},
      {Kind::text, R"("k")", missing},
      {Kind::text, R"({"k":null})", bad + "invalid type: null, expected a string"},
      {Kind::text, R"({"k":""})", R"("")"},
      {Kind::text, R"({"k":"  a "})", R"("  a ")"},
      {Kind::text, R"({"k":5})", bad + "invalid type: integer `5`, expected a string"},
      {Kind::text, R"({"k":true})", bad + "invalid type: boolean `true`, expected a string"},
      {Kind::text, R"({"k":[]})", bad + "invalid type: sequence, expected a string"},
      {Kind::text, R"({"k":{}})", bad + "invalid type: map, expected a string"},
      {Kind::optional_text, R"({})", "null"},
      {Kind::optional_text, R"({"k":null})", "null"},
      {Kind::optional_text, R"([1])", "null"},
      {Kind::optional_text, R"({"k":""})", R"("")"},
      {Kind::optional_text, R"({"k":1.5})",
       bad + "invalid type: floating point `1.5`, expected a string"},
      {Kind::optional_text_list, R"({})", "null"},
      {Kind::optional_text_list, R"({"k":null})", "null"},
      {Kind::optional_text_list, R"({"k":[]})", "[]"},
      {Kind::optional_text_list, R"({"k":["a","b"]})", R"(["a","b"])"},
      {Kind::optional_text_list, R"({"k":"a"})",
       bad + "invalid type: string \"a\", expected a sequence"},
      {Kind::optional_text_list, R"({"k":["a",5]})",
       bad + "invalid type: integer `5`, expected a string"},
      {Kind::optional_text_list, R"({"k":[null]})", bad + "invalid type: null, expected a string"},
      {Kind::optional_integer, R"({})", "null"},
      {Kind::optional_integer, R"({"k":null})", "null"},
      {Kind::optional_integer, R"({"k":-5})", "-5"},
      {Kind::optional_integer, R"({"k":0})", "0"},
      {Kind::optional_integer, R"({"k":-9223372036854775808})", "-9223372036854775808"},
      {Kind::optional_integer, R"({"k":9223372036854775807})", "9223372036854775807"},
      {Kind::optional_integer, R"({"k":9223372036854775808})",
       bad + "invalid value: integer `9223372036854775808`, expected i64"},
      {Kind::optional_integer, R"({"k":2.5})",
       bad + "invalid type: floating point `2.5`, expected i64"},
      {Kind::optional_integer, R"({"k":3.0})",
       bad + "invalid type: floating point `3.0`, expected i64"},
      {Kind::optional_integer, R"({"k":1e2})",
       bad + "invalid type: floating point `100.0`, expected i64"},
      {Kind::optional_integer, R"({"k":"10"})", bad + "invalid type: string \"10\", expected i64"},
      {Kind::optional_integer, R"({"k":true})", bad + "invalid type: boolean `true`, expected i64"},
      {Kind::optional_integer, R"({"k":[1]})", bad + "invalid type: sequence, expected i64"},
      {Kind::create_wedding_input, R"({})", missing},
      {Kind::create_wedding_input, R"({"k":null})",
       bad + "invalid type: null, expected struct CreateWeddingInput"},
      {Kind::create_wedding_input, R"({"k":{"venue":"Salon"}})", bad + "missing field `date`"},
      {Kind::create_wedding_input, R"({"k":{"date":5,"bride_name":7}})",
       bad + "invalid type: integer `7`, expected a string"},
      {Kind::create_wedding_input,
       R"({"k":{"date":"2024-06-01","venue":"Salon","email_primary":"a@b.c","phone_primary":"+905551112233","note":1}})",
       R"({"date":"2024-06-01","time":null,"venue":"Salon","hall":null,"bride_name":null,"groom_name":null,)"
       R"("email_primary":"a@b.c","phone_primary":"+905551112233","email_secondary":null,"phone_secondary":null,)"
       R"("folder_path":null,"folder_label":null})"},
      {Kind::create_wedding_input,
       R"({"k":["2024-06-01",null,"Salon",null,"Ayşe",null,"a@b.c","+905551112233",null,null,null,null]})",
       R"({"date":"2024-06-01","time":null,"venue":"Salon","hall":null,"bride_name":"Ayşe","groom_name":null,)"
       R"("email_primary":"a@b.c","phone_primary":"+905551112233","email_secondary":null,"phone_secondary":null,)"
       R"("folder_path":null,"folder_label":null})"},
      {Kind::create_wedding_input, R"({"k":["2024-06-01"]})",
       bad + "invalid length 1, expected struct CreateWeddingInput with 12 elements"},
      {Kind::wedding, R"({"k":"w"})", bad + "invalid type: string \"w\", expected struct Wedding"},
  };
  for (const KindCase& c : cases) {
    const auto decoded = decode_param("c", Param{c.kind, "k"}, parse_arguments(c.args));
    const std::string got = decoded ? decoded_as_json(*decoded) : decoded.error().message;
    EXPECT_EQ(got, c.expected) << "kind " << static_cast<int>(c.kind) << " args " << c.args;
  }
  const std::string bytes =
      "invalid args `k` for command `c`: command c expected a value for key k but the IPC "
      "call used a bytes payload";
  for (const Kind kind : {Kind::text, Kind::optional_text, Kind::optional_integer}) {
    const auto decoded = decode_param("c", Param{kind, "k"}, BytesPayload{"\x01\x02"});
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, bytes);
  }
}

TEST(Runtime, HandOffFailureTexts) {
  using K = HandOffFailure::Kind;
  EXPECT_EQ((HandOffFailure{K::cancelled, 7, {}}.text()), "task 7 was cancelled");
  EXPECT_EQ((HandOffFailure{K::panicked, 7, {}}.text()), "task 7 panicked");
  EXPECT_EQ((HandOffFailure{K::panicked, 7, "boom"}.text()),
            "task 7 panicked with message \"boom\"");
  EXPECT_EQ((HandOffFailure{K::panicked, 8, "a \"q\" \\ b\nc\x01"}.text()),
            "task 8 panicked with message \"a \\\"q\\\" \\\\ b\\nc\\u{1}\"");
}

JobResult wait_for(std::future<JobResult>& f) {
  if (f.wait_for(10s) != std::future_status::ready) return fail("time-out");
  return f.get();
}

TEST(Runtime, AJobThatThrowsIsAPanicBehindThePrefixAndReleasesItsLocks) {
  Runtime runtime(2, 2);
  std::mutex db_lock;
  std::promise<JobResult> answered;
  runtime.hand_off(
      "Tarama iptal: ",
      [&]() -> JobResult {
        std::lock_guard guard(db_lock);
        throw std::runtime_error("boom");
      },
      [&](JobResult r) { answered.set_value(std::move(r)); });
  auto f = answered.get_future();
  const JobResult r = wait_for(f);
  ASSERT_FALSE(r);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.error().message, m,
                               std::regex(R"(Tarama iptal: task ([1-9][0-9]*) panicked with message "boom")")))
      << r.error().message;
  EXPECT_TRUE(db_lock.try_lock());
  db_lock.unlock();
}

TEST(Runtime, TheWorksOwnFailureIsNeverPrefixedAndResultsPassUnchanged) {
  Runtime runtime(1, 1);
  for (const bool ok : {true, false}) {
    std::promise<JobResult> answered;
    runtime.hand_off(
        "İşlem iptal: ", [ok]() -> JobResult { return ok ? JobResult("[1]") : fail("Kayıt yok"); },
        [&](JobResult r) { answered.set_value(std::move(r)); });
    auto f = answered.get_future();
    const JobResult r = wait_for(f);
    EXPECT_EQ(r ? *r : r.error().message, ok ? "[1]" : "Kayıt yok");
  }
}

TEST(Runtime, JobsDroppedAtShutdownAreCancelledAndNumbersAreUnique) {
  auto runtime = std::make_unique<Runtime>(1, 1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex m;
  std::vector<std::string> answers;
  auto record = [&](JobResult r) {
    std::lock_guard lock(m);
    answers.push_back(r ? *r : r.error().message);
  };
  runtime->hand_off("İşlem iptal: ", [released]() -> JobResult { released.wait(); return "1"; }, record);
  runtime->hand_off("Tarama iptal: ", []() -> JobResult { return "2"; }, record);
  runtime->hand_off("Keşif iptal: ", []() -> JobResult { return "3"; }, record);
  std::thread releaser([&] { std::this_thread::sleep_for(200ms); release.set_value(); });
  runtime.reset();  // the two queued jobs never ran
  releaser.join();
  for (int i = 0; i < 100 && answers.size() < 3; ++i) std::this_thread::sleep_for(20ms);
  std::lock_guard lock(m);
  ASSERT_EQ(answers.size(), 3u);
  std::set<std::string> numbers;
  int cancelled = 0;
  for (const auto& a : answers) {
    std::smatch match;
    if (std::regex_match(a, match, std::regex(R"((Tarama|Keşif) iptal: task ([0-9]+) was cancelled)"))) {
      ++cancelled;
      numbers.insert(match[2]);
    }
  }
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(numbers.size(), 2u);
}

TEST(ThreadPool, NeverRunsMoreThreadsThanItsCap) {
  ThreadPool pool(64);
  std::atomic<int> running{0}, peak{0}, done{0};
  std::promise<void> all_done;
  for (int i = 0; i < 200; ++i) {
    pool.submit([&] {
      const int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(5ms);
      --running;
      if (++done == 200) all_done.set_value();
    });
  }
  ASSERT_EQ(all_done.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_LE(peak.load(), 64);
  EXPECT_GT(peak.load(), 1);
  EXPECT_LE(pool.thread_count(), 64u);
}

}  // namespace
}  // namespace velmora::commands

namespace velmora::commands {
namespace {

using testing::invoke;

TEST(Dispatcher, AnAsynchronousCommandIsAcceptedFirstAndRejectedByItsTaskLater) {
  CommandDispatcher dispatcher({.runtime = std::make_shared<Runtime>(2, 2), .state = AppState{}});
  auto box = std::make_shared<testing::AnswerBox>();
  CommandReply reply("scan_wedding_folder", [box](std::string a) { box->put(std::move(a)); });
  EXPECT_TRUE(dispatcher.dispatch({"scan_wedding_folder", nlohmann::json::object(), reply}));
  EXPECT_EQ(box->wait(),
            R"({"reject":"invalid args `weddingId` for command `scan_wedding_folder`: )"
            R"(command scan_wedding_folder missing required key weddingId"})");
  EXPECT_EQ(box->count(), 1);
}

TEST(Dispatcher, AWiredRowAnswersWithItsOwnFailure) {
  const auto handler = command_dispatcher(
      CommandDispatcher({.runtime = std::make_shared<Runtime>(2, 2), .state = AppState{}}));
  EXPECT_EQ(invoke(handler, "open_assistant_pdf_cmd", R"({"path":"/tmp/velmora-yok.pdf"})"),
            R"({"reject":"Dosya bulunamadı: /tmp/velmora-yok.pdf"})");
}

TEST(CommandTable, NoRowIsPending) {
  EXPECT_EQ(pending_commands(), std::vector<std::string_view>{}) << "every command is wired";
}

}  // namespace
}  // namespace velmora::commands

#include <gtest/gtest.h>

#include "records/documents.hpp"
#include "records/fixture.hpp"

namespace velmora::records {
namespace {

using testing::fixture;

template <class T>
std::string failure(const Result<T>& read) {
  return read ? "read" : read.error().message;
}

TEST(ChatResponse, ReadsTheAnswerIgnoringOtherKeys) {
  const auto answer = chat_response_from_json(fixture("ai_answer.json"));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  ASSERT_EQ(answer->choices.size(), 1u);
  const ChatMessage& message = answer->choices[0].message;
  EXPECT_EQ(message.content, std::optional<std::string>("Haziranda 4 düğün var; 2'si teslim edildi."));
  ASSERT_TRUE(message.tool_calls.has_value());
  EXPECT_EQ((*message.tool_calls)[0].function.name, "search_weddings");
  EXPECT_EQ(args_from_json<QueryArgs>((*message.tool_calls)[0].function.arguments)->query, "Ayşe");
}

TEST(ChatResponse, Failures) {
  const struct {
    std::string got, want;
  } cases[] = {
      {failure(chat_response_from_json(R"({"choices":[]})")), "read"},
      {failure(chat_response_from_json(R"({"choices":[{"message":{"role":"assistant"}}]})")), "read"},
      {failure(chat_response_from_json(R"({"choices":[{"message":{"content":null,"tool_calls":null}}]})")), "read"},
      {failure(chat_response_from_json(R"({"choices":[{"message":[null,null]}]})")), "read"},
      {failure(chat_response_from_json(R"({"choices":null})")),
       "invalid type: null, expected a sequence at line 1 column 15"},
      {failure(chat_response_from_json(R"({"id":"x"})")), "missing field `choices` at line 1 column 10"},
      {failure(chat_response_from_json(R"({"choices":[{"message":null}]})")),
       "invalid type: null, expected struct ChatMessage at line 1 column 27"},
      {failure(chat_response_from_json(R"({"choices":[{}]})")), "missing field `message` at line 1 column 14"},
      {failure(chat_response_from_json(fixture("ai_answer_content_parts.json"))),
       "invalid type: sequence, expected a string at line 1 column 95"},
      {failure(chat_response_from_json(fixture("ai_answer_tool_without_arguments.json"))),
       "missing field `arguments` at line 1 column 102"},
      {failure(chat_response_from_json(R"({"choices":[{"message":{"tool_calls":[{"function":{"name":"x","arguments":{}}}]}}]})")),
       "invalid type: map, expected a string at line 1 column 76"},
      {failure(chat_response_from_json(R"({"choices":[{"message":["x"]}]})")),
       "invalid length 1, expected struct ChatMessage with 2 elements at line 1 column 28"},
      {failure(chat_response_from_json(R"([[]])")), "read"},  // the array form: no choices
      {failure(chat_response_from_json(R"([[[]]])")),
       "invalid length 0, expected struct ChatChoice with 1 element at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Above 4 MiB the answer counts as unreadable.
  const std::string huge = R"({"choices":[],"pad":")" + std::string(kChatResponseMaxBytes, 'x') + "\"}";
  EXPECT_EQ(failure(chat_response_from_json(huge)), "JSON belgesi çok büyük (sınır 4194304 bayt)");
}

TEST(ToolArguments, ThreeArgsRecords) {
  EXPECT_EQ(failure(args_from_json<QueryArgs>("{}")), "missing field `query` at line 1 column 2");
  EXPECT_EQ(args_from_json<QueryArgs>(R"(["Ayşe"])")->query, "Ayşe");
  EXPECT_EQ(failure(args_from_json<QueryArgs>("[]")),
            "invalid length 0, expected struct Args with 1 element at line 1 column 2");
  EXPECT_EQ(args_from_json<StatusArgs>(R"({"status":"all"})")->status, "all");
  EXPECT_EQ(failure(args_from_json<StatusArgs>("{\"status\":\"a\nb\"}")).substr(0, 14), "invalid escape");
  EXPECT_EQ(failure(args_from_json<QueryArgs>(R"({"query":"a"} {})")), "trailing characters at line 1 column 15");

  EXPECT_EQ(args_from_json<MonthsArgs>(R"({"months":6})")->months, std::optional<std::uint32_t>(6));
  EXPECT_EQ(args_from_json<MonthsArgs>(R"({"months":0})")->months, std::optional<std::uint32_t>(0));
  EXPECT_EQ(args_from_json<MonthsArgs>(R"({"months":null})")->months, std::nullopt);
  EXPECT_EQ(args_from_json<MonthsArgs>("{}")->months, std::nullopt);
  EXPECT_EQ(failure(args_from_json<MonthsArgs>(R"({"months":"6"})")),
            R"(invalid type: string "6", expected u32 at line 1 column 13)");
  EXPECT_EQ(failure(args_from_json<MonthsArgs>(R"({"months":6.0})")),
            "invalid type: floating point `6.0`, expected u32 at line 1 column 13");
  EXPECT_EQ(failure(args_from_json<MonthsArgs>(R"({"months":-1})")),
            "invalid value: integer `-1`, expected u32 at line 1 column 12");
}

TEST(DohResponse, KeepsOnlyAddresses) {
  const auto answer = doh_response_from_json(fixture("doh_cname.json"));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  ASSERT_TRUE(answer->answer.has_value());
  std::vector<std::string> data;
  for (const auto& a : *answer->answer) data.push_back(a.data);
  EXPECT_EQ(data, (std::vector<std::string>{"159.223.171.199", "2604:a880:4:1d0::2a:f000"}));

  // Only a CNAME: a present list with no address.
  const auto cname = doh_response_from_json(R"({"Answer":[{"type":5,"data":"x.example."}]})");
  ASSERT_TRUE(cname.has_value());
  EXPECT_TRUE(cname->answer.has_value() && cname->answer->empty());

  EXPECT_EQ(doh_response_from_json(R"({"Status":3})")->answer, std::nullopt);
  EXPECT_EQ(doh_response_from_json(R"({"Answer":null})")->answer, std::nullopt);
  EXPECT_EQ(doh_response_from_json(R"({"answer":[{"data":"1.2.3.4"}]})")->answer, std::nullopt);
  EXPECT_EQ(failure(doh_response_from_json(R"({"Answer":[{"name":"a"}]})")), "missing field `data` at line 1 column 23");
  EXPECT_EQ(failure(doh_response_from_json(R"({"Answer":[{"data":5}]})")),
            "invalid type: integer `5`, expected a string at line 1 column 20");
  EXPECT_EQ(failure(doh_response_from_json(R"({"Answer":[]} )" + std::string(kDohResponseMaxBytes, ' '))),
            "JSON belgesi çok büyük (sınır 65536 bayt)");
}

TEST(RelayDocuments, AMalformedJobIsSkippedNotTheWholeList) {
  ::testing::internal::CaptureStderr();
  const auto response = jobs_response_from_json(fixture("relay_jobs_malformed.json"));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->jobs, (std::vector<RelayJob>{
                                {"j1", "905321112233", "Merhaba, fotoğraflarımız hazır mı?"},
                                {"j5", "905324445566", "dizi biçiminde iş"},
                                {"j7", "905321112233", "Ayşe & Mehmet 14 Haziran"},
                            }));
  // Those with a string id go back to the caller, to be completed at the relay.
  EXPECT_EQ(response->malformed_ids, (std::vector<std::string>{"j2", "j6"}));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 4) << errors;
  EXPECT_NE(errors.find("invalid type: integer `905321112233`, expected a string at line 5 column 42"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("missing field `id`"), std::string::npos) << errors;
  EXPECT_NE(errors.find("invalid length 2, expected struct RelayJob with 3 elements"), std::string::npos) << errors;
}

TEST(RelayDocuments, TheListItselfMustBeThere) {
  EXPECT_TRUE(jobs_response_from_json(R"({"jobs":[]})")->jobs.empty());
  EXPECT_EQ(failure(jobs_response_from_json("{}")), "missing field `jobs` at line 1 column 2");
  EXPECT_EQ(failure(jobs_response_from_json(R"({"Jobs":[]})")), "missing field `jobs` at line 1 column 11");
  EXPECT_EQ(failure(jobs_response_from_json(R"({"jobs":null})")),
            "invalid type: null, expected a sequence at line 1 column 12");
  EXPECT_EQ(failure(jobs_response_from_json(R"({"jobs":[{"id":"a")")), "expected `,` or `}` at line 1 column 18");
  EXPECT_EQ(failure(jobs_response_from_json("[[]]")).substr(0, 6), "read");

  EXPECT_EQ(register_response_from_json(R"({"client_id":"","ok":true})")->client_id, "");
  EXPECT_EQ(failure(register_response_from_json("{}")), "missing field `client_id` at line 1 column 2");
  EXPECT_EQ(failure(register_response_from_json("[]")),
            "invalid length 0, expected struct RegisterResponse with 1 element at line 1 column 2");
}

TEST(RemoteLatest, Reading) {
  const auto latest = remote_latest_from_json(fixture("update_latest.json"));
  ASSERT_TRUE(latest.has_value()) << latest.error().message;
  EXPECT_EQ(*latest, (RemoteLatest{"0.2.0", "Yenilikler", std::vector<std::string>{"Daha hızlı tarama", "Yeni rapor"},
                                   std::nullopt, "https://updates.example.test/velmora-0.2.0.exe"}));

  EXPECT_EQ(*remote_latest_from_json("{}"), RemoteLatest{});
  EXPECT_EQ(*remote_latest_from_json(R"({"version":null,"notes":null,"changes":null,"macos":null,"windows":null})"),
            RemoteLatest{});
  EXPECT_EQ(remote_latest_from_json(R"(["1",null,["a"],null,"w"])")->changes, std::vector<std::string>{"a"});
  const struct {
    std::string got, want;
  } cases[] = {
      {failure(remote_latest_from_json(fixture("update_duplicate_version.json"))),
       "duplicate field `version` at line 1 column 114"},
      {failure(remote_latest_from_json(R"({"changes":[null]})")),
       "invalid type: null, expected a string at line 1 column 16"},
      {failure(remote_latest_from_json(R"({"changes":"x"})")),
       R"(invalid type: string "x", expected a sequence at line 1 column 14)"},
      {failure(remote_latest_from_json(R"({"version":2})")), "invalid type: integer `2`, expected a string at line 1 column 12"},
      {failure(remote_latest_from_json(R"([null,null,null,null])")),
       "invalid length 4, expected struct RemoteLatest with 5 elements at line 1 column 21"},
      {failure(remote_latest_from_json(R"([null,null,null,null,null,null])")), "trailing characters at line 1 column 25"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace velmora::records

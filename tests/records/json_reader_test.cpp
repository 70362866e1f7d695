#include <gtest/gtest.h>

#include <string>

#include "records/settings_json.hpp"
#include "records/stored_rows.hpp"
#include "records/weddings.hpp"

namespace velmora::records {
namespace {

// The failure message of reading `T` from the parsed value of `text` (command arguments).
template <class T>
std::string parsed_failure(std::string_view text) {
  const auto value = parse_json(text);
  if (!value) return "unparsable: " + value.error().message;
  const auto read = from_json<T>(*value);
  return read ? "read" : read.error().message;
}

// The failure message of reading `T` from JSON text (files, outside documents).
template <class T>
std::string text_failure(std::string_view text) {
  const auto read = from_json_text<T>(text);
  return read ? "read" : read.error().message;
}

constexpr std::string_view kInput =
    R"("date":"2025-06-01","venue":"Kır Bahçesi","email_primary":"a@b.c","phone_primary":"+905321234567")";

std::string input_with(std::string_view more) { return fmt::format("{{{}{}}}", kInput, more); }

constexpr std::string_view kWedding =
    R"("id":"w1","date":"2025-06-01","time":"18:00","venue":"Salon","hall":null,"bride_name":"Ayşe",)"
    R"("groom_name":"Mehmet","email_primary":"a@b.c","phone_primary":"+90532","email_secondary":null,)"
    R"("phone_secondary":null,"status":"ready","created_at":"c","updated_at":"u")";

std::string wedding_with(std::string_view more) { return fmt::format("{{{}{}}}", kWedding, more); }

TEST(RecordRules, FailuresOfParsedValues) {
  const struct {
    std::string message;
    std::string got;
  } cases[] = {
      // Not a record.
      {"invalid type: null, expected struct CreateWeddingInput", parsed_failure<CreateWeddingInput>("null")},
      {R"(invalid type: string "x", expected struct CreateWeddingInput)",
       parsed_failure<CreateWeddingInput>(R"("x")")},
      {"invalid type: boolean `true`, expected struct Wedding", parsed_failure<Wedding>("true")},
      // Missing keys, in declaration order; keys are matched exactly.
      {"missing field `date`", parsed_failure<CreateWeddingInput>(R"({"email_primary":"","phone_primary":""})")},
      {"missing field `date`", parsed_failure<CreateWeddingInput>(
                                   R"({"Date":"x","venue":"v","email_primary":"","phone_primary":""})")},
      {"missing field `email_primary`",
       parsed_failure<CreateWeddingInput>(R"({"date":"d","venue":"v","emailPrimary":"e","phone_primary":""})")},
      {"missing field `created_at`",
       parsed_failure<Wedding>(R"({"id":"w","date":"d","venue":"v","email_primary":"e","phone_primary":"p",)"
                               R"("status":"s","updated_at":"u"})")},
      // Wrong values: the first met in ascending key order, before any missing key.
      {"invalid type: integer `7`, expected a string", parsed_failure<CreateWeddingInput>(R"({"date":5,"bride_name":7})")},
      {"invalid type: integer `5321234567`, expected a string",
       parsed_failure<CreateWeddingInput>(R"({"phone_primary":5321234567})")},
      {"invalid type: null, expected a string", parsed_failure<Wedding>(wedding_with("").replace(
                                                    wedding_with("").find(R"("ready")"), 7, "null"))},
      {"invalid type: floating point `1.5`, expected i64", parsed_failure<Wedding>(wedding_with(R"(,"file_count":1.5)"))},
      {"invalid type: floating point `3.0`, expected i64", parsed_failure<Wedding>(wedding_with(R"(,"file_count":3.0)"))},
      {"invalid type: floating point `100.0`, expected i64", parsed_failure<Wedding>(wedding_with(R"(,"file_count":1e2)"))},
      {R"(invalid type: string "12", expected i64)", parsed_failure<Wedding>(wedding_with(R"(,"photo_count":"12")"))},
      {"invalid value: integer `9223372036854775808`, expected i64",
       parsed_failure<Wedding>(wedding_with(R"(,"video_count":9223372036854775808)"))},
      {"invalid type: floating point `1.8446744073709552e19`, expected i64",
       parsed_failure<Wedding>(wedding_with(R"(,"video_count":18446744073709551616)"))},
      {R"(invalid type: string "a\"b\\c", expected i64)", parsed_failure<Wedding>(wedding_with(R"(,"file_count":"a\"b\\c")"))},
      {"invalid type: sequence, expected a string", parsed_failure<CreateWeddingInput>(input_with(R"(,"hall":[])"))},
      {"invalid type: map, expected a string", parsed_failure<CreateWeddingInput>(input_with(R"(,"hall":{})"))},
      // Array form.
      {"invalid length 0, expected struct CreateWeddingInput with 12 elements", parsed_failure<CreateWeddingInput>("[]")},
      {"invalid length 11, expected struct CreateWeddingInput with 12 elements",
       parsed_failure<CreateWeddingInput>(R"(["d",null,"v",null,null,null,"e","p",null,null,null])")},
      {"invalid length 13, expected fewer elements in array",
       parsed_failure<CreateWeddingInput>(R"(["d",null,"v",null,null,null,"e","p",null,null,null,null,"x"])")},
      {"invalid type: integer `5`, expected a string",
       parsed_failure<CreateWeddingInput>(R"(["d",5,"v",null,null,null,"e","p",null,null,null,null])")},
      {"invalid length 14, expected struct Wedding with 18 elements",
       parsed_failure<Wedding>(R"(["w","d",null,"v",null,null,null,"e","p",null,null,"s","c","u"])")},
      // A bad element fails before the length of the rest is looked at.
      {"invalid type: integer `5`, expected a string", parsed_failure<Wedding>(R"(["w",5])")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message);
}

TEST(RecordRules, FileIndexEntryArgument) {
  constexpr std::string_view entry =
      R"("id":"f","wedding_id":"w","full_path":"/a/b.jpg","filename":"b.jpg","extension":"jpg",)"
      R"("file_type":"photo","indexed_at":"t")";
  const auto with = [&](std::string_view more) { return fmt::format("{{{}{}}}", entry, more); };
  EXPECT_EQ(parsed_failure<FileIndexEntry>(with(R"(,"size_bytes":12,"note":[1,{"x":null}])")), "read");
  EXPECT_EQ(parsed_failure<FileIndexEntry>(R"({"id":"f","wedding_id":"w"})"), "missing field `full_path`");
  EXPECT_EQ(parsed_failure<FileIndexEntry>(R"({"id":"f","wedding_id":"w","full_path":"p","filename":"n",)"
                                           R"("extension":"e","indexed_at":"t"})"),
            "missing field `size_bytes`");
  EXPECT_EQ(parsed_failure<FileIndexEntry>(with(R"(,"size_bytes":2048.0)")),
            "invalid type: floating point `2048.0`, expected i64");
  EXPECT_EQ(parsed_failure<FileIndexEntry>(R"({"filename":5,"size_bytes":"5"})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(parsed_failure<FileIndexEntry>(R"(["f","w","p","n","e",1,"photo"])"),
            "invalid length 7, expected struct FileIndexEntry with 8 elements");
  EXPECT_EQ(parsed_failure<FileIndexEntry>(R"(["f","w","p","n","e",1,"photo","t",null])"),
            "invalid length 9, expected fewer elements in array");
  EXPECT_EQ(parsed_failure<FileIndexEntry>(R"("x")"), R"(invalid type: string "x", expected struct FileIndexEntry)");

  // Nothing is checked beyond the value types.
  const auto read = file_index_entry_from_json(*parse_json(R"(["","w","p","n","e",-4,"x","t"])"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size_bytes, -4);
  EXPECT_EQ(read->id, "");
}

TEST(RecordRules, OptionalAndEmptyTexts) {
  const auto read = [](std::string_view text) { return *create_wedding_input_from_json(*parse_json(text)); };
  EXPECT_EQ(read(input_with(R"(,"bride_name":"")")).bride_name, std::optional<std::string>(""));
  EXPECT_EQ(read(input_with(R"(,"bride_name":null)")).bride_name, std::nullopt);
  EXPECT_EQ(read(input_with("")).bride_name, std::nullopt);
  const auto with_folder = read(input_with(R"(,"folder_path":"/x","folder_label":null,"status":"ready")"));
  EXPECT_EQ(with_folder.folder_path, std::optional<std::string>("/x"));
  EXPECT_EQ(with_folder.folder_label, std::nullopt);
  EXPECT_EQ(read(input_with(R"(,"folder_label":"")")).folder_label, std::optional<std::string>(""));
  // Texts are kept exactly: no trimming, no case change.
  EXPECT_EQ(read(R"({"date":" 1 Haziran ","venue":"","email_primary":"A@B","phone_primary":"x"})").date,
            " 1 Haziran ");

  // Counts given as null or left out are absent.
  const auto wedding = wedding_from_json(*parse_json(wedding_with(R"(,"file_count":null,"photo_count":2)")));
  ASSERT_TRUE(wedding.has_value());
  EXPECT_EQ(wedding->file_count, std::nullopt);
  EXPECT_EQ(wedding->photo_count, std::optional<std::int64_t>(2));
  EXPECT_EQ(wedding->video_count, std::nullopt);
}

TEST(RecordRules, WrittenWeddingReadsBackUnchanged) {
  Wedding w{.id = "w1", .date = "2025-06-01", .venue = "Bahçe \"Gül\"\\\n", .bride_name = "", .email_primary = "e",
            .phone_primary = "p", .status = "pending", .created_at = "c", .updated_at = "u", .file_count = 0,
            .photo_count = 0, .video_count = 0, .total_size_bytes = 5000000000};
  const auto read = wedding_from_json(*parse_json(wedding_to_json(w)));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, w);
  // Array form of the same values.
  const auto from_array =
      wedding_from_json(*parse_json(R"(["w1","2025-06-01",null,"Bahçe \"Gül\"\\\n",null,"",null,"e","p",null,)"
                                    R"(null,"pending","c","u",0,0,0,5000000000])"));
  ASSERT_TRUE(from_array.has_value()) << from_array.error().message;
  EXPECT_EQ(*from_array, w);
}

TEST(RecordRules, SettingsRecord) {
  AppSettings settings;
  settings.smtp_password = "p\"a\\s\ns şifre";
  settings.openai_model = "gpt";
  settings.dark_mode = true;
  const std::string text = app_settings_to_json(settings);
  const auto back = app_settings_from_json(*parse_json(text));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, settings);

  // Further keys are ignored with whatever value they hold; a repeated key keeps its last value.
  const std::string extended = text.substr(0, text.size() - 1) + R"(,"theme":null,"extra":{"a":1},"smtp_host":"h2"})";
  EXPECT_EQ(app_settings_from_json(*parse_json(extended))->smtp_host, "h2");

  const auto with_value = [&](std::string_view key, std::string_view value) {
    Json object = *parse_json(text);
    object[std::string(key)] = *parse_json(value);
    const auto read = app_settings_from_json(object);
    return read ? std::string("read") : read.error().message;
  };
  const auto without = [&](std::initializer_list<std::string_view> keys) {
    Json object = *parse_json(text);
    for (auto k : keys) object.erase(std::string(k));
    const auto read = app_settings_from_json(object);
    return read ? std::string("read") : read.error().message;
  };
  const struct {
    std::string got, message;
  } cases[] = {
      {with_value("smtp_port", R"("587")"), R"(invalid type: string "587", expected u16)"},
      {with_value("smtp_port", "587.0"), "invalid type: floating point `587.0`, expected u16"},
      {with_value("smtp_port", "65536"), "invalid value: integer `65536`, expected u16"},
      {with_value("smtp_port", "-1"), "invalid value: integer `-1`, expected u16"},
      {with_value("smtp_port", "0"), "read"},
      {with_value("imap_port", "65535"), "read"},
      {with_value("dark_mode", R"("true")"), R"(invalid type: string "true", expected a boolean)"},
      {with_value("dark_mode", "1"), "invalid type: integer `1`, expected a boolean"},
      {with_value("smtp_password", "null"), "invalid type: null, expected a string"},
      {without({"smtp_host", "cloudflared_url"}), "missing field `smtp_host`"},
      {without({"dark_mode"}), "missing field `dark_mode`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message);

  Json two_ports = *parse_json(text);
  two_ports["smtp_port"] = "x";
  two_ports["imap_port"] = "y";
  two_ports.erase("smtp_host");
  EXPECT_EQ(app_settings_from_json(two_ports).error().message, R"(invalid type: string "y", expected u16)");

  EXPECT_EQ(parsed_failure<AppSettings>("null"), "invalid type: null, expected struct AppSettings");
  EXPECT_EQ(parsed_failure<AppSettings>(R"("x")"), R"(invalid type: string "x", expected struct AppSettings)");
  EXPECT_EQ(parsed_failure<AppSettings>("[]"), "invalid length 0, expected struct AppSettings with 28 elements");
  EXPECT_EQ(parsed_failure<AppSettings>(R"(["", "587"])"), R"(invalid type: string "587", expected u16)");
  const std::string empty_record =
      R"(["",0,"","","","",0,"","","","","","","","","","","","","","","","",false,"","","",""])";
  EXPECT_EQ(parsed_failure<AppSettings>(empty_record), "read");
}

TEST(RecordRules, FailuresOfJsonTextCarryThePosition) {
  EXPECT_EQ(text_failure<CreateWeddingInput>("{\"venue\":\"v\",\n  \"date\": 5}"),
            "invalid type: integer `5`, expected a string at line 2 column 11");
  EXPECT_EQ(text_failure<CreateWeddingInput>(R"({"date":"a","venue":"v","date":"b"})"),
            "duplicate field `date` at line 1 column 30");
  // Known keys are checked in document order; a wrong value before the repeat is reported.
  EXPECT_EQ(text_failure<CreateWeddingInput>(R"({"date":"a","bride_name":7,"date":"b"})"),
            "invalid type: integer `7`, expected a string at line 1 column 26");
  // Unknown keys may repeat and hold anything.
  EXPECT_EQ(text_failure<CreateWeddingInput>(input_with(R"(,"x":1,"x":[{"y":[]}])")), "read");
  EXPECT_EQ(text_failure<CreateWeddingInput>(R"({"date":"d"})"), "missing field `venue` at line 1 column 12");
  EXPECT_EQ(text_failure<CreateWeddingInput>(R"(["d",null,"v",null,null,null,"e","p",null,null,null,null,"x"])"),
            "trailing characters at line 1 column 56");
  EXPECT_EQ(text_failure<CreateWeddingInput>(R"(["d"])"),
            "invalid length 1, expected struct CreateWeddingInput with 12 elements at line 1 column 5");
  // Not JSON at all: the reader's own message and position.
  EXPECT_EQ(text_failure<CreateWeddingInput>(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(text_failure<CreateWeddingInput>("  \n "), "EOF while parsing a value at line 2 column 1");
  EXPECT_EQ(text_failure<CreateWeddingInput>("\xEF\xBB\xBF{}"), "expected value at line 1 column 1");
  EXPECT_EQ(text_failure<CreateWeddingInput>("{\"date\":\"a\nb\"}"),
            "invalid escape or control character in string at line 2 column 0");
  EXPECT_EQ(text_failure<CreateWeddingInput>("{} x"), "trailing characters at line 1 column 4");
  EXPECT_EQ(text_failure<CreateWeddingInput>(std::string("{}\0x", 4)), "trailing characters at line 1 column 3");
  EXPECT_EQ(text_failure<CreateWeddingInput>(R"({"date":tru})"), "expected value at line 1 column 12");
}

TEST(RecordRules, NestingDeeperThan128IsRefused) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json(nested(128)).has_value());
  EXPECT_EQ(parse_json(nested(129)).error().message, "recursion limit exceeded at line 1 column 129");
  // Also inside a value the record ignores.
  EXPECT_EQ(text_failure<CreateWeddingInput>(input_with(",\"x\":" + nested(127))), "read");
  EXPECT_EQ(text_failure<CreateWeddingInput>(input_with(",\"x\":" + nested(128))).substr(0, 24),
            "recursion limit exceeded");
}

TEST(RecordRules, InvalidUtf8InTextIsRepaired) {
  const auto read = from_json_text<CreateWeddingInput>(input_with(",\"hall\":\"Salon \xff\"")
                                                           .replace(2, 4, "d\xc3\x28"));
  // A key spoiled by invalid bytes is no key of the record.
  EXPECT_FALSE(read.has_value());
  const auto fine = from_json_text<CreateWeddingInput>(input_with(",\"hall\":\"Salon \xff\""));
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->hall, std::optional<std::string>("Salon \xEF\xBF\xBD"));
}

TEST(RecordRules, ArgumentsOutsideAnObjectHaveNoKeys) {
  const Json args = *parse_json(R"({"weddingId":"w","limit":null})");
  ASSERT_NE(find_member(args, "weddingId"), nullptr);
  EXPECT_EQ(*find_member(args, "weddingId"), "w");
  EXPECT_EQ(find_member(args, "missing"), nullptr);
  EXPECT_EQ(find_member(*parse_json(R"(["weddingId"])"), "weddingId"), nullptr);
  EXPECT_EQ(from_json<std::optional<std::int64_t>>(*find_member(args, "limit")).value(), std::nullopt);
  EXPECT_EQ(from_json<std::optional<std::int64_t>>(Json(2.5)).error().message,
            "invalid type: floating point `2.5`, expected i64");
  EXPECT_EQ(from_json<std::optional<std::vector<std::string>>>(*parse_json(R"(["a",1])")).error().message,
            "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace velmora::records

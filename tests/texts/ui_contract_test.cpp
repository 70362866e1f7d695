// What the front end must agree on with the core stands in ui/src/lib/contract.json: the
// workspace kinds with their record nouns, the labels of stored values, the placeholder
// contacts, the report folder's name and the JSON forms of the records the pages exchange
// (each key with its TypeScript type). The pages import the file and their own tests hold
// the pages to it; this test holds it to the core's tables, key by key. On a difference it
// prints the file as the core would write it.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "core/product_names.hpp"
#include "records/command_results.hpp"
#include "records/settings_json.hpp"
#include "records/stored_rows.hpp"
#include "records/weddings.hpp"
#include "reports/labels.hpp"
#include "texts/vocabulary.hpp"
#include "verification/sessions.hpp"
#include "wedding/contacts.hpp"

namespace velmora {
namespace {

using nlohmann::ordered_json;
using records::is_optional_v;
using records::is_vector_v;

constexpr const char* kContractPath = VELMORA_TEST_DIR "/../ui/src/lib/contract.json";

// The TypeScript type of a member's JSON value: "string", "number | null", "Delivery[]".
template <class T>
std::string ts_type() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
    return "null";
  } else if constexpr (is_optional_v<T>) {
    return ts_type<typename T::value_type>() + " | null";
  } else if constexpr (is_vector_v<T>) {
    const std::string item = ts_type<typename T::value_type>();
    return (item.find(' ') == std::string::npos ? item : "(" + item + ")") + "[]";
  } else {
    static_assert(records::Record<T>, "a member without a TypeScript form");
    return std::string(record_form(std::type_identity<T>{}).name);
  }
}

template <class R, class M>
void add_key(ordered_json& keys, const records::Field<R, M>& field) {
  keys[std::string(field.key)] = ts_type<M>();
}

template <class... T>
ordered_json record_forms() {
  ordered_json out = ordered_json::object();
  auto add = [&out]<class R>(std::type_identity<R>) {
    const auto form = record_form(std::type_identity<R>{});
    ordered_json keys = ordered_json::object();
    std::apply([&keys](const auto&... field) { (add_key(keys, field), ...); }, form.fields);
    out[std::string(form.name)] = std::move(keys);
  };
  (add(std::type_identity<T>{}), ...);
  return out;
}

// The labels the core gives the values the file lists; a value the core does not know
// comes back as itself and is reported.
template <class LabelOf>
ordered_json labels_of(const ordered_json& listed, std::string_view section, LabelOf label_of) {
  ordered_json out = ordered_json::object();
  if (!listed.is_object()) return out;
  for (const auto& [value, _] : listed.items()) {
    const std::string label(label_of(value));
    EXPECT_NE(label, value) << section << ": the core has no label for \"" << value << "\"";
    out[value] = label;
  }
  return out;
}

records::Delivery delivery(std::string status, std::optional<std::string> email_error = std::nullopt) {
  records::Delivery d;
  d.status = std::move(status);
  d.email_error = std::move(email_error);
  return d;
}

// The file as the core would write it. Sections of values the core keeps no list of take
// their values from the file and their labels from the core.
ordered_json core_contract(const ordered_json& file) {
  ordered_json c = ordered_json::object();
  for (const texts::WorkspaceVocabulary& v : texts::workspace_vocabularies())
    c["workspaceKinds"][std::string(v.kind)] = {{"items_title", v.report.items_title},
                                                {"item_noun", v.report.item_noun},
                                                {"list_title", v.report.list_title}};
  const auto section = [&file](const char* name) { return file.contains(name) ? file[name] : ordered_json(); };
  c["weddingStatuses"] = labels_of(section("weddingStatuses"), "weddingStatuses", reports::wedding_status_label);
  c["deliveryStatuses"] = labels_of(section("deliveryStatuses"), "deliveryStatuses",
                                    [](const std::string& s) { return reports::delivery_status_label(delivery(s)); });
  c["deliveryEmailWaiting"] = reports::delivery_status_label(delivery("sent", "SMTP"));
  c["channels"] = labels_of(section("channels"), "channels", reports::channel_label);
  c["activityEvents"] = labels_of(section("activityEvents"), "activityEvents", reports::activity_event_label);
  c["auditActions"] = labels_of(section("auditActions"), "auditActions", reports::audit_action_label);
  using verification::SessionState;
  for (SessionState s : {SessionState::idle, SessionState::wedding_search, SessionState::wedding_confirmed,
                         SessionState::contact_verify, SessionState::otp_pending, SessionState::verified,
                         SessionState::delivered, SessionState::blocked})
    c["sessionStates"].push_back(verification::state_text(s));
  c["placeholderEmail"] = wedding::PLACEHOLDER_EMAIL;
  c["placeholderPhone"] = wedding::PLACEHOLDER_PHONE;
  c["reportsFolder"] = velmora::kReportsFolderName;
  using namespace records;
  c["records"] = record_forms<
      Wedding, CreateWeddingInput, WeddingFolder, FileIndexEntry, MessageSession, SessionMessage, DashboardStats,
      TunnelStatus, ScanResult, BulkScanResult, ContactFileResult, InstallContext, AppSettings, TunnelTools,
      SaveSettingsResult, WhatsAppStatus, WatchedRoot, RemoveWatchedRootResult, DiskStatus, Delivery,
      DeliveryPreview, TestDeliveryResult, AuditEntry, ActivityEntry, AssistantThread, AssistantMessage,
      OpenReportResult, ReportExportResult, UpdateCheckResult, BackupResult, RestoreResult>();
  return c;
}

// Every difference between the core's form and the file below `at`, one failure each;
// true when there is none.
bool same(const ordered_json& core, const ordered_json& file, const std::string& at) {
  const auto below = [&at](const std::string& key) { return at.empty() ? key : at + "." + key; };
  if (core.is_object() && file.is_object()) {
    bool ok = true;
    for (const auto& [key, value] : core.items()) {
      if (file.contains(key)) {
        ok = same(value, file[key], below(key)) && ok;
      } else {
        ADD_FAILURE() << below(key) << ": missing from the file";
        ok = false;
      }
    }
    for (const auto& [key, _] : file.items()) {
      if (!core.contains(key)) {
        ADD_FAILURE() << below(key) << ": not in the core";
        ok = false;
      }
    }
    return ok;
  }
  if (core == file) return true;
  ADD_FAILURE() << at << ": the file holds " << file.dump() << ", the core " << core.dump();
  return false;
}

TEST(UiContract, TheFileHoldsTheCoresTables) {
  std::ifstream in(kContractPath);
  ASSERT_TRUE(in) << kContractPath;
  const ordered_json file = ordered_json::parse(in, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(file.is_discarded()) << kContractPath << " is no JSON";
  const ordered_json core = core_contract(file);
  if (!same(core, file, ""))
    ADD_FAILURE() << "ui/src/lib/contract.json as the core has it:\n" << core.dump(2) << "\n";
}

}  // namespace
}  // namespace velmora

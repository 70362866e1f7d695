// The folder commands through the dispatcher, as the front end invokes them, on the
// real database and archive of ScannerFixture.
#pragma once

#include "commands/dispatcher.hpp"
#include "commands/invoke_helper.hpp"
#include "records/json.hpp"
#include "scanner_fixture.hpp"
#include "watcher/channel.hpp"

namespace velmora::scanner {

using records::Json;

class FolderCommands : public test::ScannerFixture {
 protected:
  FolderCommands() {
    state.watch_sender = channel.sender;
    handler = commands::command_dispatcher(
        commands::CommandDispatcher({.runtime = std::make_shared<commands::Runtime>(4, 4), .state = state}));
  }

  std::string call(const std::string& name, const Json& args = Json::object()) {
    return commands::testing::invoke(handler, name, records::write_json(args));
  }
  Json resolved(const std::string& name, const Json& args = Json::object()) {
    const auto answer = records::parse_json(call(name, args));
    EXPECT_TRUE(answer && answer->contains("resolve")) << name << " " << args.dump();
    return answer && answer->contains("resolve") ? (*answer)["resolve"] : Json();
  }
  std::string rejected(const std::string& name, const Json& args = Json::object()) {
    const auto answer = records::parse_json(call(name, args));
    EXPECT_TRUE(answer && answer->contains("reject")) << name << " " << args.dump();
    return answer && answer->contains("reject") ? (*answer)["reject"].get<std::string>() : "";
  }

  watcher::WatchChannel channel = watcher::make_watch_channel();
  commands::InvokeHandler handler;
};

}  // namespace velmora::scanner

#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/features/account/data/auth_repository.h"
#include "core/features/agent_access/data/agent_session_reader.h"
#include "desktop/features/session_library/session_store_closed_for_quit.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"

namespace quorvane::desktop {

// What an agent session reader reads over the session library: the signed-in member from `auth` (nobody
// when it is null), the library's record lookups, its restoring playback data source and its closed-for-quit
// refusal; the shared track catalogue and a monotonic clock. The library must outlive the reader.
inline agent_access::AgentSessionReader::Config agentSessionReaderConfig(ZizadArivaSessionLibrary& library,
                                                                         std::shared_ptr<account::AuthRepository> auth) {
  agent_access::AgentSessionReader::Config config;
  config.currentMember = [auth]() -> std::optional<std::string> {
    if (!auth) return std::nullopt;
    const auto session = auth->currentSession();
    if (!session) return std::nullopt;
    return session->uid;
  };
  ZizadArivaSessionLibrary* lib = &library;
  config.loadSessionByStorageKey = [lib](std::string key) { return lib->loadSessionByStorageKey(std::move(key)); };
  config.loadSessions = [lib] { return lib->loadSessions(); };
  config.playbackDataSource = library.playbackDataSource();
  config.isClosedForQuit = isSessionStoreClosedForQuit;
  return config;
}

// Every change of the library empties the reader's digest cache, for as long as both exist.
inline void followLibraryChanges(ZizadArivaSessionLibrary& library,
                          const std::shared_ptr<agent_access::AgentSessionReader>& reader) {
  QObject::connect(&library, &ZizadArivaSessionLibrary::changes, &library,
                   [weak = std::weak_ptr<agent_access::AgentSessionReader>(reader)] {
                     if (auto held = weak.lock()) held->libraryChanged();
                   });
}

// The reader over the library, following its changes.
inline std::shared_ptr<agent_access::AgentSessionReader> makeAgentSessionReader(
    ZizadArivaSessionLibrary& library, std::shared_ptr<account::AuthRepository> auth) {
  auto reader = std::make_shared<agent_access::AgentSessionReader>(agentSessionReaderConfig(library, std::move(auth)));
  followLibraryChanges(library, reader);
  return reader;
}

}  // namespace quorvane::desktop

#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

#include "core/platform/json/json_value.h"

namespace quorvane::agent_access {

// One tool the agent access server offers: its name (the key of tools/call), a sentence or two for the
// agent, the JSON Schema of its arguments object, and the handler that answers it. A handler refuses in
// words by throwing McpToolFailure; anything else it throws is an internal failure. Made by
// agentSessionTools; the server never changes its list.
struct McpTool {
  std::string name;
  std::string description;
  Json inputSchema;
  std::function<QCoro::Task<Json>(Json arguments)> handler;
};

}  // namespace quorvane::agent_access

#pragma once

#include <memory>
#include <vector>

#include "core/features/agent_access/data/agent_session_reader.h"
#include "core/features/agent_access/data/mcp_tool.h"

namespace quorvane::agent_access {

// The seven read-only tools of agent access, in the order tools/list gives them, each bound to the one
// reader. Every handler checks its own arguments (the schemas only describe them to the agent) and refuses
// a bad one with an McpToolFailure naming it, before any session is read.
std::vector<McpTool> agentSessionTools(std::shared_ptr<AgentSessionReader> reader);

}  // namespace quorvane::agent_access

// A real MCP client against the agent access server over loopback, on IPv4 and on IPv6.
// The harness program (QUORVANE_AGENT_HARNESS) serves a seeded library on a free port and prints it.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const harnessPath = process.env.QUORVANE_AGENT_HARNESS ?? path.join(here, '../../build/bin/agent_access_harness');

let harness;
let port;
let token;

before(async () => {
  harness = spawn(harnessPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: harness.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    harness.once('exit', (code) => reject(new Error(`harness ended with ${code}`)));
  });
  const match = /^port=(\d+) token=(\S+)$/.exec(first);
  assert.ok(match, first);
  port = Number(match[1]);
  token = match[2];
});

after(() => {
  harness?.stdin.end();
});

async function connect(host) {
  const client = new Client({ name: 'quorvane-client-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`http://${host}:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  return client;
}

function ipv6Loopback() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(false));
    probe.listen(0, '::1', () => probe.close(() => resolve(true)));
  });
}

const expectedTools = ['list_sessions', 'get_session', 'get_sectors', 'get_corners', 'get_corner_metrics',
  'get_lap_traces', 'compare_laps'];

async function exercise(client) {
  assert.equal(client.getServerVersion()?.name, 'quorvane');

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), expectedTools);
  for (const tool of tools) assert.equal(tool.annotations?.readOnlyHint, true, tool.name);

  const listed = await client.callTool({ name: 'list_sessions', arguments: { track: 'HILLSIDE' } });
  assert.notEqual(listed.isError, true);
  assert.equal(listed.structuredContent.total, 1);
  assert.equal(listed.structuredContent.sessions[0].track, 'Hillside Raceway');

  const refused = await client.callTool({ name: 'get_lap_traces', arguments: { session_id: 'hillside-1', laps: [] } });
  assert.equal(refused.isError, true);
  assert.deepEqual(refused.content, [{ type: 'text', text: 'laps must be a list of 1 to 20 lap numbers.' }]);

  await assert.rejects(client.callTool({ name: 'delete_everything', arguments: {} }), (error) => {
    assert.ok(error instanceof McpError);
    assert.equal(error.code, -32602);
    return true;
  });

  assert.deepEqual(await client.ping(), {});
}

test('a client on 127.0.0.1 lists and calls the tools', async () => {
  const client = await connect('127.0.0.1');
  try {
    await exercise(client);
  } finally {
    await client.close();
  }
});

test('a client on ::1 reaches the same server', async (t) => {
  if (!(await ipv6Loopback())) {
    t.skip('this machine has no IPv6 loopback');
    return;
  }
  const client = await connect('[::1]');
  try {
    await exercise(client);
  } finally {
    await client.close();
  }
});

test('a wrong token is turned away with 401', async () => {
  const response = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}x`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
  });
  assert.equal(response.status, 401);
  assert.equal(response.headers.get('www-authenticate'), 'Bearer');
  assert.equal(await response.text(), '');
});

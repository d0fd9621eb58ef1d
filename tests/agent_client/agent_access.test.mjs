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

// The generated drive with GPS alone: what its channels give, and what its corner model says of its laps.
test('a GPS-only drive answers its estimated channels and a typical apex its laps reach', async () => {
  const client = await connect('127.0.0.1');
  try {
    const call = async (name, args) => {
      const answer = await client.callTool({ name, arguments: args });
      assert.notEqual(answer.isError, true, JSON.stringify(answer.content));
      return answer.structuredContent;
    };
    const session = await call('get_session', { session_id: 'quarry-gps' });
    assert.equal(session.channels.has_obd, false);
    assert.equal(session.channels.brake_is_estimated, true);
    const timed = session.laps.rows.filter((row) => row.type === 'timed').map((row) => row.lap);
    assert.ok(timed.length >= 6, JSON.stringify(session.laps.rows));
    const outliers = session.laps.rows.filter((row) => row.is_outlier).map((row) => row.lap);
    assert.equal(outliers.length, 1, JSON.stringify(session.laps.rows));

    const traces = await call('get_lap_traces', { session_id: 'quarry-gps', laps: timed.slice(0, 2) });
    // The traces say of their channels what get_session says, and name each channel accordingly.
    assert.deepEqual(traces.channels, session.channels);
    assert.ok(traces.units.est_brake_pct.includes('estimated'), traces.units.est_brake_pct);
    for (const lap of traces.laps) {
      assert.notEqual(lap.unavailable, true, `lap ${lap.lap}`);
      for (const key of ['speed_kph', 'est_brake_pct', 'long_g', 'lat_g']) {
        assert.ok(Array.isArray(lap[key]), `lap ${lap.lap} has no ${key}`);
        assert.equal(lap[key].length, lap.distance_m.length, key);
      }
      // Estimated channels never go by the measured names, and nothing the drive lacks is made up: without OBD
      // there is no pedal or plate to estimate a throttle from.
      for (const key of ['brake_pct', 'throttle_pct', 'est_throttle_pct', 'rpm', 'gear']) {
        assert.equal(lap[key], undefined, key);
      }
      assert.ok(Math.max(...lap.est_brake_pct.filter((v) => v !== null)) > 10, 'the drive brakes for its corners');
      assert.ok(Math.min(...lap.long_g.filter((v) => v !== null)) < -0.3, 'braking shows as negative long_g');
      assert.ok(Math.max(...lap.lat_g.filter((v) => v !== null)) > 0.5, 'cornering shows in lat_g');
    }

    const corners = await call('get_corners', { session_id: 'quarry-gps' });
    const metrics = await call('get_corner_metrics', { session_id: 'quarry-gps' });
    assert.ok(corners.corners.length >= 3, JSON.stringify(corners));
    for (const corner of corners.corners) {
      const measured = metrics.corners.find((entry) => entry.corner === corner.corner);
      assert.ok(measured, `corner ${corner.corner} has metrics`);
      // The pit lap is no measure of the corner's typical speed.
      const apexes = measured.laps.filter((lap) => !outliers.includes(lap.lap))
        .map((lap) => lap.apex_speed_kph).filter((v) => v !== null);
      assert.ok(apexes.length >= 4, `corner ${corner.corner}`);
      const typical = corner.typical_apex_speed_kph;
      assert.ok(typical >= Math.min(...apexes) - 1 && typical <= Math.max(...apexes) + 1,
        `corner ${corner.corner}: typical ${typical} beside the laps' ${apexes.join(', ')}`);
    }
  } finally {
    await client.close();
  }
});

const wrongKeyMessage =
  "The access key is wrong or missing. Copy the current one from Quorvane's settings, under AI agents.";

test('a wrong token is turned away with 401 and told why', async () => {
  const response = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}x`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
  });
  assert.equal(response.status, 401);
  assert.equal(response.headers.get('www-authenticate'), 'Bearer');
  assert.deepEqual(await response.json(), { jsonrpc: '2.0', id: null, error: { code: -32001, message: wrongKeyMessage } });
});

test('a client with a wrong key reports the reason, not only the refusal', async () => {
  const client = new Client({ name: 'quorvane-client-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${token.slice(1)}` } },
  });
  await assert.rejects(client.connect(transport), (error) => {
    assert.ok(error.message.includes(wrongKeyMessage), error.message);
    return true;
  });
});

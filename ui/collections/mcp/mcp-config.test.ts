import { claudeConfig, endpointConfig, MCP_PACKAGE, toolDefinitions, toolName } from './mcp-config'
import { PROGRAM_VERSION as version } from '../../shell/version'

describe('toolName', () => {
  it.each([
    ["Get User's Orders (v2)!", 'get_user_s_orders_v2'],
    ['***', 'unnamed_tool'],
    ['', 'unnamed_tool'],
    ['__List  users__', 'list_users'],
    ['Ünïcode name', 'n_code_name'],
    ['CamelCase42', 'camelcase42'],
  ])('%j → %s', (name, expected) => {
    expect(toolName(name)).toBe(expected)
  })
})

describe('toolDefinitions', () => {
  it('describes a request by method, URL and name, keeping placeholders', () => {
    expect(toolDefinitions([{ id: '1', name: 'List users', method: 'get', url: '{{baseUrl}}/users' }])).toEqual([
      { name: 'list_users', description: 'GET {{baseUrl}}/users — List users', method: 'GET', url: '{{baseUrl}}/users' },
    ])
  })

  it('gives repeated names "_2", "_3" in list order, around names already taken', () => {
    const names = ['Get user', 'get-user', 'Get User!', 'get_user_2', 'Other'].map((name, i) => ({ id: String(i), name, method: 'GET', url: '' }))
    expect(toolDefinitions(names).map((t) => t.name)).toEqual(['get_user', 'get_user_2', 'get_user_3', 'get_user_2_2', 'other'])
  })
})

describe('configurations', () => {
  const tools = toolDefinitions([{ id: '1', name: 'Ping', method: 'HEAD', url: 'https://h.test' }])
  const command = { command: 'npx', args: [`tavelin@${version}`, 'serve'] }

  it('the endpoint configuration names the server as typed, counts endpoints and lists them in order', () => {
    const text = endpointConfig('my-api', tools)
    expect(text).toBe(JSON.stringify(JSON.parse(text), null, 2))
    const config = JSON.parse(text)
    expect(Object.keys(config)).toEqual(['mcpServers', 'note', 'endpoints'])
    expect(config).toEqual({
      mcpServers: { 'my-api': command },
      note: '1 endpoints from Tavelin. Add this to your claude_desktop_config.json or .mcp.json',
      endpoints: [{ name: 'ping', description: 'HEAD https://h.test — Ping', method: 'HEAD', url: 'https://h.test' }],
    })
    expect(Object.keys(config.endpoints[0])).toEqual(['name', 'description', 'method', 'url'])
  })

  it('an empty server name is kept as the member name', () => {
    expect(Object.keys(JSON.parse(endpointConfig('', [])).mcpServers)).toEqual([''])
  })

  it('the Claude configuration names only the "tavelin" server, pinned to this version', () => {
    expect(JSON.parse(claudeConfig())).toEqual({ mcpServers: { tavelin: command } })
    expect(MCP_PACKAGE).toMatch(/^tavelin@\d+\.\d+\.\d+$/)
  })
})

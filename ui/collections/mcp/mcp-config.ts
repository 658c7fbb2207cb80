// The MCP client configuration that "Export as MCP Server" puts on the
// clipboard. The configuration names the command that serves the endpoints;
// it pins the package to this program's version, so a pasted configuration
// keeps running the server it was written for.
import { PROGRAM_VERSION } from '../../shell/version'

export const MCP_PACKAGE = `tavelin@${PROGRAM_VERSION}`
export const MCP_COMMAND = { command: 'npx', args: [MCP_PACKAGE, 'serve'] }

/** What the dialog reads of a listed request. */
export interface McpRequest {
  id: string
  name: string
  method: string
  url: string
}

export interface McpToolDefinition {
  name: string
  description: string
  method: string
  url: string
}

/** A request name as a tool name: lower case, runs of other characters as one "_", no "_" at either end. */
export function toolName(requestName: string): string {
  const name = requestName
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_/, '')
    .replace(/_$/, '')
  return name === '' ? 'unnamed_tool' : name
}

/**
 * One tool per request, in list order. MCP clients tell tools apart by
 * name, so a name already taken gets "_2", "_3" and so on.
 */
export function toolDefinitions(requests: McpRequest[]): McpToolDefinition[] {
  const taken = new Set<string>()
  return requests.map((r) => {
    const base = toolName(r.name)
    let name = base
    for (let n = 2; taken.has(name); n++) name = `${base}_${n}`
    taken.add(name)
    const method = r.method.toUpperCase()
    return { name, description: `${method} ${r.url} — ${r.name}`, method, url: r.url }
  })
}

/** "Copy Endpoint Config": the server under the given name and the selected endpoints. */
export function endpointConfig(serverName: string, tools: McpToolDefinition[]): string {
  const config = {
    mcpServers: { [serverName]: MCP_COMMAND },
    note: `${tools.length} endpoints from Tavelin. Add this to your claude_desktop_config.json or .mcp.json`,
    endpoints: tools.map(({ name, description, method, url }) => ({ name, description, method, url })),
  }
  return JSON.stringify(config, null, 2)
}

/** "Copy Claude Config": the server alone, under the name "tavelin". */
export function claudeConfig(): string {
  return JSON.stringify({ mcpServers: { tavelin: MCP_COMMAND } }, null, 2)
}

// The shapes of the provider's Messages API that the assistant sends and reads.

export interface TextBlock {
  type: 'text'
  text: string
}

export interface ToolUseBlock {
  type: 'tool_use'
  id: string
  name: string
  input: Record<string, unknown>
}

/** One content block of an answer; holes stay where a block of another type was announced. */
export type ContentBlock = TextBlock | ToolUseBlock

export interface ToolResultEntry {
  type: 'tool_result'
  tool_use_id: string
  content: string
}

/** One message of the conversation as the provider receives it. */
export type ConversationMessage =
  | { role: 'user'; content: string | ToolResultEntry[] }
  | { role: 'assistant'; content: string | Array<TextBlock | ToolUseBlock> }

export interface ToolDefinition {
  name: string
  description: string
  input_schema: {
    type: 'object'
    properties: Record<string, { type: 'string'; description: string; enum?: string[] }>
    required: string[]
  }
}

/** Everything one provider request is made of. */
export interface ProviderCall {
  apiKey: string
  messages: ConversationMessage[]
  tools: readonly ToolDefinition[]
  system: string
  model: string
}

/** The provider's messages endpoint; fixed, tests hand the client a transport of their own. */
export const MESSAGES_ENDPOINT = 'https://api.anthropic.com/v1/messages'
export const ANTHROPIC_VERSION = '2023-06-01'
export const MAX_TOKENS = 4096

import { describe, expect, it } from 'vitest'
import { useDataStore } from '../shell/stores/data-store'
import { buildSystemPrompt } from './prompt'
import { collection, environment, request, seedStore } from './test-support'

describe('buildSystemPrompt', () => {
  it('describes the workspace, its collections with direct request counts and its environments', () => {
    seedStore({
      workspaceName: 'Payments',
      collections: [collection('a', { name: 'Cards' }), collection('b', { name: 'Refunds', parentId: 'a' })],
      requests: [request('1', { collectionId: 'a' }), request('2', { collectionId: 'a' }), request('3', { collectionId: 'b' }), request('4')],
      environments: [environment('x', [], { name: 'Dev' }), environment('y', [], { name: 'Prod' })],
    })
    const lines = buildSystemPrompt().split('\n')
    expect(lines.slice(2, 10)).toEqual([
      'Current workspace: "Payments"',
      'Total requests: 4',
      'Total collections: 2',
      'Collections:',
      '  - Cards (2 requests)',
      '  - Refunds (1 requests)',
      'Environments: Dev, Prod',
      '',
    ])
    expect(lines[0]).toMatch(/^You are Tavelin Assistant, the AI helper built into Tavelin/)
    expect(lines[10]).toBe('Guidelines:')
    expect(lines.at(-1)).toBe('- You can chain tools: search first, then navigate to the best match.')
    expect(lines).toHaveLength(18)
  })

  it('says so when there is nothing, and names an unknown workspace', () => {
    seedStore({ workspaceName: '' })
    const lines = buildSystemPrompt().split('\n')
    expect(lines.slice(2, 8)).toEqual([
      'Current workspace: "Unknown Workspace"',
      'Total requests: 0',
      'Total collections: 0',
      'Collections:',
      '  (none)',
      'Environments: (none)',
    ])
    useDataStore.setState({ activeWorkspaceId: null })
    expect(buildSystemPrompt()).toContain('Current workspace: "Unknown Workspace"')
  })
})

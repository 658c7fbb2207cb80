import type { CollectionTreeNode } from '../../shell/lib/collection-types'
import { carriesCollection, dropPositionAt, isInSubtree, moveForDrop, type DropPosition } from './drop'

function node(id: string, parentId: string | null, sortOrder: number, children: CollectionTreeNode[] = []): CollectionTreeNode {
  return { id, name: id, parentId, sortOrder, requests: [], children }
}

// root0 (0) ─ child (3) ─ grandchild (4)
// root1 (1)
// root2 (2)
const grandchild = node('grandchild', 'child', 4)
const child = node('child', 'root0', 3, [grandchild])
const root0 = node('root0', null, 0, [child])
const root1 = node('root1', null, 1)
const root2 = node('root2', null, 2)
const tree = [root0, root1, root2]

describe('dropPositionAt', () => {
  it.each<[number, number, DropPosition]>([
    [0, 28, 'above'],
    [6.9, 28, 'above'],
    [7, 28, 'inside'],
    [14, 28, 'inside'],
    [21, 28, 'inside'],
    [21.1, 28, 'below'],
    [28, 28, 'below'],
    [-3, 28, 'above'],
    [40, 28, 'below'],
    [5, 0, 'inside'],
  ])('offset %d in a row of %d is %s', (offset, height, expected) => {
    expect(dropPositionAt(offset, height)).toBe(expected)
  })
})

describe('carriesCollection', () => {
  it.each<[string, string[] | null, boolean]>([
    ['a dragged collection', ['application/x-collection-id'], true],
    ['a collection among other types', ['text/plain', 'application/x-collection-id'], true],
    ['a file', ['Files'], false],
    ['plain text', ['text/plain'], false],
    ['no data', null, false],
  ])('%s', (_label, types, expected) => {
    expect(carriesCollection(types)).toBe(expected)
  })
})

describe('isInSubtree', () => {
  it.each<[string, string, boolean]>([
    ['root0', 'root0', true],
    ['root0', 'child', true],
    ['root0', 'grandchild', true],
    ['child', 'grandchild', true],
    ['child', 'root0', false],
    ['grandchild', 'child', false],
    ['root1', 'root2', false],
    ['not-in-tree', 'root0', false],
  ])('dragging %s over %s: %s', (dragged, target, expected) => {
    expect(isInSubtree(tree, dragged, target)).toBe(expected)
  })
})

describe('moveForDrop', () => {
  it.each<[string, string, CollectionTreeNode, DropPosition, ReturnType<typeof moveForDrop>]>([
    ['inside a root', 'root1', root2, 'inside', ['root1', 'root2', 0]],
    ['above the first root: sort order -1', 'root2', root0, 'above', ['root2', null, -1]],
    ['below a root', 'root2', root0, 'below', ['root2', null, 1]],
    ['below an expanded collection: still its sort order + 1', 'root1', child, 'below', ['root1', 'root0', 4]],
    ['above a nested collection: its parent', 'root2', grandchild, 'above', ['root2', 'child', 3]],
    ['out of a parent, above a root', 'grandchild', root1, 'above', ['grandchild', null, 0]],
    ['a child onto its own parent', 'child', root0, 'inside', ['child', 'root0', 0]],
    ['a collection not in the tree', 'elsewhere', root1, 'inside', ['elsewhere', 'root1', 0]],
  ])('%s', (_label, dragged, target, position, expected) => {
    expect(moveForDrop(tree, dragged, target, position), `${dragged} ${position} ${target.id}`).toEqual(expected)
  })

  const refused: Array<[string, string, CollectionTreeNode]> = [
    ['onto itself', 'root0', root0],
    ['into its child', 'root0', child],
    ['into its grandchild', 'root0', grandchild],
    ['a middle node into its child', 'child', grandchild],
    ['empty drag data', '', root1],
  ]
  for (const position of ['above', 'inside', 'below'] as const) {
    it.each(refused)(`${position}: %s changes nothing`, (_label, dragged, target) => {
      expect(moveForDrop(tree, dragged, target, position), `${dragged} ${position} ${target.id}`).toBeNull()
    })
  }
})

// A YAML description shaped like a large public LLM provider's API as its
// authors write it by hand: block texts, code samples in several languages,
// flow lists over several lines, schemas that name each other, and a text
// written once under an anchor and named by an alias everywhere else.
// Deterministic: the same scale always gives the same text.
export function llmApiYaml(scale = 1) {
  let seed = 7
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n }
  const words = 'the model request response token message assistant thread run file vector store batch upload fine tuning job completion embedding image audio speech moderation organization project user key limit order cursor object list created status metadata tool function call output input stream temperature choice reasoning effort format schema strict content part text refusal annotation'.split(' ')
  const sentence = (n) => { const w = []; for (let i = 0; i < n; i++) w.push(words[rnd(words.length)]); w[0] = w[0][0].toUpperCase() + w[0].slice(1); return w.join(' ') + '.' }
  const para = (lines, ind) => Array.from({ length: lines }, () => ind + sentence(12 + rnd(10))).join('\n')
  const name = (i) => words[i % words.length][0].toUpperCase() + words[i % words.length].slice(1) + words[(i * 7 + 3) % words.length][0].toUpperCase() + words[(i * 7 + 3) % words.length].slice(1) + i
  const out = []
  const tags = Array.from({ length: 24 }, (_, i) => name(i * 5 + 1))
  out.push('openapi: 3.0.0', 'info:', '  title: Example LLM API', '  description: The REST API of a hosted model service. See the documentation for more details.', '  version: "2.3.0"', '  termsOfService: https://example.com/policies/terms-of-use', '  contact:', '    name: Support', '    url: https://help.example.com/', '  license:', '    name: MIT', '    url: https://github.com/example/openapi/blob/master/LICENSE', 'servers:', '  - url: https://api.example.com/v1', 'security:', '  - ApiKeyAuth: []', 'tags:')
  for (const t of tags) out.push(`  - name: ${t}`, `    description: ${sentence(10)}`)
  out.push('paths:')
  const schemas = Math.round(900 * scale)
  const ops = Math.round(240 * scale)
  for (let i = 0; i < ops; i++) {
    const tag = tags[i % tags.length]
    out.push(`  /${tag.toLowerCase()}/{${tag.toLowerCase()}_id}/items${i}:`)
    for (const method of i % 3 ? ['get', 'post'] : ['get', 'post', 'delete']) {
      out.push(`    ${method}:`, `      operationId: ${method}${name(i)}`, '      tags:', `        - ${tag}`, `      summary: ${sentence(8)}`)
      out.push('      parameters:', `        - in: path`, `          name: ${tag.toLowerCase()}_id`, '          required: true', '          schema:', '            type: string', `          description: The ID of the ${tag.toLowerCase()} to use for this request.`)
      if (method === 'get') {
        if (i === 0) out.push('        - name: limit', '          in: query', '          description: &pagination_limit_param_description |', para(2, '            '), '          required: false', '          schema:', '            type: integer', '            default: 20')
        else out.push('        - name: limit', '          in: query', '          description: *pagination_limit_param_description', '          required: false', '          schema:', '            type: integer', '            default: 20')
        out.push('        - name: order', '          in: query', '          schema:', '            type: string', '            default: desc', '            enum: ["asc", "desc"]')
      } else if (method === 'post') {
        out.push('      requestBody:', '        required: true', '        content:', '          application/json:', '            schema:', `              $ref: "#/components/schemas/${name(i % schemas)}"`)
      }
      out.push('      responses:', '        "200":', '          description: OK', '          content:', '            application/json:', '              schema:', `                $ref: "#/components/schemas/${name((i * 3 + 1) % schemas)}"`)
      out.push('      x-oaiMeta:', `        name: ${sentence(3)}`, `        group: ${tag.toLowerCase()}`, `        returns: ${sentence(14)}`, '        examples:', '          request:', '            curl: |',
        `              curl https://api.example.com/v1/${tag.toLowerCase()}/items${i} \\`, '                -H "Authorization: Bearer $API_KEY" \\', '                -H "Content-Type: application/json" \\', '                -d \'{', '                  "model": "model-4o",', `                  "input": "${sentence(6)}"`, '                }\'',
        '            python: |', '              from example import Client', '              client = Client()', '', `              response = client.${tag.toLowerCase()}.${method}(`, '                  model="model-4o",', `                  input="${sentence(5)}"`, '              )', '              print(response)',
        '            node.js: |', '              import Client from "example";', '', '              const client = new Client();', '', '              async function main() {', `                const response = await client.${tag.toLowerCase()}.${method}({`, '                  model: "model-4o",', '                });', '                console.log(response);', '              }', '', '              main();',
        '          response: |', '            {', `              "id": "obj_${i}abc123",`, `              "object": "${tag.toLowerCase()}",`, '              "created_at": 1741476542,', '              "status": "completed",', '              "metadata": {}', '            }')
    }
  }
  out.push('components:', '  securitySchemes:', '    ApiKeyAuth:', '      type: http', '      scheme: bearer', '  schemas:')
  for (let s = 0; s < schemas; s++) {
    out.push(`    ${name(s)}:`, '      type: object', `      title: ${name(s)}`, '      description: |', para(1 + rnd(3), '        '), '      properties:')
    const props = 4 + rnd(9)
    const req = []
    for (let p = 0; p < props; p++) {
      const prop = `${words[rnd(words.length)]}_${words[rnd(words.length)]}_${p}`
      if (p % 3 === 0) req.push(prop)
      out.push(`        ${prop}:`)
      switch (rnd(7)) {
        case 0: out.push('          type: string', '          description: |', para(1 + rnd(2), '            '), '          example: "value"'); break
        case 1: out.push('          type: integer', '          nullable: true', `          description: ${sentence(10)}`, '          minimum: 0', '          maximum: 100'); break
        case 2: out.push('          type: string', `          description: ${sentence(9)}`, '          enum:', '            [', '              "auto",', '              "none",', '              "required",', `              "${words[rnd(words.length)]}",`, '            ]'); break
        case 3: out.push('          type: array', `          description: ${sentence(8)}`, '          items:', `            $ref: "#/components/schemas/${name(rnd(schemas))}"`); break
        case 4: out.push(`          description: ${sentence(11)}`, '          anyOf:', '            - type: string', '            - type: string', '              enum:', '                [', '                  "model-4o",', '                  "model-4o-mini",', '                  "model-o1",', '                ]', '          x-oaiTypeLabel: string'); break
        case 5: out.push('          allOf:', `            - $ref: "#/components/schemas/${name(rnd(schemas))}"`, '          nullable: true'); break
        default: out.push('          type: object', `          description: ${sentence(7)}`, '          additionalProperties:', '            type: string', '          x-oaiTypeLabel: map'); break
      }
    }
    out.push('      required:', ...req.map((r) => `        - ${r}`))
    if (s % 5 === 0) out.push('      x-oaiMeta:', `        name: The ${name(s)} object`, '        example: |', '          {', `            "id": "x_${s}",`, '            "object": "thing",', '            "created": 1698982736', '          }')
  }
  return out.join('\n') + '\n'
}

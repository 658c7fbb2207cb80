// A tiny static server for the built interface, on loopback at a random
// port. It answers like the desktop shell's scheme handler does: unknown
// paths get the entry page, HTML answers carry the content policy, and the
// script sandbox's worker carries its own.
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize, relative, sep } from 'node:path'

export const CONTENT_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data: blob:; connect-src 'self' https: http: wss: ws:; font-src 'self' data:; object-src 'none'; base-uri 'self'"

// The only file allowed to compile code at run time.
export const WORKER_POLICY = "default-src 'none'; script-src 'self' 'unsafe-eval'; connect-src https: http:"
const WORKER_FILE = /^assets\/sandbox-worker-[A-Za-z0-9_-]{8}\.js$/

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' }

/**
 * Serves `root`; resolves with { url, close }. `extra` maps absolute paths to
 * { type, body } answered before the folder is looked at (test pages).
 */
export async function serveDist(root, extra = new Map()) {
  const server = createServer(async (req, res) => {
    let path = decodeURIComponent((req.url ?? '/').split(/[?#]/)[0])
    const page = extra.get(path)
    if (page) {
      const headers = { 'Content-Type': page.type }
      if (page.type === 'text/html') headers['Content-Security-Policy'] = CONTENT_POLICY
      res.writeHead(200, headers)
      res.end(page.body)
      return
    }
    if (path.endsWith('/')) path = path.slice(0, -1)
    path = normalize(path === '' ? '/index.html' : path).replace(/^(\.\.[/\\])+/, '')
    let file = join(root, path)
    let body
    try {
      body = await readFile(file)
    } catch {
      file = join(root, 'index.html')
      body = await readFile(file)
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream'
    const headers = { 'Content-Type': type }
    if (type === 'text/html') headers['Content-Security-Policy'] = CONTENT_POLICY
    if (WORKER_FILE.test(relative(root, file).split(sep).join('/'))) headers['Content-Security-Policy'] = WORKER_POLICY
    res.writeHead(200, headers)
    res.end(body)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  }
}

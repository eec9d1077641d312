// Serves a built page from a folder on 127.0.0.1 (port chosen by the system) the way the
// launcher serves its embedded table: the request path is the key, matched exactly, with a
// content type by extension and no fallback page. Every request is recorded.
import fs from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
  '.woff2': 'font/woff2',
};

export async function serveDir(root) {
  const base = await fs.realpath(root);
  const requests = [];

  const server = http.createServer(async (req, res) => {
    const key = new URL(req.url, 'http://page').pathname;
    requests.push(key);
    const file = path.join(base, key);
    // A key never leaves the page folder; the path stays undecoded, as the launcher's is.
    const within = file.startsWith(base + path.sep);
    const body = req.method === 'GET' && within ? await fs.readFile(file).catch(() => null) : null;
    if (!body) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    res.writeHead(200, {
      'content-type': Types[path.extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    res.end(body);
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  // A test that failed before its close() must not keep the test file's process alive.
  server.unref();
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

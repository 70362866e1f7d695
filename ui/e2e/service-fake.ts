// A fake of the maker's service for the browser suites: plain HTTP on 127.0.0.1 with CORS
// (the page asks it from another origin, preflight included); each test sets its answers.
// Also the Ed25519 key that signs packages the way the maker does.
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface Answer {
  status: number;
  body: string | Buffer;
  type?: string;
}
type Route = (req: IncomingMessage, body: string) => Answer;

export class ServiceFake {
  private server: Server | null = null;
  readonly routes = new Map<string, Route>();
  readonly requests: { method: string; path: string; body: string }[] = [];
  url = '';

  async start(): Promise<void> {
    this.server = createServer((req, res) => this.serve(req, res));
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', resolve));
    this.url = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  async stop(): Promise<void> {
    await new Promise((resolve) => this.server?.close(resolve));
  }

  /** Answers `method path` (the path without its query) with `answer`. */
  on(method: string, path: string, answer: Answer | Route): void {
    this.routes.set(`${method} ${path}`, typeof answer === 'function' ? answer : () => answer);
  }

  count(method: string, path: string): number {
    return this.requests.filter((r) => r.method === method && r.path === path).length;
  }

  private serve(req: IncomingMessage, res: ServerResponse): void {
    const cors = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
      'Access-Control-Allow-Headers': 'Content-Type',
    };
    let body = '';
    req.on('data', (chunk: Buffer) => (body += chunk.toString()));
    req.on('end', () => {
      const path = (req.url ?? '/').split('?')[0];
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      this.requests.push({ method: req.method ?? '', path, body });
      const route = this.routes.get(`${req.method} ${path}`);
      const answer = route ? route(req, body) : { status: 404, body: 'yok' };
      res.writeHead(answer.status, { ...cors, 'Content-Type': answer.type ?? 'application/json' }).end(answer.body);
    });
  }
}

export class UpdateKey {
  private readonly pair = generateKeyPairSync('ed25519');
  readonly publicPem = this.pair.publicKey.export({ type: 'spki', format: 'pem' }).toString();

  /** Base64 signature of `package` as version `version`. */
  sign(version: string, pkg: Buffer): string {
    const sha = createHash('sha256').update(pkg).digest('hex');
    return sign(null, Buffer.from(`velmora-update\n${version}\n${sha}\n`), this.pair.privateKey).toString('base64');
  }
}

/** The offer document of `version` with the package at `url`. */
export const offer = (version: string, url: string, sig: string, notes = '') =>
  JSON.stringify({ version, notes, linux: url, linux_sig: sig });

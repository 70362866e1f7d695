// The loopback mail server of the core's own tests (tests/peers/smtp_peer.py) as the settings
// suite starts it, with the throw-away certificate authority the core is told to trust.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const PEERS = fileURLToPath(new URL('../../tests/peers', import.meta.url));

/** Writes the test CA and server certificate into `dir`; answers the CA file. */
export function makePki(dir: string): string {
  execFileSync('sh', [join(PEERS, 'make_test_pki.sh'), dir]);
  return join(dir, 'ca.pem');
}

export interface SmtpPeer {
  port: number;
  stop(): Promise<void>;
}

export function startSmtpPeer(pki: string, inbox: string, extra: string[] = []): Promise<SmtpPeer> {
  const proc: ChildProcess = spawn('/usr/bin/python3', [
    join(PEERS, 'smtp_peer.py'), '--cert', join(pki, 'server-chain.pem'), '--key', join(pki, 'server.key'),
    '--dir', inbox, '--user', 'studyo@example.com', '--password', 'uygulama-sifresi', ...extra,
  ], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('smtp_peer printed no READY line')), 10_000);
    proc.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = /READY starttls=(\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      done({
        port: Number(m[1]),
        stop: () => new Promise<void>((r) => {
          if (proc.exitCode !== null) return r();
          proc.once('exit', () => r());
          proc.kill('SIGTERM');
        }),
      });
    });
    proc.on('exit', (code) => fail(new Error(`smtp_peer exited (${code})`)));
  });
}

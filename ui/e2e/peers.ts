// The loopback peers of the browser suites: a throw-away certificate authority and the
// test mail server (tests/peers/smtp_peer.py), started and stopped around one test file.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const PEERS = resolve(dirname(fileURLToPath(import.meta.url)), '../../tests/peers');

export interface Pki {
  dir: string;
  ca: string;
}

/** A CA and a server certificate for 127.0.0.1, made once per file; the file removes `dir`. */
export function makePki(): Pki {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-pki-'));
  execFileSync('sh', [join(PEERS, 'make_test_pki.sh'), dir]);
  return { dir, ca: join(dir, 'ca.pem') };
}

export interface SmtpPeer {
  port: number;
  dir: string;
  /** The decoded messages received so far, oldest first. */
  mails(): { to: string; subject: string; body: string }[];
  stop(): Promise<void>;
}

export interface SmtpPeerOptions {
  refuseLogin?: boolean;
  /** The account it accepts: "studio" / "gizli" unless given. */
  user?: string;
  password?: string;
}

export function startSmtpPeer(pki: Pki, options: SmtpPeerOptions = {}): Promise<SmtpPeer> {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-mail-'));
  const args = [join(PEERS, 'smtp_peer.py'), '--cert', join(pki.dir, 'server-chain.pem'), '--key', join(pki.dir, 'server.key'),
    '--dir', dir, '--user', options.user ?? 'studio', '--password', options.password ?? 'gizli'];
  if (options.refuseLogin) args.push('--refuse-login');
  const proc: ChildProcess = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('smtp_peer did not start')), 10_000);
    proc.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = /READY starttls=(\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      done({
        port: Number(m[1]),
        dir,
        mails: () => readdirSync(dir).filter((f) => f.endsWith('.eml')).sort().map((f) =>
          JSON.parse(execFileSync('/usr/bin/python3', [join(PEERS, 'read_mail.py'), join(dir, f)], { encoding: 'utf8' }))),
        stop: async () => {
          if (proc.exitCode === null) {
            const exited = new Promise((r) => proc.once('exit', r));
            proc.kill('SIGTERM');
            await exited;
          }
          rmSync(dir, { recursive: true, force: true });
        },
      });
    });
    proc.on('exit', (code) => fail(new Error(`smtp_peer exited (${code})`)));
  });
}

/** The text of a QR code in a PNG screenshot, read by zbarimg; null when none is found. */
export function decodeQr(png: Buffer, scratch: string): string | null {
  const file = join(scratch, `qr-${Date.now()}-${Math.random().toString(36).slice(2)}.png`);
  writeFileSync(file, png);
  try {
    return execFileSync('zbarimg', ['--raw', '-q', '-Sbinary', file], { encoding: 'utf8' }).replace(/\n$/, '');
  } catch {
    return null;
  } finally {
    rmSync(file, { force: true });
  }
}

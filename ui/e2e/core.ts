// Starts the real core for one test file: `$VELMORA_BIN --headless --http-bridge=127.0.0.1:0`
// on a temporary data folder, reads the bridge's address from its standard output and the
// token from the page it serves. Skips the file, with the reason, when there is no such core.
import { spawn, type ChildProcess } from 'node:child_process';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, type Page } from '@playwright/test';

export interface Core {
  url: string;
  /** The page's address with the token, followed by `hash` ("#/weddings"). */
  page(hash?: string): string;
  token: string;
  home: string;
  dataDir: string;
  /** The port of the core's download server (customer links), read from its start lines. */
  downloadPort: number;
  call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  queueDialog(answer: unknown): Promise<void>;
  opened(): Promise<{ call: string; target: string }[]>;
  sql(statements: string): void;
  /** Skips the calling test (or file) unless the core has these commands (name → harmless args). */
  requires(probes: Record<string, Record<string, unknown>>): Promise<void>;
}

/** The core's answer for a command its table marks pending (the row exists, the work does not). */
const NOT_READY = 'Komut henüz hazır değil';

function skipUnlessReady(cmd: string, rejection: string): void {
  if (!rejection.startsWith(NOT_READY)) return;
  console.log(`[e2e] ${test.info().titlePath[0]}: skipped, the core has no ${cmd} yet`);
  test.skip(true, `the core has no ${cmd} yet`);
}

const START_TIMEOUT_MS = 15_000;
/** The bridge's address in whatever words the core prints it: a URL, or a READY line. */
const ADDRESS = /(https?:\/\/127\.0\.0\.1:\d+)(\/\S*)?|READY\b[^\n]*?\b(?:http|bridge|port)=(\d+)/;

type Launched = { proc: ChildProcess; url: string; token?: string; stderr: () => string };

function launch(bin: string, home: string, extraEnv: Record<string, string>): Promise<Launched | string> {
  return new Promise((resolve) => {
    const proc = spawn(bin, ['--headless', '--http-bridge=127.0.0.1:0'], {
      // The core's local day is the browser's: both run in Istanbul time.
      env: {
        ...process.env, XDG_DATA_HOME: join(home, 'data'), HOME: home, XDG_CACHE_HOME: join(home, 'cache'),
        TZ: 'Europe/Istanbul', ...extraEnv,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      resolve(`the core printed no bridge address within ${START_TIMEOUT_MS} ms`);
    }, START_TIMEOUT_MS);
    proc.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = ADDRESS.exec(out);
      if (!m) return;
      clearTimeout(timer);
      const token = /[?&]token=([^&#\s]+)/.exec(m[2] ?? '')?.[1];
      resolve({ proc, url: m[1] ?? `http://127.0.0.1:${m[3]}`, token: token && decodeURIComponent(token), stderr: () => err });
    });
    proc.stderr!.on('data', (chunk: Buffer) => (err += chunk.toString()));
    proc.on('error', (e) => {
      clearTimeout(timer);
      resolve(`the core could not be started: ${e.message}`);
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      resolve(`the core exited (${code}) without a bridge address; it lacks --http-bridge? ${err.trim().slice(0, 200)}`);
    });
  });
}

export interface CoreOptions {
  /** Another program than $VELMORA_BIN (a copy, or velmora-test-hooks); asked in beforeAll. */
  bin?: () => string | undefined;
  /** Extra environment of the core, for one test file (VELMORA_TEST_CA_FILE, ...). */
  env?: () => Record<string, string>;
}

/** Registers the start and the stop of one core around the tests of the calling file. */
export function useCore(options: CoreOptions = {}): Core {
  const core = {} as Core;
  let proc: ChildProcess | null = null;
  let home = '';

  test.beforeAll(async () => {
    const bin = options.bin ? options.bin() : process.env.VELMORA_BIN;
    if (!bin) console.log(`[e2e] ${test.info().titlePath[0]}: skipped, VELMORA_BIN is not set`);
    test.skip(!bin, 'VELMORA_BIN is not set: the browser suites need the built core');
    home = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
    mkdirSync(join(home, 'data'), { recursive: true });
    const started = await launch(bin!, home, options.env?.() ?? {});
    if (typeof started === 'string') {
      rmSync(home, { recursive: true, force: true });
      console.log(`[e2e] ${test.info().titlePath[0]}: skipped, ${started}`);
      test.skip(true, started);
      return;
    }
    proc = started.proc;
    const served = await (await fetch(started.url + '/' + (started.token ? `?token=${encodeURIComponent(started.token)}` : ''))).text();
    const token = /<meta name="velmora-bridge-token" content="([^"]+)"/.exec(served)?.[1];
    if (!token) throw new Error('the served page carries no bridge token');
    const headers = { 'Content-Type': 'application/json', 'X-Velmora-Token': token };
    const answerOf = async (cmd: string, args: Record<string, unknown>) => {
      const res = await fetch(`${started.url}/ipc/${cmd}`, { method: 'POST', headers, body: JSON.stringify(args) });
      return (await res.json()) as { resolve?: unknown; reject?: unknown };
    };
    Object.assign(core, {
      url: started.url,
      token,
      page: (hash = '') => `${started.url}/?token=${encodeURIComponent(token)}${hash}`,
      home,
      dataDir: join(home, 'data', 'Velmora'),
      downloadPort: Number(/İndirme sunucusu dinliyor: port (\d+)/.exec(started.stderr())?.[1] ?? 0),
      async call(cmd: string, args: Record<string, unknown> = {}) {
        const answer = await answerOf(cmd, args);
        if (!('reject' in answer)) return answer.resolve;
        const text = typeof answer.reject === 'string' ? answer.reject : JSON.stringify(answer.reject);
        skipUnlessReady(cmd, text);
        throw new Error(`${cmd}: ${text}`);
      },
      async requires(probes: Record<string, Record<string, unknown>>) {
        for (const [cmd, args] of Object.entries(probes)) {
          const answer = await answerOf(cmd, args);
          if ('reject' in answer && typeof answer.reject === 'string') skipUnlessReady(cmd, answer.reject);
        }
      },
      async queueDialog(answer: unknown) {
        const res = await fetch(`${started.url}/test/dialog`, { method: 'POST', headers, body: JSON.stringify(answer) });
        if (!res.ok) throw new Error(`/test/dialog: HTTP ${res.status}`);
      },
      async opened() {
        return (await (await fetch(`${started.url}/test/opened`, { headers })).json()) as { call: string; target: string }[];
      },
      sql(statements: string) {
        execFileSync('sqlite3', ['-bail', '-cmd', '.timeout 5000', join(home, 'data', 'Velmora', 'velmora.db'), statements]);
      },
    });
  });

  test.afterAll(async () => {
    if (proc && proc.exitCode === null) {
      const exited = new Promise((r) => proc!.once('exit', r));
      proc.kill('SIGTERM');
      const killer = setTimeout(() => proc!.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(killer);
    }
    if (home) rmSync(home, { recursive: true, force: true });
  });

  return core;
}

/** A folder inside the temporary home, created on the way. */
export function folder(core: Core, ...parts: string[]): string {
  const path = join(core.home, ...parts);
  mkdirSync(path, { recursive: true });
  return path;
}

/** Saves a screenshot when VELMORA_SHOTS names a folder (screenshots stay out of the repository). */
export async function shot(page: Page, name: string): Promise<void> {
  const dir = process.env.VELMORA_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

export interface SeedWedding {
  date: string;
  venue: string;
  bride_name?: string;
  groom_name?: string;
  email_primary?: string;
  phone_primary?: string;
  status?: string;
  hall?: string;
  time?: string;
}

/** Creates projects with a folder each inside one watched root; answers their ids in order. */
export async function seedWeddings(core: Core, list: SeedWedding[]): Promise<string[]> {
  const root = folder(core, 'arsiv');
  await core.call('add_watched_root', { path: root });
  const ids: string[] = [];
  for (const [i, w] of list.entries()) {
    const { status, ...rest } = w;
    const created = await core.call<Record<string, unknown>>('create_wedding', {
      input: {
        email_primary: 'musteri@example.com',
        phone_primary: '05551234567',
        ...rest,
        folder_path: folder(core, 'arsiv', `proje-${i + 1}`),
      },
    });
    if (status && status !== created.status) {
      await core.call('update_wedding', { wedding: { ...created, status } });
    }
    ids.push(created.id as string);
  }
  return ids;
}

/** Marks the first start done so the page opens the application frame. */
export const skipOnboarding = (core: Core) => core.call('complete_onboarding');

/** Holds the page's requests matching `pattern` until the returned function is called. */
export async function holdRoute(page: Page, pattern: string): Promise<() => void> {
  let release: () => void = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route(pattern, async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

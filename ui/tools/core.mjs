// Starts `velmora --headless --http-bridge=127.0.0.1:0` for a measuring script and resolves
// with the process and the page's address (with its token) once the core printed it.
import { spawn } from 'node:child_process';

export function startCore(bin, env) {
  const core = spawn(bin, ['--headless', '--http-bridge=127.0.0.1:0'], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let out = '';
    core.stdout.on('data', (d) => {
      out += d;
      const m = /https?:\/\/127\.0\.0\.1:\d+\S*/.exec(out);
      if (m) resolve({ core, url: m[0] });
    });
    core.on('exit', () => reject(new Error('the core exited: ' + out)));
  });
}

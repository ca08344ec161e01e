// A viewer program (tavlore-sample-viewer or tavlore-viewer) in a child
// process for the page's tests: loopback only, a port block of its own, a
// fresh config file and a known pairing code; its event lines read as they
// come, its stdin commands sent.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const Code = 'WEBRM-TEST2';

export class ViewerProcess {
  // Starts `program` with `args` and waits until its web remote is served.
  // Without a `portBase`, tries other port blocks when one is taken. `env`
  // adds to the environment; `folder` holds its home and config file (a
  // fresh one, removed at the end, unless given).
  static async start(program, { args = [], env = {}, folder, portBase } = {}) {
    for (let attempt = 0; ; attempt++) {
      const viewer = new ViewerProcess(program, args, env, folder, portBase);
      try {
        viewer.address = (await viewer.waitFor(/^web-remote (\S+)$/, 20000))[1];
        return viewer;
      } catch (error) {
        await viewer.stop();
        if (portBase || attempt === 5) throw error;
      }
    }
  }

  constructor(program, args, env, folder, portBase) {
    this.folder = folder ?? mkdtempSync(join(tmpdir(), 'tavlore-web-'));
    this.ownFolder = !folder;
    this.portBase = portBase ?? 42000 + 40 * Math.floor(Math.random() * 100);
    this.lines = [];
    this.waiters = [];
    this.child = spawn(program, args, {
      env: {
        ...process.env,
        TETHER_LOOPBACK_ONLY: '1',
        TETHER_PORT_BASE: String(this.portBase),
        TETHER_PASSWORD: Code,
        TETHER_CONFIG: join(this.folder, 'tether.conf'),
        HOME: this.folder,
        XDG_CONFIG_HOME: join(this.folder, 'config'),
        ...env,
      },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    createInterface({ input: this.child.stdout }).on('line', (line) => this.take(line));
    createInterface({ input: this.child.stderr }).on('line', (line) => this.take(`stderr: ${line}`));
  }

  take(line) {
    this.lines.push(line);
    for (const waiter of [...this.waiters]) waiter();
    if (line.startsWith('error web remote') || /stderr: .*(cannot|failed)/i.test(line))
      for (const waiter of [...this.waiters]) waiter(new Error(line));
  }

  // The first line from `from` on that matches `pattern`: its match.
  waitFor(pattern, limit = 10000, from = 0) {
    return new Promise((resolve, reject) => {
      const check = (failure) => {
        if (failure) return done(() => reject(failure));
        const index = this.lines.findIndex((line, i) => i >= from && pattern.test(line));
        if (index >= 0) done(() => resolve(this.lines[index].match(pattern)));
      };
      const timer = setTimeout(
        () => done(() => reject(new Error(`no line like ${pattern} within ${limit} ms; lines:\n${this.lines.join('\n')}`))),
        limit,
      );
      const done = (settle) => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== check);
        settle();
      };
      this.waiters.push(check);
      check();
    });
  }

  // Sends a stdin command and waits for the line it prints (or "ok <word>").
  async command(line, answer = new RegExp(`^ok ${line.split(' ')[0]}$`)) {
    const from = this.lines.length;
    this.child.stdin.write(line + '\n');
    return this.waitFor(answer, 10000, from);
  }

  async pairingLink() {
    return (await this.command('pairing-link', /^pairing-link (\S+)$/))[1];
  }

  async stop() {
    if (this.child.exitCode === null) {
      this.child.stdin.end('shutdown\n');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 10000);
      await this.exited;
      clearTimeout(timer);
    }
    if (this.ownFolder) rmSync(this.folder, { recursive: true, force: true });
  }
}

// A store for a Remote's identity, in memory.
export function memoryStore() {
  let kept = null;
  return {
    load: () => (kept ? { ...kept } : null),
    save: (identity) => (kept = { ...identity }),
  };
}

// Runs the page tests under node's test runner with as many test files at
// once as this process may use cores, and never fewer than two: a file spends
// part of its time starting its browser and waiting for it. Arguments go to
// the runner (default: every test file here).
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const files = Math.max(2, os.availableParallelism());
const args = process.argv.length > 2 ? process.argv.slice(2) : [path.dirname(fileURLToPath(import.meta.url))];
const runner = spawn(process.execPath, ['--test', `--test-concurrency=${files}`, ...args], { stdio: 'inherit' });
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => runner.kill(signal));
runner.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));

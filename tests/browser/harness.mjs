// A throwaway blog for the browser checks: its own database loaded with the
// demo content, its own site tree in a temp dir, the built server on a free
// loopback port, and a headless Chromium. Everything made here is removed
// again by stop(), and by an exit hook when a test run dies half-way.

import { spawn, spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, "../..");
export const artifactsDir = path.join(here, "artifacts");

export const phone = { name: "phone", width: 390, height: 844 };
export const desktop = { name: "desktop", width: 1440, height: 900 };

const chromiumArgs = [
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

function requireEnv(name) {
  const value = process.env[name];
  if (value === undefined || value === "") {
    throw new Error(`${name} is not set: source scripts/test-db-env.sh first`);
  }
  return value;
}

function dbSettings() {
  return {
    host: process.env.VELBROOK_TEST_DB_HOST || "127.0.0.1",
    port: requireEnv("VELBROOK_TEST_DB_PORT"),
    user: requireEnv("VELBROOK_TEST_DB_USER"),
    password: process.env.VELBROOK_TEST_DB_PASSWORD ?? "",
    // The test user may only create databases whose names begin with this.
    prefix: process.env.VELBROOK_TEST_DB_NAME || "velbrook_test",
  };
}

// The test password holds ":" and "@"; an option file passes it unchanged
// and keeps it off the command line.
function writeClientOptions(dir, db) {
  const quoted = db.password.replace(/\\/g, "\\\\").replace(/"/g, '\\"');
  const file = path.join(dir, "client.cnf");
  fs.writeFileSync(
    file,
    `[client]\nhost=${db.host}\nport=${db.port}\nuser=${db.user}\npassword="${quoted}"\nprotocol=TCP\n`,
    { mode: 0o600 },
  );
  return file;
}

function runSql(optionsFile, sql, database) {
  const args = [`--defaults-file=${optionsFile}`, "--batch", "--default-character-set=utf8mb4"];
  if (database) args.push(database);
  const result = spawnSync("mariadb", args, { input: sql, encoding: "utf8" });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    throw new Error(`mariadb failed (${result.status}): ${result.stderr.trim()}`);
  }
  return result.stdout;
}

// A free port below the kernel's ephemeral range (32768 and up), so that no
// outgoing connection can take it before the server binds it; random, so
// that test processes running at once rarely pick the same one.
export async function freePort() {
  for (let attempt = 0; attempt < 100; attempt++) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const free = await new Promise((resolve) => {
      const server = net.createServer();
      server.once("error", () => resolve(false));
      server.listen(port, "0.0.0.0", () => server.close(() => resolve(true)));
    });
    if (free) return port;
  }
  throw new Error("no free port below 32000");
}

// Whether process `pid` holds the listening socket of `port`. Answering on the
// port is not enough: another test's server may have taken it while this one
// failed to bind.
function listensOn(pid, port) {
  const rows = fs.readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1);
  const sockets = new Set();
  for (const row of rows) {
    const fields = row.trim().split(/\s+/);
    if (fields.length < 10 || fields[3] !== "0A") continue; // 0A: LISTEN
    if (parseInt(fields[1].split(":")[1], 16) === port) sockets.add(`socket:[${fields[9]}]`);
  }
  if (sockets.size === 0) return false;
  const fdDir = `/proc/${pid}/fd`;
  try {
    return fs.readdirSync(fdDir).some((fd) => {
      try {
        return sockets.has(fs.readlinkSync(path.join(fdDir, fd)));
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

async function waitForPort(port, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) return false;
    if (listensOn(child.pid, port)) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

function envFile(port, db, dbName, adminPassword) {
  return [
    `APP_PORT=${port}`,
    `DB_HOST=${db.host}`,
    `DB_PORT=${db.port}`,
    `DB_NAME=${dbName}`,
    `DB_USER=${db.user}`,
    `DB_PASSWORD=${db.password}`,
    // Any empty SMTP setting switches failure mail off.
    "SMTP_HOST=",
    "SMTP_PORT=",
    "SMTP_USER=",
    "SMTP_PASSWORD=",
    "ADMIN_EMAIL=",
    "SITE_DOMAIN=blog.test",
    "STATIC_VERSION=test",
    "GA_ENABLED=false",
    "ADMIN_USER=admin",
    `ADMIN_PASSWORD=${adminPassword}`,
    "",
  ].join("\n");
}

// Starts database, site tree, server and browser. The returned object's
// stop() undoes all of it and may be called more than once.
export async function startSite() {
  const binary = process.env.VELBROOK_BINARY || path.join(sourceDir, "build/velbrook");
  if (!fs.existsSync(binary)) throw new Error(`server binary not found: ${binary}`);
  const db = dbSettings();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "velbrook-browser-"));
  const dbName = `${db.prefix}_browser_${process.pid}`;
  const adminPassword = randomBytes(12).toString("hex");
  const site = { root, dbName, baseURL: "", adminUser: "admin", adminPassword, browser: null };

  let optionsFile = null;
  let child = null;
  let dbCreated = false;
  let stopped = false;

  // Synchronous on purpose: it must also work from the process "exit" hook.
  const cleanUp = () => {
    if (stopped) return;
    stopped = true;
    if (child && child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    if (dbCreated && optionsFile) {
      try {
        runSql(optionsFile, `DROP DATABASE IF EXISTS \`${dbName}\``);
      } catch (e) {
        console.error(`could not drop ${dbName}: ${e.message}`);
      }
    }
    fs.rmSync(root, { recursive: true, force: true });
  };
  // An interrupted run (Ctrl-C, a test timeout) must not leave a server or a
  // database behind either.
  const onSignal = (signal) => {
    cleanUp();
    process.exit(signal === "SIGINT" ? 130 : 143);
  };
  process.once("exit", cleanUp);
  process.once("SIGINT", onSignal);
  process.once("SIGTERM", onSignal);

  site.stop = async () => {
    if (site.browser) {
      await site.browser.close().catch(() => {});
      site.browser = null;
    }
    cleanUp();
    process.removeListener("exit", cleanUp);
    process.removeListener("SIGINT", onSignal);
    process.removeListener("SIGTERM", onSignal);
  };

  try {
    optionsFile = writeClientOptions(root, db);
    runSql(optionsFile, `DROP DATABASE IF EXISTS \`${dbName}\`; CREATE DATABASE \`${dbName}\` CHARACTER SET utf8mb4`);
    dbCreated = true;

    fs.mkdirSync(path.join(root, "cmd/app"), { recursive: true });
    fs.mkdirSync(path.join(root, "config"));
    fs.mkdirSync(path.join(root, "internal"));
    fs.symlinkSync(path.join(sourceDir, "internal/templates"), path.join(root, "internal/templates"));
    fs.symlinkSync(path.join(sourceDir, "web"), path.join(root, "web"));
    fs.symlinkSync(path.join(sourceDir, "db"), path.join(root, "db"));
    let port = await freePort();
    fs.writeFileSync(path.join(root, "config/.env"), envFile(port, db, dbName, adminPassword));
    // The tables come from the server's own migrations, then the demo content.
    const migrated = spawnSync(binary, ["migrate"], { cwd: path.join(root, "cmd/app"), encoding: "utf8" });
    if (migrated.status !== 0) throw new Error(`velbrook migrate failed: ${migrated.stderr}`);
    runSql(optionsFile, fs.readFileSync(path.join(sourceDir, "db/demo.sql"), "utf8"), dbName);

    // A port found free may still be taken before the server binds it (test
    // processes run at once): then another try.
    for (let attempt = 0; ; attempt++) {
      const out = fs.openSync(path.join(root, "server.out"), "w");
      const err = fs.openSync(path.join(root, "server.err"), "w");
      child = spawn(binary, [], { cwd: path.join(root, "cmd/app"), stdio: ["ignore", out, err] });
      fs.closeSync(out);
      fs.closeSync(err);
      if (await waitForPort(port, child, 15000)) break;
      const log = fs.readFileSync(path.join(root, "server.err"), "utf8");
      if (attempt === 4 || !log.includes("Address already in use")) {
        throw new Error(`server did not start on port ${port}: ${log.trim()}`);
      }
      port = await freePort();
      fs.writeFileSync(path.join(root, "config/.env"), envFile(port, db, dbName, adminPassword));
    }
    site.baseURL = `http://127.0.0.1:${port}`;

    site.browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      headless: true,
      args: chromiumArgs,
    });
    fs.mkdirSync(artifactsDir, { recursive: true });
    return site;
  } catch (e) {
    await site.stop();
    throw e;
  }
}

// Everything a reader should never see: script errors, broken loads, error
// answers other than the ones the test asked for, and requests to any host
// but our own server.
export function watchPage(page, { expectedErrorURLs = [] } = {}) {
  const problems = [];
  const requested = [];
  page.on("console", (msg) => {
    if (msg.type() !== "error") return;
    // Chromium reports every error answer on the console, the awaited ones too.
    const awaited = expectedErrorURLs.includes(msg.location().url) && msg.text().startsWith("Failed to load resource");
    if (!awaited) problems.push(`console error: ${msg.text()} (${msg.location().url})`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("request", (request) => requested.push(request.url()));
  page.on("requestfailed", (request) => {
    problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`);
  });
  page.on("response", (response) => {
    if (response.status() < 400) return;
    if (expectedErrorURLs.includes(response.url())) return;
    problems.push(`status ${response.status()}: ${response.url()}`);
  });
  return {
    problems,
    requested,
    foreignRequests() {
      return requested.filter((url) => {
        if (url.startsWith("data:") || url.startsWith("blob:") || url === "about:blank") return false;
        return new URL(url).hostname !== "127.0.0.1";
      });
    },
  };
}

export async function screenshot(page, name) {
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
}

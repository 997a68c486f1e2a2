// Every kind of page the server renders is valid HTML by the HTML checker's
// reading: public pages (light of JavaScript or not, they are what crawlers
// and screen readers parse) and the admin's forms.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { sourceDir, startSite } from "./harness.mjs";

const checker = path.join(sourceDir, "scripts/lint/node_modules/vnu-jar/build/dist/vnu.jar");

let site;
before(async () => {
  site = await startSite();
});
after(async () => {
  await site?.stop();
});

const publicPages = ["/", "/article/hello-world", "/article/razmetka", "/tag/go", "/search?q=go", "/no-such-page", "/article/no-such"];
const adminPages = ["/admin", "/admin/article/add", "/admin/article/edit/1", "/admin/tag", "/admin/tag/add", "/admin/metrics"];

const missing = new Set(["/no-such-page", "/article/no-such"]);

async function fetchPage(address, admin) {
  const headers = {};
  if (admin) headers.authorization = `Basic ${Buffer.from(`${site.adminUser}:${site.adminPassword}`).toString("base64")}`;
  const answer = await fetch(`${site.baseURL}${address}`, { headers });
  assert.equal(answer.status, missing.has(address) ? 404 : 200, address);
  assert.match(answer.headers.get("content-type") ?? "", /^text\/html/, `${address} is HTML`);
  return answer.text();
}

// An article in Markdown with everything the converter adds: a table of
// contents, heading anchors, aligned columns, a task list and a footnote.
const richArticle = [
  "## Сборка",
  "| Шаг | Время |\n|:--|--:|\n| make | 12 с |",
  "## Проверка",
  "- [x] тесты\n- [ ] отчёт",
  "## Итоги",
  "Всё сходится[^1].",
  "[^1]: Замеры в конце.",
].join("\n\n");

async function saveRichArticle() {
  const form = new URLSearchParams({
    title: "Разметка статьи",
    url: "razmetka",
    image: "/img/articles/a01.svg",
    text: richArticle,
    text_format: "markdown",
    preview_text: "Всё, что даёт Markdown.",
    is_active: "on",
    publish_time: "2024-02-01",
  });
  const answer = await fetch(`${site.baseURL}/admin/article/add`, {
    method: "POST",
    redirect: "manual",
    headers: {
      authorization: `Basic ${Buffer.from(`${site.adminUser}:${site.adminPassword}`).toString("base64")}`,
      origin: site.baseURL,
      "content-type": "application/x-www-form-urlencoded",
    },
    body: form,
  });
  assert.ok([302, 303].includes(answer.status), `the article was saved (${answer.status})`);
}

test("every page kind passes the HTML checker", async () => {
  await saveRichArticle();
  const rich = await fetchPage("/article/razmetka", false);
  for (const part of ['<nav class="contents"', 'id="proverka"', 'class="align-right"', 'type="checkbox"', "footnotes"]) {
    assert.ok(rich.includes(part), `the Markdown article has ${part}`);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velbrook-markup-"));
  try {
    const files = [];
    for (const [pages, admin] of [
      [publicPages, false],
      [adminPages, true],
    ]) {
      for (const address of pages) {
        const file = path.join(dir, `${files.length}.html`);
        fs.writeFileSync(file, await fetchPage(address, admin));
        files.push({ file, address });
      }
    }
    const run = spawnSync("java", ["-jar", checker, "--format", "json", "--errors-only", ...files.map((f) => f.file)], {
      encoding: "utf8",
    });
    assert.equal(run.error, undefined, `the checker ran: ${run.error}`);
    const messages = JSON.parse(run.stderr || '{"messages":[]}').messages;
    const named = messages.map((m) => {
      const page = files.find((f) => m.url?.endsWith(path.basename(f.file)));
      return `${page?.address ?? m.url}:${m.lastLine}: ${m.message}`;
    });
    assert.deepEqual(named, []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

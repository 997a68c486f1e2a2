// The owner's side: logging in, the article and tag lists, changing tags
// through the forms and seeing the public pages follow, and the live
// metrics page. The cases run in order and share one database.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { desktop, phone, screenshot, startSite, watchPage } from "./harness.mjs";

let site;
before(async () => {
  site = await startSite();
});
after(async () => {
  await site?.stop();
});

async function adminPage(viewport = desktop, { expectedErrorURLs = [] } = {}) {
  const context = await site.browser.newContext({
    viewport: { width: viewport.width, height: viewport.height },
    httpCredentials: { username: site.adminUser, password: site.adminPassword, send: "always" },
  });
  // Admin pages forbid inline scripts and styles; whatever the policy blocks
  // is recorded where the tests can read it.
  await context.addInitScript(() => {
    window.policyViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      window.policyViolations.push(`${e.violatedDirective}: ${e.blockedURI || "inline"}`);
    });
  });
  const page = await context.newPage();
  return { context, page, watch: watchPage(page, { expectedErrorURLs }) };
}

async function assertPolicyHeld(page, response) {
  const headers = response.headers();
  assert.match(headers["content-security-policy"] ?? "", /script-src 'self'; style-src 'self'/);
  assert.match(headers["content-security-policy"] ?? "", /frame-ancestors 'none'/);
  assert.equal(headers["x-frame-options"], "DENY");
  assert.deepEqual(await page.evaluate(() => window.policyViolations), [], "content security policy violations");
}

async function readerPage() {
  const context = await site.browser.newContext({ viewport: { width: desktop.width, height: desktop.height } });
  const page = await context.newPage();
  return { context, page, watch: watchPage(page) };
}

async function tagRows(page) {
  return page.locator(".data-table tbody tr").evaluateAll((rows) =>
    rows.map((row) => ({
      tag: row.querySelector(".data-table__title").textContent.trim(),
      path: row.querySelector(".data-table__path").textContent.trim(),
    })),
  );
}

async function sidebarTags(page) {
  // Each link starts with a word only screen readers and crawlers get ("Тег ").
  return (await page.locator(".sidebar .tag-list__link").allTextContents()).map((t) => t.trim().replace(/^Тег /, ""));
}

async function assertNoHorizontalOverflow(page) {
  const widths = await page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth,
    inner: window.innerWidth,
  }));
  assert.ok(widths.scroll <= widths.inner, `page is ${widths.scroll}px wide in a ${widths.inner}px window`);
}

describe("admin area", () => {
  test("without a login the admin area asks for one", async () => {
    // A page would only show the browser's login prompt, which headless
    // Chromium cancels; the bare answer says more.
    const { context } = await readerPage();
    try {
      const response = await context.request.get(`${site.baseURL}/admin`);
      assert.equal(response.status(), 401);
      assert.match(response.headers()["www-authenticate"] ?? "", /^Basic realm="?Restricted"?/i);
    } finally {
      await context.close();
    }
  });

  for (const viewport of [desktop, phone]) {
    test(`article list at ${viewport.name} width shows every article, the draft marked`, async () => {
      const { context, page, watch } = await adminPage(viewport);
      try {
        const response = await page.goto(`${site.baseURL}/admin`);
        assert.equal(response.status(), 200);
        assert.equal((await page.locator("h1").textContent()).trim(), "Статьи");
        const titles = (await page.locator(".data-table .data-table__title").allTextContents()).map((t) => t.trim());
        assert.equal(titles.length, 12);
        assert.equal(titles[0], "Почему мой блог работает на одном маленьком сервере");
        assert.equal(titles.at(-1), "Здравствуй, блог");
        const draft = titles.indexOf("Первый взгляд на Rust (черновик)");
        assert.ok(draft > 0, "the draft is listed");
        const marks = await page.locator(".data-table tbody tr").evaluateAll((rows) =>
          rows.map((row) => row.querySelector(".status-badge--draft")?.textContent.trim() ?? ""),
        );
        assert.deepEqual(marks, titles.map((_, i) => (i === draft ? "черновик" : "")));
        await page.getByRole("link", { name: "Новая статья" }).waitFor();
        await screenshot(page, `admin-articles-${viewport.name}`);
        if (viewport === phone) await assertNoHorizontalOverflow(page);
        await assertPolicyHeld(page, response);
        assert.deepEqual(watch.problems, []);
      } finally {
        await context.close();
      }
    });

    test(`tag list at ${viewport.name} width shows every tag`, async () => {
      const { context, page, watch } = await adminPage(viewport);
      try {
        const response = await page.goto(`${site.baseURL}/admin/tag`);
        assert.equal(response.status(), 200);
        assert.equal((await page.locator("h1").textContent()).trim(), "Теги");
        const rows = await tagRows(page);
        assert.equal(rows.length, 8);
        assert.deepEqual(rows.find((r) => r.tag === "Черновики"), { tag: "Черновики", path: "/tag/drafts" });
        await screenshot(page, `admin-tags-${viewport.name}`);
        if (viewport === phone) await assertNoHorizontalOverflow(page);
        await assertPolicyHeld(page, response);
        assert.deepEqual(watch.problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test("a tag added through the form is listed", async () => {
    const { context, page, watch } = await adminPage();
    try {
      await page.goto(`${site.baseURL}/admin/tag`);
      await page.getByRole("link", { name: "Добавить тег" }).click();
      await page.waitForURL(`${site.baseURL}/admin/tag/add`);
      assert.equal((await page.locator("h1").textContent()).trim(), "Добавление тега");
      await page.fill("#f-tag", "Сети");
      await page.fill("#f-url", "networks");
      await screenshot(page, "admin-tag-add-filled");
      await Promise.all([page.waitForURL(`${site.baseURL}/admin/tag`), page.click("button[type=submit]")]);
      assert.equal((await page.getByRole("status").textContent()).trim(), "Тег добавлен.");
      const rows = await tagRows(page);
      assert.equal(rows.length, 9);
      assert.deepEqual(rows.find((r) => r.tag === "Сети"), { tag: "Сети", path: "/tag/networks" });
      await screenshot(page, "admin-tags-after-add");
      assert.deepEqual(watch.problems, []);
    } finally {
      await context.close();
    }
  });

  test("a form with empty fields is shown again with the messages", async () => {
    const { context, page, watch } = await adminPage();
    try {
      await page.goto(`${site.baseURL}/admin/tag/add`);
      // The browser already knows the rules: an empty required field stops the post.
      let posted = false;
      page.on("request", (r) => { if (r.method() === "POST") posted = true; });
      await page.click("button[type=submit]");
      assert.equal(await page.locator("#f-tag").evaluate((input) => input.validity.valueMissing), true);
      assert.equal(await page.locator("#f-tag").getAttribute("maxlength"), "255");
      assert.equal(posted, false);
      // The server checks them all the same.
      await page.locator("form.form").evaluate((form) => { form.noValidate = true; });
      const [response] = await Promise.all([
        page.waitForResponse((r) => r.request().method() === "POST"),
        page.click("button[type=submit]"),
      ]);
      assert.equal(response.status(), 200);
      assert.equal(page.url(), `${site.baseURL}/admin/tag/add`);
      assert.equal((await page.locator("#f-tag-error").textContent()).trim(), "Tag обязательное поле");
      assert.equal((await page.locator("#f-url-error").textContent()).trim(), "URL обязательное поле");
      assert.equal(await page.evaluate(() => document.activeElement?.id), "f-tag", "the first field with a message has the focus");
      await screenshot(page, "admin-tag-add-errors");
      await assertPolicyHeld(page, response);
      assert.deepEqual(watch.problems, []);
    } finally {
      await context.close();
    }
  });

  test("renaming a used tag shows the new name on the public pages at once", async () => {
    // Build and cache the public pages first, so that only emptying the
    // cache can make them show the new name.
    const reader = await readerPage();
    try {
      await reader.page.goto(`${site.baseURL}/article/hello-world`);
      assert.ok((await sidebarTags(reader.page)).includes("Заметки"));
      await reader.page.goto(`${site.baseURL}/tag/notes`);
      assert.equal((await reader.page.locator("h1.page-title").innerHTML()).trim(), "Тег<br>Заметки");

      const { context, page, watch } = await adminPage();
      try {
        await page.goto(`${site.baseURL}/admin/tag`);
        await page.locator(".data-table tbody tr", { hasText: "Заметки" }).getByRole("link", { name: "Изменить" }).click();
        await page.waitForURL(/\/admin\/tag\/edit\/\d+$/);
        assert.equal((await page.locator("h1").textContent()).trim(), "Редактирование тега");
        assert.equal(await page.inputValue("#f-tag"), "Заметки");
        assert.equal(await page.inputValue("#f-url"), "notes");
        await page.fill("#f-tag", "Записки");
        await Promise.all([page.waitForURL(`${site.baseURL}/admin/tag`), page.click("button[type=submit]")]);
        assert.equal((await page.getByRole("status").textContent()).trim(), "Тег сохранён.");
        const rows = await tagRows(page);
        assert.deepEqual(rows.find((r) => r.path === "/tag/notes"), { tag: "Записки", path: "/tag/notes" });
        assert.deepEqual(watch.problems, []);
      } finally {
        await context.close();
      }

      await reader.page.goto(`${site.baseURL}/article/hello-world`);
      const tags = await sidebarTags(reader.page);
      assert.ok(tags.includes("Записки"), `sidebar tags: ${tags.join(", ")}`);
      assert.ok(!tags.includes("Заметки"), `sidebar tags: ${tags.join(", ")}`);
      await screenshot(reader.page, "article-after-tag-rename");
      await reader.page.goto(`${site.baseURL}/tag/notes`);
      assert.equal((await reader.page.locator("h1.page-title").innerHTML()).trim(), "Тег<br>Записки");
      assert.deepEqual(reader.watch.problems, []);
    } finally {
      await reader.context.close();
    }
  });

  test("metrics page charts new figures as they arrive", async () => {
    const { context, page, watch } = await adminPage(desktop);
    try {
      const polls = [];
      page.on("response", (r) => {
        if (r.url() === `${site.baseURL}/admin/metrics` && r.request().headers()["accept"] === "application/json") {
          polls.push(r.status());
        }
      });
      const response = await page.goto(`${site.baseURL}/admin/metrics`);
      assert.equal(response.status(), 200);
      assert.equal((await page.locator("h1").textContent()).trim(), "Метрики сервера");

      const chartIds = ["cpu", "ram", "rtt", "conns"];
      // Inside the admin layout, its own section marked.
      assert.equal(await page.locator(".admin-nav__link[aria-current=true]").textContent(), "Метрики");
      // Each chart shows its current figures next to it once the first answer is in.
      await page.waitForFunction(
        (ids) => ids.every((id) => [...document.querySelectorAll(`#${id} .figures .value`)].every((v) => v.textContent !== "–")),
        chartIds,
        { timeout: 10000 },
      );
      const snapshot = () =>
        page.evaluate((ids) => {
          const charts = {};
          for (const id of ids) {
            const section = document.getElementById(id);
            charts[id] = {
              images: [...section.querySelectorAll("canvas")].map((c) => c.toDataURL()),
              figures: [...section.querySelectorAll(".figures .value")].map((v) => v.textContent),
            };
          }
          return { charts, status: document.getElementById("status").textContent };
        }, chartIds);

      const first = await snapshot();
      assert.match(first.status, /^Загрузка системы: \d+,\d\d · обновлено \d\d:\d\d:\d\d$/);
      // Process, host in use, host total; each on a canvas of its own scale.
      assert.equal(first.charts.ram.figures.length, 3);
      for (const figure of first.charts.ram.figures) assert.match(figure, /^\d+,\d (Б|КБ|МБ|ГБ|ТБ)$/);
      assert.match(first.charts.cpu.figures[0], /^\d+,\d %$/);
      assert.match(first.charts.rtt.figures[0], /^\d+,\d мс$/);
      assert.equal(first.charts.cpu.images.length, 2);
      const pollsBefore = polls.length;
      await screenshot(page, "admin-metrics-first");

      await page.waitForTimeout(7000);
      const later = await snapshot();
      assert.ok(polls.length - pollsBefore >= 2, `polls in 7 s: ${polls.length - pollsBefore}`);
      assert.ok(polls.every((s) => s === 200), `poll statuses: ${polls.join(", ")}`);
      // Every new point lengthens each line, so every canvas is drawn anew.
      for (const id of chartIds) {
        later.charts[id].images.forEach((image, i) => {
          assert.notEqual(image, first.charts[id].images[i], `chart ${id}/${i} did not change`);
        });
      }
      assert.notEqual(later.status, first.status);
      await screenshot(page, "admin-metrics-later");
      await assertPolicyHeld(page, response);
      assert.deepEqual(watch.problems, []);
      assert.deepEqual(watch.foreignRequests(), [], "requests to other hosts");
    } finally {
      await context.close();
    }
  });

  // The admin follows the reader's dark mode, as the public site does.
  for (const viewport of [phone, desktop]) {
    test(`dark mode at ${viewport.name} width: lists, form and metrics`, async () => {
      const context = await site.browser.newContext({
        viewport: { width: viewport.width, height: viewport.height },
        colorScheme: "dark",
        httpCredentials: { username: site.adminUser, password: site.adminPassword, send: "always" },
      });
      const page = await context.newPage();
      const watch = watchPage(page);
      try {
        const luminance = (selector, property) =>
          page.locator(selector).first().evaluate((el, prop) => {
            const [r, g, b] = getComputedStyle(el)[prop].match(/\d+(\.\d+)?/g).map(Number);
            return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
          }, property);
        await page.goto(`${site.baseURL}/admin/tag`);
        assert.ok((await luminance("body", "backgroundColor")) < 0.15, "dark page");
        assert.ok((await luminance("body", "color")) > 0.8, "light text");
        assert.ok((await luminance(".table-wrap", "backgroundColor")) < 0.2, "dark table");
        await screenshot(page, `admin-dark-tags-${viewport.name}`);

        await page.goto(`${site.baseURL}/admin/article/edit/1`);
        assert.ok((await luminance(".field__input", "backgroundColor")) < 0.2, "dark fields");
        const bar = await page.locator(".form__actions--sticky").evaluate((el) => getComputedStyle(el).backgroundColor);
        assert.doesNotMatch(bar, /rgba\(/, `the save bar is opaque: ${bar}`);
        await screenshot(page, `admin-dark-article-form-${viewport.name}`);

        await page.goto(`${site.baseURL}/admin/metrics`);
        await page.waitForFunction(() => [...document.querySelectorAll(".figures .value")].every((v) => v.textContent !== "–"), null, { timeout: 10000 });
        assert.ok((await luminance(".metrics-card", "backgroundColor")) < 0.2, "dark cards");
        await page.waitForTimeout(3500);
        await screenshot(page, `admin-dark-metrics-${viewport.name}`);
        if (viewport === phone) await assertNoHorizontalOverflow(page);
        assert.deepEqual(watch.problems, []);
      } finally {
        await context.close();
      }
    });
  }

  test("light metrics page at phone width fits and keeps its navigation", async () => {
    const { context, page, watch } = await adminPage(phone);
    try {
      await page.goto(`${site.baseURL}/admin/metrics`);
      await page.waitForFunction(() => [...document.querySelectorAll(".figures .value")].every((v) => v.textContent !== "–"), null, { timeout: 10000 });
      await page.waitForTimeout(3500);
      assert.ok(await page.locator(".admin-nav").isVisible());
      await assertNoHorizontalOverflow(page);
      await screenshot(page, "admin-metrics-phone");
      assert.deepEqual(watch.problems, []);
    } finally {
      await context.close();
    }
  });
});

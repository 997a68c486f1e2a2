// The owner writes an article in the browser: a draft with a cover address,
// its preview, publishing it, seeing it on the public pages at once, editing
// it, taking it off the site again and deleting it. The steps run in order
// over one database.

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

const title = "Заметки о миграциях";
const url = "заметки-о-миграциях";
const publicPath = `/article/${encodeURIComponent(url)}`;
let editPath = "";

async function ownerPage(viewport = desktop, options = {}) {
  const context = await site.browser.newContext({
    viewport: { width: viewport.width, height: viewport.height },
    httpCredentials: { username: site.adminUser, password: site.adminPassword, send: "always" },
  });
  const page = await context.newPage();
  return { context, page, watch: watchPage(page, options) };
}

// What went wrong on the page, less the requests a browser drops when the
// page they belong to is left for the next one (a favicon still on its way).
function problems(watch) {
  return watch.problems.filter((p) => !p.endsWith("(net::ERR_ABORTED)"));
}

async function readerStatus(path) {
  const context = await site.browser.newContext();
  try {
    const response = await context.request.get(`${site.baseURL}${path}`);
    return { status: response.status(), body: await response.text() };
  } finally {
    await context.close();
  }
}

// Saves and waits for the page it leads to, pictures included: leaving a
// page still loading would abort its requests.
async function save(page, expectedURL) {
  await Promise.all([page.waitForURL(expectedURL), page.getByRole("button", { name: "Сохранить" }).click()]);
  await page.waitForLoadState("load");
}

describe("writing an article", () => {
  test("a refused form keeps the text and puts the focus on the first message", async () => {
    const { context, page, watch } = await ownerPage(phone);
    try {
      await page.goto(`${site.baseURL}/admin`);
      await Promise.all([page.waitForURL(`${site.baseURL}/admin/article/add`), page.getByRole("link", { name: "Новая статья" }).click()]);
      assert.equal((await page.locator("h1").textContent()).trim(), "Добавление статьи");
      assert.match(await page.inputValue("#f-publish"), /^\d{4}-\d{2}-\d{2}$/, "today's date");
      assert.equal(await page.isChecked("input[type=checkbox][name=is_active]"), false, "not published");
      // The browser's own checks would stop this post: the server's must hold as well.
      await page.evaluate(() => document.querySelector("form.form--article").setAttribute("novalidate", ""));
      await page.fill("#f-title", title);
      await page.fill("#f-url", "с пробелом");
      await page.fill("#f-text", "<p>Черновик текста</p>");
      const [response] = await Promise.all([
        page.waitForResponse((r) => r.request().method() === "POST"),
        page.getByRole("button", { name: "Сохранить" }).click(),
      ]);
      assert.equal(response.status(), 200);
      await page.waitForLoadState();
      assert.match(await page.locator("#f-url-error").textContent(), /^URL может содержать только буквы/);
      assert.equal(await page.evaluate(() => document.activeElement?.id), "f-url");
      assert.equal(await page.inputValue("#f-text"), "<p>Черновик текста</p>", "nothing typed is lost");
      await screenshot(page, "article-add-refused-phone");
      assert.deepEqual(problems(watch), []);
    } finally {
      await context.close();
    }
  });

  test("a new draft is stored with its cover and can be previewed", async () => {
    const { context, page, watch } = await ownerPage();
    try {
      await page.goto(`${site.baseURL}/admin/article/add`);
      await page.fill("#f-title", title);
      await page.fill("#f-url", url);
      await page.fill("#f-preview", "Как таблицы блога меняются без потерь.");
      await page.fill("#f-text", "<p>Каждая миграция применяется один раз.</p>");
      await page.fill("#f-image", "/img/articles/a03.svg");
      await page.locator("label.check", { hasText: "Базы данных" }).locator("input").check();
      await save(page, /\/admin\/article\/edit\/\d+\?saved$/);
      editPath = new URL(page.url()).pathname;
      assert.equal((await page.locator(".alert--success").textContent()).trim(), "Статья сохранена.");
      assert.equal(await page.inputValue("#f-title"), title);
      assert.equal(await page.isChecked("input[type=checkbox][name=is_active]"), false);
      assert.ok(await page.locator("label.check", { hasText: "Базы данных" }).locator("input").isChecked());
      await screenshot(page, "article-draft-saved");

      assert.equal((await readerStatus(publicPath)).status, 404, "a draft is not on the site");
      const id = editPath.split("/").at(-1);
      await page.goto(`${site.baseURL}/admin/article/preview/${id}`);
      assert.ok((await page.locator("body").textContent()).includes("Каждая миграция применяется один раз."));
      assert.ok(await page.locator(`img[src^="/img/articles/a03.svg"]`).count() > 0, "the cover is shown");
      await screenshot(page, "article-draft-preview");
      assert.deepEqual(problems(watch), []);
    } finally {
      await context.close();
    }
  });

  test("publishing shows it on the public pages at once; an edit follows at once", async () => {
    // The main page is cached before: only emptying the cache can show the article.
    assert.ok(!(await readerStatus("/")).body.includes(title));
    const { context, page, watch } = await ownerPage();
    try {
      await page.goto(`${site.baseURL}${editPath}`);
      await page.locator("input[type=checkbox][name=is_active]").check();
      await save(page, `${site.baseURL}${editPath}?saved`);
      assert.ok((await readerStatus("/")).body.includes(title));
      const article = await readerStatus(publicPath);
      assert.equal(article.status, 200);
      assert.ok(article.body.includes("Каждая миграция применяется один раз."));
      assert.ok((await readerStatus("/tag/databases")).body.includes(title));

      await page.fill("#f-title", `${title}, дополненные`);
      await page.fill("#f-text", "<p>Каждая миграция применяется один раз, по порядку имён.</p>");
      await save(page, `${site.baseURL}${editPath}?saved`);
      const edited = await readerStatus(publicPath);
      assert.ok(edited.body.includes("по порядку имён"));
      assert.ok(edited.body.includes(`${title}, дополненные`));
      await page.goto(`${site.baseURL}${publicPath}`);
      await screenshot(page, "article-published");
      assert.deepEqual(problems(watch), []);
    } finally {
      await context.close();
    }
  });

  test("unpublishing takes it off the site, deleting removes it", async () => {
    const { context, page, watch } = await ownerPage();
    try {
      await page.goto(`${site.baseURL}${editPath}`);
      await page.locator("input[type=checkbox][name=is_active]").uncheck();
      await save(page, `${site.baseURL}${editPath}?saved`);
      assert.equal((await readerStatus(publicPath)).status, 404);
      assert.ok(!(await readerStatus("/")).body.includes(title));

      await page.goto(`${site.baseURL}/admin`);
      const row = page.locator(".data-table tbody tr", { hasText: title });
      assert.equal((await row.locator(".status-badge--draft").textContent()).trim(), "черновик");
      await row.getByRole("link", { name: "Удалить" }).click();
      await page.waitForURL(/\/admin\/article\/delete\/\d+$/);
      assert.match(await page.locator(".confirm__question").textContent(), /^Удалить статью «Заметки о миграциях/);
      await screenshot(page, "article-delete-confirm");
      await Promise.all([page.waitForURL(`${site.baseURL}/admin?deleted`), page.getByRole("button", { name: "Удалить" }).click()]);
      assert.equal((await page.locator(".alert--success").textContent()).trim(), "Статья удалена.");
      const titles = (await page.locator(".data-table .data-table__title").allTextContents()).map((t) => t.trim());
      assert.ok(!titles.some((t) => t.startsWith(title)));
      assert.equal(titles.length, 12);
      assert.equal((await readerStatus(publicPath)).status, 404);
      const again = await page.goto(`${site.baseURL}${editPath}`);
      assert.equal(again.status(), 404);
      assert.deepEqual(
        problems(watch).filter((p) => !p.includes(`${editPath}`)),
        [],
        "nothing but the awaited 404",
      );
    } finally {
      await context.close();
    }
  });
});

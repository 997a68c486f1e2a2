// The owner writes an article in the browser: a draft with a cover address,
// its preview, publishing it, seeing it on the public pages at once, editing
// it, taking it off the site again and deleting it. The steps run in order
// over one database.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { deflateSync } from "node:zlib";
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

// A real PNG of width x height in one colour, made here so the test needs no file.
function png(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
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

  test("an uploaded cover replaces the typed address and shows on the public page", async () => {
    const { context, page, watch } = await ownerPage(phone);
    try {
      await page.goto(`${site.baseURL}${editPath}`);
      // A picture is told by its bytes: an SVG is refused whatever it is called.
      await page.setInputFiles("#f-cover", {
        name: "обложка.png",
        mimeType: "image/png",
        buffer: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>'),
      });
      await Promise.all([
        page.waitForResponse((r) => r.request().method() === "POST"),
        page.getByRole("button", { name: "Сохранить" }).click(),
      ]);
      await page.waitForLoadState("load");
      assert.equal(
        (await page.locator("#f-image-error").textContent()).trim(),
        "Image должен быть изображением JPEG, PNG, WebP или GIF",
      );
      assert.equal(await page.evaluate(() => document.activeElement?.id), "f-image");
      await screenshot(page, "article-cover-refused-phone");

      await page.setInputFiles("#f-cover", { name: "cover.svg", mimeType: "image/svg+xml", buffer: png(1200, 630, [40, 120, 200]) });
      await save(page, `${site.baseURL}${editPath}?saved`);
      const image = await page.inputValue("#f-image");
      assert.match(image, /^\/media\/[0-9a-f]{32}\.png$/);
      await page.locator("img.form__preview").evaluate((img) => img.decode());
      assert.equal(await page.locator("img.form__preview").evaluate((img) => img.naturalWidth), 1200);
      await screenshot(page, "article-cover-uploaded-phone");

      await page.setViewportSize({ width: desktop.width, height: desktop.height });
      await page.goto(`${site.baseURL}${publicPath}`);
      const cover = page.locator(`img[src^="${image}"], picture source[srcset*="${image.slice(7, 39)}"]`).first();
      assert.ok((await cover.count()) > 0, "the public page shows the uploaded cover");
      const shown = page.locator(`img[src*="${image.slice(7, 39)}"]`).first();
      await shown.evaluate((img) => img.decode());
      assert.ok((await shown.evaluate((img) => img.naturalWidth)) > 0, "the cover loads");
      await screenshot(page, "article-cover-public-desktop");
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

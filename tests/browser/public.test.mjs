// What a reader sees on the public pages, at phone and desktop widths, with
// the demo content loaded.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { desktop, phone, screenshot, startSite, watchPage } from "./harness.mjs";

const siteTitle = "Мерцалинка";

// Every published demo article, newest first, with its long Russian date.
// The draft (id 11) must never show up; article 12 has no picture.
const published = [
  { url: "notes-small-server", title: "Почему мой блог работает на одном маленьком сервере", date: "8 марта 2026", image: false },
  { url: "linux-terminal-tools", title: "Маленькие утилиты терминала, без которых я не работаю", date: "12 января 2026", image: true },
  { url: "db-indexes", title: "Индексы: три ошибки, которые я совершал", date: "21 сентября 2025", image: true },
  { url: "cpp-coroutines-asio", title: "Корутины C++20 и сетевой код", date: "3 мая 2025", image: true },
  { url: "go-generics-practice", title: "Обобщения в Go на практике", date: "14 февраля 2025", image: true },
  { url: "notes-reading-2024", title: "Что я прочитал в 2024 году", date: "30 декабря 2024", image: true },
  { url: "linux-systemd-timers", title: "Таймеры systemd вместо cron", date: "27 октября 2024", image: true },
  { url: "mariadb-utf8mb4", title: "utf8mb4 в MariaDB и почему utf8 — не то", date: "8 июля 2024", image: true },
  { url: "cpp-expected", title: "std::expected: ошибки как значения в C++23", date: "19 мая 2024", image: true },
  { url: "go-context", title: "Контекст в Go: отмена без боли", date: "2 марта 2024", image: true },
  { url: "hello-world", title: "Здравствуй, блог", date: "15 января 2024", image: true },
];
const byURL = (url) => published.find((a) => a.url === url);

// Tags that at least one published article carries; "Черновики" only marks the draft.
const usedTags = ["Go", "C++", "Базы данных", "Linux", "Заметки", "Веб", "Инструменты"];

let site;
before(async () => {
  site = await startSite();
});
after(async () => {
  await site?.stop();
});

async function openPage(viewport, path, { expectStatus = 200 } = {}) {
  const context = await site.browser.newContext({ viewport: { width: viewport.width, height: viewport.height } });
  const page = await context.newPage();
  const url = site.baseURL + path;
  const watch = watchPage(page, { expectedErrorURLs: expectStatus >= 400 ? [url] : [] });
  const response = await page.goto(url, { waitUntil: "load" });
  assert.equal(response.status(), expectStatus, `status of ${path}`);
  return { context, page, watch };
}

// Lazy pictures load only near the viewport: walk to each one, then demand
// that every picture on the page really decoded.
async function assertImagesLoaded(page) {
  const images = page.locator("img");
  const count = await images.count();
  for (let i = 0; i < count; i++) await images.nth(i).scrollIntoViewIfNeeded();
  await page.waitForFunction(() => [...document.images].every((img) => img.complete), null, { timeout: 10000 });
  const broken = await page.evaluate(() =>
    [...document.images].filter((img) => img.naturalWidth === 0).map((img) => img.currentSrc || img.src),
  );
  assert.deepEqual(broken, [], "pictures that did not load");
  await page.evaluate(() => window.scrollTo(0, 0));
}

async function assertCleanPage(page, watch, viewport) {
  if (viewport === phone) {
    const widths = await page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      inner: window.innerWidth,
    }));
    assert.ok(widths.scroll <= widths.inner, `page is ${widths.scroll}px wide in a ${widths.inner}px window`);
  }
  assert.deepEqual(watch.problems, []);
  assert.deepEqual(watch.foreignRequests(), [], "requests to other hosts");
}

async function cardsOf(page) {
  return page.locator("article.card").evaluateAll((cards) =>
    cards.map((card) => {
      const img = card.querySelector("img.card__img");
      return {
        title: card.querySelector(".card__title")?.textContent.trim(),
        href: card.querySelector("a.card__link")?.getAttribute("href"),
        date: card.querySelector(".card__date")?.textContent.trim(),
        alt: img ? img.getAttribute("alt") : null,
      };
    }),
  );
}

function expectedCards(articles) {
  return articles.map((a) => ({
    title: a.title,
    href: `/article/${a.url}`,
    date: a.date,
    alt: a.image ? a.title : null,
  }));
}

for (const viewport of [phone, desktop]) {
  describe(`public pages at ${viewport.name} width (${viewport.width}px)`, () => {
    test("main page lists every published article, newest first", async () => {
      const { context, page, watch } = await openPage(viewport, "/");
      try {
        assert.equal(await page.title(), siteTitle);
        assert.equal((await page.locator(".brand__name").textContent()).trim(), siteTitle);
        assert.equal((await page.locator("h1.page-title").textContent()).trim(), "Список статей");
        assert.deepEqual(await cardsOf(page), expectedCards(published));
        await assertImagesLoaded(page);
        await screenshot(page, `main-${viewport.name}`);
        await assertCleanPage(page, watch, viewport);
      } finally {
        await context.close();
      }
    });

    test("article page shows the article and the sidebar", async () => {
      const article = byURL("cpp-expected");
      const { context, page, watch } = await openPage(viewport, `/article/${article.url}`);
      try {
        assert.equal(await page.title(), `${article.title} — ${siteTitle}`);
        const heading = page.locator("article.post h1");
        assert.equal(await heading.count(), 1);
        // The kicker line is styled in capitals, so compare the markup, not the rendered text.
        assert.equal((await heading.innerHTML()).trim(), `Статья<br>${article.title}`);
        const date = page.locator(".post__meta time");
        assert.equal((await date.textContent()).trim(), article.date);
        assert.equal(await date.getAttribute("datetime"), "2024-05-19T11:45:00Z");
        assert.match(await page.locator(".post__reading").textContent(), /^\d+ минут[аы]? чтения$/);
        const tagName = (t) => t.trim().replace(/^Тег /, "");
        assert.deepEqual((await page.locator(".post__tags .tag-list__link").allTextContents()).map(tagName), ["C++"]);
        assert.equal(await page.locator('a[rel="prev"]').getAttribute("href"), "/article/go-context");
        assert.equal(await page.locator('a[rel="next"]').getAttribute("href"), "/article/mariadb-utf8mb4");
        assert.equal(await page.locator(".post__cover img").getAttribute("alt"), article.title);

        // The stored HTML of the body is rendered as markup, not shown as text.
        const prose = page.locator("article.post .prose");
        assert.equal((await prose.locator("h2").first().textContent()).trim(), "Как это выглядит");
        assert.equal((await prose.locator("h3").first().textContent()).trim(), "Что понравилось");
        assert.equal(await prose.locator("ol > li").count(), 3);
        assert.match(await prose.locator("pre code").textContent(), /std::expected<Config, Error> load/);
        // A code block wider than the screen scrolls: the keyboard reaches it.
        await prose.locator("pre").first().focus();
        assert.equal(await page.evaluate(() => document.activeElement?.tagName), "PRE");
        assert.doesNotMatch(await prose.innerText(), /<p>|<h2>/);

        const newest = await page.locator(".sidebar-list__item").evaluateAll((items) =>
          items.map((li) => ({
            title: li.querySelector(".sidebar-list__link").textContent.trim(),
            href: li.querySelector(".sidebar-list__link").getAttribute("href"),
            date: li.querySelector(".sidebar-list__date").textContent.trim(),
          })),
        );
        assert.deepEqual(
          newest,
          published.slice(0, 3).map((a) => ({ title: a.title, href: `/article/${a.url}`, date: a.date })),
        );
        const tags = await page.locator(".sidebar .tag-list__link").allTextContents();
        assert.deepEqual(tags.map(tagName).sort(), [...usedTags].sort());

        await assertImagesLoaded(page);
        await screenshot(page, `article-${viewport.name}`);
        await assertCleanPage(page, watch, viewport);
      } finally {
        await context.close();
      }
    });

    test("tag page names the tag and lists its published articles", async () => {
      const { context, page, watch } = await openPage(viewport, "/tag/linux");
      try {
        assert.equal(await page.title(), `Linux — ${siteTitle}`);
        const heading = page.locator("h1.page-title");
        assert.equal((await heading.innerHTML()).trim(), "Тег<br>Linux");
        const linux = ["linux-terminal-tools", "linux-systemd-timers", "mariadb-utf8mb4"].map(byURL);
        assert.deepEqual(await cardsOf(page), expectedCards(linux));
        await assertImagesLoaded(page);
        await screenshot(page, `tag-${viewport.name}`);
        await assertCleanPage(page, watch, viewport);
      } finally {
        await context.close();
      }
    });

    test("a missing page answers 404 with the Russian not-found page", async () => {
      const { context, page, watch } = await openPage(viewport, "/article/no-such-article", { expectStatus: 404 });
      try {
        assert.equal((await page.locator("h1").textContent()).trim(), "Страница не найдена");
        assert.equal(await page.title(), `Страница не найдена — ${siteTitle}`);
        await screenshot(page, `404-${viewport.name}`);
        await assertCleanPage(page, watch, viewport);
      } finally {
        await context.close();
      }
    });

    test("a shared article shows its title, teaser and cover in the link preview", async () => {
      const article = byURL("cpp-expected");
      const { context, page, watch } = await openPage(viewport, `/article/${article.url}`);
      try {
        const base = `http://blog.test:${new URL(site.baseURL).port}`;
        const meta = async (selector) => page.locator(`head ${selector}`).getAttribute("content");
        assert.equal(await page.locator('head link[rel="canonical"]').getAttribute("href"), `${base}/article/${article.url}`);
        assert.equal(await meta('meta[property="og:type"]'), "article");
        assert.equal(await meta('meta[property="og:title"]'), article.title);
        assert.equal(await meta('meta[property="og:description"]'), "Обработка ошибок через std::expected в C++23");
        assert.equal(await meta('meta[property="og:image"]'), `${base}/img/articles/a03.svg`);
        assert.equal(await meta('meta[property="article:published_time"]'), "2024-05-19T11:45:00Z");
        assert.equal(await meta('meta[name="twitter:card"]'), "summary_large_image");
        assert.equal(await meta('meta[name="twitter:image"]'), `${base}/img/articles/a03.svg`);
        const posting = JSON.parse(await page.locator('script[type="application/ld+json"]').textContent());
        assert.equal(posting["@type"], "BlogPosting");
        assert.equal(posting.headline, article.title);
        assert.equal(posting.datePublished, "2024-05-19T11:45:00Z");
        const feeds = await page.locator('head link[rel="alternate"]').evaluateAll((links) => links.map((l) => l.type));
        assert.deepEqual(feeds, ["application/atom+xml", "application/rss+xml"]);
        await assertCleanPage(page, watch, viewport);
      } finally {
        await context.close();
      }
    });

    test("the search box in the header finds articles", async () => {
      const { context, page, watch } = await openPage(viewport, "/tag/go");
      try {
        const box = page.getByRole("searchbox", { name: "Поиск по статьям" });
        await box.fill("КОНТЕКСТ");
        await box.press("Enter");
        await page.waitForURL(/\/search\?q=/);
        assert.equal(await page.title(), `Поиск: КОНТЕКСТ — ${siteTitle}`);
        assert.equal((await page.locator(".search-summary").textContent()).trim(), "Найдена 1 статья по запросу «КОНТЕКСТ»");
        assert.deepEqual(await cardsOf(page), expectedCards([byURL("go-context")]));
        assert.equal(await box.inputValue(), "КОНТЕКСТ", "the box keeps the query");
        await screenshot(page, `search-${viewport.name}`);
        await assertCleanPage(page, watch, viewport);
      } finally {
        await context.close();
      }
    });

    test("an unpublished article is not found", async () => {
      const { context } = await openPage(viewport, "/article/draft-rust-first-look", { expectStatus: 404 });
      await context.close();
    });
  });
}

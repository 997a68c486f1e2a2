// Writing in Markdown: the article form's live preview follows the owner's
// typing, in the public site's styles, without storing anything.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { desktop, phone, screenshot, startSite, watchPage } from "./harness.mjs";

let site;
before(async () => {
  site = await startSite();
});
after(async () => {
  await site?.stop();
});

async function ownerPage(viewport) {
  const context = await site.browser.newContext({
    viewport: { width: viewport.width, height: viewport.height },
    httpCredentials: { username: site.adminUser, password: site.adminPassword, send: "always" },
  });
  await context.addInitScript(() => {
    window.policyViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      window.policyViolations.push(`${e.violatedDirective}: ${e.blockedURI || "inline"}`);
    });
  });
  const page = await context.newPage();
  return { context, page, watch: watchPage(page) };
}

const previewBody = (page) => page.frameLocator("#f-preview-frame").locator("#preview-body");

test("the preview shows typed Markdown as the article page will", async () => {
  const { context, page, watch } = await ownerPage({ width: 1600, height: 1000 });
  const opened = await page.goto(`${site.baseURL}/admin/article/edit/1`);
  assert.equal(opened.status(), 200);

  // A stored HTML article opens as HTML, and its preview is its own HTML.
  assert.equal(await page.locator('input[name="text_format"][value="html"]').isChecked(), true);
  const stored = await page.locator("#f-text").inputValue();
  await previewBody(page).locator(":scope > *").first().waitFor();
  assert.ok(stored.length > 0);

  await page.locator('input[name="text_format"][value="markdown"]').check();
  const previews = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/admin/article/preview") && r.method() === "POST") previews.push(r.postData());
  });
  await page.locator("#f-text").fill("");
  await page.locator("#f-text").pressSequentially("## План\n\n- «ёлочки» — ~~старое~~\n\n```go\nfmt.Println(1 < 2)\n```\n", {
    delay: 5,
  });

  const body = previewBody(page);
  await body.locator("h2", { hasText: "План" }).waitFor();
  assert.equal(await body.locator("li").textContent(), "«ёлочки» — старое");
  assert.equal(await body.locator("li del").textContent(), "старое");
  assert.equal(await body.locator("pre code.language-go").textContent(), "fmt.Println(1 < 2)\n");
  assert.ok(previews.length >= 1 && previews.length < 10, `typing was debounced: ${previews.length} requests`);

  // The frame carries the public styles: a code block looks as on the site.
  const frameBody = page.frameLocator("#f-preview-frame").locator("body");
  assert.equal(await frameBody.getAttribute("class"), "preview-frame");
  const codeBackground = await body.locator("pre").evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.notEqual(codeBackground, "rgba(0, 0, 0, 0)");

  // Back to HTML: the same text is shown as HTML, Markdown signs and all.
  await page.locator('input[name="text_format"][value="html"]').check();
  await body.locator("h2").waitFor({ state: "detached" });
  assert.match(await body.textContent(), /## План/);

  assert.deepEqual(await page.evaluate(() => window.policyViolations), [], "content security policy violations");
  assert.deepEqual(watch.problems, []);
  assert.deepEqual(watch.foreignRequests(), []);
  await screenshot(page, "writing-preview-desktop");
  await context.close();
});

test("from 1024 px the preview sits beside the text and is as tall as it", async () => {
  for (const width of [1024, 1280, 1600]) {
    const { context, page, watch } = await ownerPage({ width, height: 900 });
    await page.goto(`${site.baseURL}/admin/article/edit/1`);
    await previewBody(page).locator(":scope > *").first().waitFor();
    const text = await page.locator("#f-text").boundingBox();
    const frame = await page.locator("#f-preview-frame").boundingBox();
    assert.ok(frame.x >= text.x + text.width, `${width}px: the preview is to the right of the text`);
    assert.ok(Math.abs(frame.y - text.y) < 40, `${width}px: the preview starts beside the text (${frame.y} vs ${text.y})`);
    assert.ok(frame.width >= text.width * 0.9, `${width}px: the preview is ${frame.width}px wide, the text ${text.width}px`);
    assert.ok(frame.height >= text.height - 2, `${width}px: the preview is ${frame.height}px tall, the text ${text.height}px`);
    assert.deepEqual(watch.problems, []);
    if (width === 1280) await screenshot(page, "writing-preview-1280");
    await context.close();
  }
});

test("on a phone the preview sits below the text and nothing overflows", async () => {
  const { context, page, watch } = await ownerPage(phone);
  await page.goto(`${site.baseURL}/admin/article/edit/1`);
  await previewBody(page).locator(":scope > *").first().waitFor();
  const text = await page.locator("#f-text").boundingBox();
  const frame = await page.locator("#f-preview-frame").boundingBox();
  assert.ok(frame.y >= text.y + text.height, "the preview comes after the text area");
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `page is ${overflow}px wider than the screen`);
  assert.deepEqual(watch.problems, []);
  await screenshot(page, "writing-preview-phone");
  await context.close();
});

test("a new article's address follows its title until typed by hand, Ctrl+S saves, a draft's preview says so", async () => {
  const { context, page, watch } = await ownerPage({ width: 1280, height: 900 });
  await page.goto(`${site.baseURL}/admin/article/add`);
  const title = page.locator("#f-title");
  const address = page.locator("#f-url");
  await title.pressSequentially("Сборка и запуск: Go 1.22!", { delay: 2 });
  assert.equal(await address.inputValue(), "sborka-i-zapusk-go-1-22");

  // Once typed by hand, the address is the owner's.
  await address.fill("moy-adres");
  await title.pressSequentially(" и ещё");
  assert.equal(await address.inputValue(), "moy-adres");

  await page.locator("#f-image").fill("/img/articles/a01.svg");
  await page.locator("#f-publish").fill("2024-03-01");
  await page.locator("#f-text").fill("Черновик заметки.");
  await page.locator("#f-text").focus();
  await Promise.all([page.waitForURL(/\/admin\/article\/edit\/\d+\?/), page.keyboard.press("Control+s")]);
  const id = page.url().match(/edit\/(\d+)/)[1];
  assert.equal(await address.inputValue(), "moy-adres");

  // An edited article keeps its address whatever its title becomes.
  await title.fill("Совсем другой заголовок");
  assert.equal(await address.inputValue(), "moy-adres");

  await page.goto(`${site.baseURL}/admin/article/preview/${id}`);
  await page.locator(".draft-banner", { hasText: "Черновик" }).waitFor();
  await page.goto(`${site.baseURL}/admin/article/preview/1`);
  assert.equal(await page.locator(".draft-banner").count(), 0, "a published article's preview has no draft banner");
  assert.deepEqual(watch.problems, []);
  await context.close();
});

// Bytes a 375 px phone (device pixel ratio 2) downloads for a page: once the
// page has loaded, and after scrolling to its end (every lazy cover loaded).
// Prints one line: "<label> 375px phone: loaded <bytes> scrolled <bytes> images <n>".
//
// usage: node phone_bytes.mjs <label> <url>   (CHROMIUM: the browser binary)

import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../tests/browser/package.json"));
const { chromium } = require("playwright-core");

const [label, url] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox"],
});
const context = await browser.newContext({ viewport: { width: 375, height: 812 }, deviceScaleFactor: 2, isMobile: true });
const page = await context.newPage();
let bytes = 0;
let images = 0;
page.on("response", async (response) => {
  const size = Number((await response.request().sizes()).responseBodySize) || 0;
  bytes += size;
  if ((response.headers()["content-type"] || "").startsWith("image/")) images += 1;
});
await page.goto(url, { waitUntil: "networkidle" });
const loaded = bytes;
for (let y = 0; y < 40; y += 1) {
  const done = await page.evaluate(() => {
    window.scrollBy(0, window.innerHeight);
    return window.scrollY + window.innerHeight >= document.documentElement.scrollHeight;
  });
  await page.waitForTimeout(150);
  if (done) break;
}
await page.waitForLoadState("networkidle");
console.log(`${label} 375px phone: loaded ${loaded} bytes, scrolled ${bytes} bytes, images ${images}`);
await browser.close();

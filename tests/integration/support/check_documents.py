"""Reads a feed or a sitemap the way their consumers do and checks what every
consumer needs. Run by the end-to-end tests with the system's Python, which
has Debian's python3-feedparser:

    check_documents.py feed FILE BASE COUNT    every entry read, no bozo flag
    check_documents.py sitemap FILE BASE COUNT well-formed, loc + lastmod

BASE is the site's address every link must start with; COUNT the number of
entries or URLs expected. Prints what is wrong and exits 1, or exits 0.
"""

import re
import sys
import xml.etree.ElementTree as ET

import feedparser

ISO_TIME = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")
SITEMAP_NS = "{http://www.sitemaps.org/schemas/sitemap/0.9}"


def check_feed(path, base, count):
    problems = []
    with open(path, "rb") as f:
        parsed = feedparser.parse(f.read())
    if parsed.bozo:
        problems.append(f"bozo: {parsed.bozo_exception!r}")
    if parsed.version not in ("atom10", "rss20"):
        problems.append(f"version {parsed.version!r}")
    feed = parsed.feed
    for key in ("title", "link", "updated"):
        if not feed.get(key):
            problems.append(f"feed lacks {key}")
    if not feed.get("link", "").startswith(base):
        problems.append(f"feed link {feed.get('link')!r}")
    if len(parsed.entries) != count:
        problems.append(f"{len(parsed.entries)} entries, want {count}")
    for i, entry in enumerate(parsed.entries):
        if not entry.get("title"):
            problems.append(f"entry {i} lacks a title")
        if not entry.get("link", "").startswith(base + "/article/"):
            problems.append(f"entry {i} link {entry.get('link')!r}")
        if not entry.get("id", "").startswith(base):
            problems.append(f"entry {i} id {entry.get('id')!r}")
        if not entry.get("published_parsed"):
            problems.append(f"entry {i} lacks a publication time")
        html = (entry.get("content") or [{}])[0].get("value") or entry.get("summary", "")
        if "<p>" not in html:
            problems.append(f"entry {i} lacks its HTML: {html[:80]!r}")
        for link in re.findall(r'(?:href|src)="([^"]*)"', html):
            if link.startswith("/") and not link.startswith("//"):
                problems.append(f"entry {i} keeps a relative link {link!r}")
    dates = [e.published_parsed for e in parsed.entries if e.get("published_parsed")]
    if dates != sorted(dates, reverse=True):
        problems.append("entries not newest first")
    if dates and feed.get("updated_parsed") != dates[0]:
        problems.append("feed updated is not the newest entry's time")
    return problems


def check_sitemap(path, base, count):
    problems = []
    root = ET.parse(path).getroot()
    if root.tag != SITEMAP_NS + "urlset":
        problems.append(f"root {root.tag!r}")
    urls = root.findall(SITEMAP_NS + "url")
    if len(urls) != count:
        problems.append(f"{len(urls)} urls, want {count}")
    for url in urls:
        loc = url.findtext(SITEMAP_NS + "loc") or ""
        lastmod = url.findtext(SITEMAP_NS + "lastmod") or ""
        if not loc.startswith(base + "/"):
            problems.append(f"loc {loc!r}")
        if not ISO_TIME.match(lastmod):
            problems.append(f"lastmod {lastmod!r} of {loc!r}")
        unknown = [child.tag for child in url if child.tag not in (SITEMAP_NS + "loc", SITEMAP_NS + "lastmod")]
        if unknown:
            problems.append(f"unexpected {unknown!r}")
    locs = [u.findtext(SITEMAP_NS + "loc") for u in urls]
    if len(set(locs)) != len(locs):
        problems.append("a loc is listed twice")
    return problems


def main():
    kind, path, base, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    check = {"feed": check_feed, "sitemap": check_sitemap}[kind]
    problems = check(path, base, count)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
